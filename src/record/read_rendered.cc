#include "record/read_rendered.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

#include "base/file.h"
#include "base/parallel_for.h"
#include "record/per_class_json.h"
#include "record/written_form.h"

namespace ruv::report {
namespace {

// The first read's size: most per-class files fit, and a larger file costs
// one look at its size. Free space that the arena cannot give in its current block
// leaves at most this much of the block unused.
constexpr size_t kFirstRead = size_t{64} << 10;

// Decodes the file, of which head was read already, and renders the record.
base::Result<RenderedClass> decodeAndRender(base::File& file, std::string_view head, TextArena& texts) {
  // Opening did not wait for a named pipe's writer; reading it does.
  if (auto blocking = file.MakeBlocking(); !blocking) return base::Fail(blocking.error());
  base::ReadOnSource in(head, file);
  auto record = ReadPerClassJSON(in);
  if (!record) return base::Fail(record.error());
  // The free space that head was read into may be given out again: the
  // record no longer needs it.
  return RenderClass(*record, texts);
}

}  // namespace

// Opening never waits and skips making the descriptor blocking, which only
// a named pipe would notice: one system call fewer for every file. The file
// is read into the arena's free space, grown once its size is known when the first
// read fills it; a read that comes back short has met the end of a regular
// file (and of anything else, the decoder reads on).
base::Result<RenderedClass> ReadRenderedClassAt(int dir, const std::string& name, std::string_view path,
                                                TextArena& texts) {
  auto file = base::File::OpenNonBlockingAt(dir, name, std::string(path));
  if (!file) return base::Fail(file.error());
  char* space = texts.FreeSpace(kFirstRead);
  size_t capacity = std::min(texts.FreeSpaceSize(), kFirstRead);
  size_t have = 0;
  for (;;) {
    auto got = file->Read(space + have, capacity - have);
    if (!got) return decodeAndRender(*file, std::string_view(space, have), texts);
    have += *got;
    if (*got == 0 || have < capacity) break;
    struct stat st {};
    if (::fstat(file->fd(), &st) != 0) return decodeAndRender(*file, std::string_view(space, have), texts);
    const size_t want = std::max(static_cast<size_t>(st.st_size) + 1, 2 * capacity);
    char* bigger = texts.FreeSpace(want);
    if (bigger != space) std::memcpy(bigger, space, have);
    space = bigger;
    capacity = texts.FreeSpaceSize();
  }
  const std::string_view text(space, have);
  RenderedClass rendered;
  DecodedNames decoded;
  if (!ScanWrittenForm(text, rendered, decoded)) return decodeAndRender(*file, text, texts);
  texts.Commit(rendered.JSON.size());
  // A name decoded from escapes stands in decoded until it is copied.
  for (std::string_view* name : {&rendered.PackageName, &rendered.ClassName, &rendered.DisplayName}) {
    if (name->data() < rendered.JSON.data() || name->data() > rendered.JSON.data() + rendered.JSON.size()) {
      *name = texts.Copy(*name);
    }
  }
  // A failure to close a file that was only read changes nothing.
  return rendered;
}

base::Status ReadListedClasses(std::span<const ClassFile> files, std::span<TextArena> texts,
                               const std::function<void(size_t i, RenderedClass& record, unsigned thread)>& take) {
  std::mutex failure_mutex;
  std::atomic<size_t> first_failure = files.size();  // index of the first file that failed
  std::optional<base::Error> failure;
  base::ParallelFor(files.size(), static_cast<unsigned>(texts.size()), [&](size_t i, unsigned thread) {
    if (i > first_failure) return;  // a reading in order would not get here
    const ClassFile& file = files[i];
    auto record = ReadRenderedClassAt(file.dir, file.name, file.path, texts[thread]);
    if (record) {
      take(i, *record, thread);
      return;
    }
    const std::lock_guard lock(failure_mutex);
    if (i < first_failure) {
      first_failure = i;
      failure = base::Error::Wrap("reading " + file.path, std::move(record.error()));
    }
  });
  if (failure) return base::Fail(std::move(*failure));
  return {};
}

}  // namespace ruv::report
