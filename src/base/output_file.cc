/*
 * Opens the target, lets the producer fill it and closes it, wrapping the first failure with the
 * step it came from.
 */
#include "base/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "base/file.h"

namespace ruv::base {

Status writeToFile(std::string_view path, const ContentProducer& produce) {
  const std::string p(path);
  return writeToFileAt(AT_FDCWD, p, p, produce);
}

Status writeToFileAt(int dir, const std::string& name, const std::string& path, const ContentProducer& produce,
                     Existing existing) {
  auto file = existing == Existing::kRefuse ? File::CreateNewAt(dir, name, path) : File::CreateAt(dir, name, path);
  // Nothing is unlinked here: under kRefuse the name may belong to a file that was there before.
  if (!file) return Fail(Error::Wrap("creating " + path, file.error()));
  if (auto produced = produce(*file); !produced) {
    (void)file->Close();
    ::unlinkat(dir, name.c_str(), 0);
    return Fail(Error::Wrap("writing " + path, produced.error()));
  }
  // Some file systems report a delayed write error only at close, and the destructor would drop
  // it.
  if (auto closed = file->Close(); !closed) {
    ::unlinkat(dir, name.c_str(), 0);
    return Fail(Error::Wrap("closing " + path, closed.error()));
  }
  return {};
}

}  // namespace ruv::base
