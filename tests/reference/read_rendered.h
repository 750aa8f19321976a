// One per-class file read for the report by its path alone, for the tests:
// the report reads the files of a directory it holds open.
#pragma once

#include <string_view>

#include "base/error.h"
#include "record/read_rendered.h"

namespace ruv::report {

// ReadRenderedClassAt for path, relative to the working directory.
base::Result<RenderedClass> ReadRenderedClass(std::string_view path, TextArena& texts);

}  // namespace ruv::report
