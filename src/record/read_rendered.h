// Reading one per-class file for the report: straight into the arena that
// holds the report's texts, decoded and rendered only when it is not in
// the written form already.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "record/rendered_class.h"

namespace ruv::report {

// What RenderClass gives for the record that ReadPerClassJSONFromFile reads
// from path, with the same errors, unwrapped. A file in the written form
// (ScanWrittenForm) is kept in texts as it was read.
base::Result<RenderedClass> ReadRenderedClass(std::string_view path, TextArena& texts);

// ReadRenderedClass for the file name in the open directory dir, which path
// names in messages: a file of a directory that is read whole costs no walk
// along the directory's path for each file.
base::Result<RenderedClass> ReadRenderedClassAt(int dir, const std::string& name, std::string_view path,
                                                TextArena& texts);

}  // namespace ruv::report
