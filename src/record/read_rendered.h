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
// from the file name in the open directory dir, with the same errors,
// unwrapped; path names the file in messages. A file in the written form
// (ScanWrittenForm) is kept in texts as it was read. Opening by name in an
// open directory saves the kernel walking the directory's path for each file
// of a directory that is read whole.
base::Result<RenderedClass> ReadRenderedClassAt(int dir, const std::string& name, std::string_view path,
                                                TextArena& texts);

}  // namespace ruv::report
