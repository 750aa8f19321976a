#include "record/rendered_class.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/byte_scan.h"
#include "base/thread_spare.h"
#include "json/json_text.h"
#include "record/per_class_json.h"

namespace ruv::report {
namespace {

MethodCounts countMethods(const PerClassJSON& record) {
  MethodCounts counts;
  if (!record.Methods) return counts;
  for (const MethodJSON& method : *record.Methods) counts.Count(method.Success);
  return counts;
}

}  // namespace

RenderedClass RenderClass(const PerClassJSON& record, TextArena& texts) {
  RenderedClass rendered{.PackageName = texts.Copy(record.PackageName),
                         .ClassName = texts.Copy(record.ClassName),
                         .DisplayName = texts.Copy(record.DisplayName),
                         .Counts = countMethods(record),
                         .JSON = {},
                         .LineFeeds = 0};
  // Rendered into a buffer that keeps its capacity between calls, then kept
  // in the arena.
  base::ThreadSpare<std::string, struct renderText> spare;
  std::string& scratch = *spare;
  scratch.clear();
  JSONTextWriter writer(scratch);
  AppendPerClassJSON(writer, record);
  char* const out = texts.FreeSpace(scratch.size());
  std::memcpy(out, scratch.data(), scratch.size());
  rendered.JSON = texts.Commit(scratch.size());
  rendered.LineFeeds = static_cast<size_t>(std::count(scratch.begin(), scratch.end(), '\n'));
  return rendered;
}

namespace {

// The offset of the first line feed among the eight bytes of word, in
// memory order on a little-endian machine; 8 when there is none. A borrow
// can mark bytes after the first match as well, never one before it.
size_t firstLineFeed(uint64_t word) {
  const uint64_t x = word ^ (base::kEachByte * '\n');
  const uint64_t found = (x - base::kEachByte) & ~x & base::kEachHighBit;
  return found == 0 ? 8 : static_cast<size_t>(std::countr_zero(found)) / 8;
}

constexpr size_t kSlack = 8;

// WriteRenderedJSON into a buffer with kSlack bytes of free space beyond: the
// text is copied eight bytes at a time, and bytes past a line's end are
// written over by what follows. Against copying line by line with memchr it
// runs a few more instructions but takes less time: a report of the 50 MB
// benchmark corpus on one thread takes 75 against 84.5 ms of user time
// (226 against 240 ms wall, hyperfine, 20 runs).
char* writeRenderedFast(char* out, const RenderedClass& record, size_t indent) {
  if constexpr (std::endian::native != std::endian::little) return WriteRenderedJSON(out, record, indent);
  static constexpr char kSpaces[kSlack + 1] = "        ";
  const char* p = record.JSON.data();
  const char* end = p + record.JSON.size();
  while (end - p >= 8) {
    const uint64_t word = base::Load8(p);
    std::memcpy(out, &word, 8);
    const size_t lf = firstLineFeed(word);
    if (lf == 8) {
      out += 8;
      p += 8;
      continue;
    }
    out += lf + 1;
    p += lf + 1;
    if (indent <= kSlack) {
      std::memcpy(out, kSpaces, kSlack);
    } else {
      std::memset(out, ' ', indent);
    }
    out += indent;
  }
  for (; p < end; ++p) {
    *out++ = *p;
    if (*p == '\n') {
      std::memset(out, ' ', indent);
      out += indent;
    }
  }
  return out;
}

}  // namespace

// JSON strings hold no raw line feed, so every line feed of the text is one
// of the layout's, and moving the text deeper is moving every line after
// the first by the same indentation.
char* WriteRenderedJSON(char* out, const RenderedClass& record, size_t indent) {
  const char* p = record.JSON.data();
  const char* end = p + record.JSON.size();
  if (indent == 0) {
    std::memcpy(out, p, record.JSON.size());
    return out + record.JSON.size();
  }
  for (;;) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lf == nullptr) {
      std::memcpy(out, p, static_cast<size_t>(end - p));
      return out + (end - p);
    }
    const size_t line = static_cast<size_t>(lf + 1 - p);
    std::memcpy(out, p, line);
    out += line;
    std::memset(out, ' ', indent);
    out += indent;
    p = lf + 1;
  }
}

void AppendRenderedJSON(std::string& out, const RenderedClass& record, size_t indent) {
  // The length is the one written, not the size handed to the callback:
  // g++ 12's library hands it the grown capacity instead.
  const size_t start = out.size();
  out.resize_and_overwrite(start + RenderedJSONSize(record, indent) + kSlack, [&](char* buf, size_t) {
    return static_cast<size_t>(writeRenderedFast(buf + start, record, indent) - buf);
  });
}

size_t RenderedJSONSize(const RenderedClass& record, size_t indent) {
  return record.JSON.size() + indent * record.LineFeeds;
}

}  // namespace ruv::report
