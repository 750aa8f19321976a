/*
 * Reads one class file by path, passing AT_FDCWD where ReadRenderedClassAt takes a directory
 * descriptor.
 */
#include "reference/read_rendered.h"

#include <fcntl.h>

#include <string>

namespace ruv::report {

base::Result<RenderedClass> ReadRenderedClass(std::string_view path, TextArena& texts) {
  return ReadRenderedClassAt(AT_FDCWD, std::string(path), path, texts);
}

}  // namespace ruv::report
