#include "base/output_file.h"

#include <string>
#include <unistd.h>

#include "base/file.h"

namespace ruv::base {

Status writeToFile(std::string_view path, const ContentProducer& produce) {
  const std::string p(path);
  auto file = File::Create(p);
  if (!file) return Fail(Error::Wrap("creating " + p, file.error()));
  if (auto produced = produce(*file); !produced) {
    (void)file->Close();
    ::unlink(p.c_str());
    return Fail(Error::Wrap("writing " + p, produced.error()));
  }
  if (auto closed = file->Close(); !closed) {
    ::unlink(p.c_str());
    return Fail(Error::Wrap("closing " + p, closed.error()));
  }
  return {};
}

}  // namespace ruv::base
