// The data scripts that carry report indexes to the viewer page: each file is
// one call of a callback the page defines. An index goes to the stream in
// writes of about a mebibyte, the list of modules in one write. Stream
// errors are returned unchanged.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "report/aggregate.h"

namespace ruv::report {

// modules.jsonp: "ruvModulesList([NAMES]);\n", each name quoted as %q, joined by ", ".
base::Status WriteModulesJSONP(base::ByteSink& out, std::span<const std::string> names);

// data.jsonp: "ruvCallback(INDEX);\n". With background, each write goes on
// on a thread of its own while the next is composed; the stream sees the
// same writes.
base::Status WriteCombinedJSONP(base::ByteSink& out, const RenderedIndex& index, bool background = false);

// data.NAME.jsonp: "ruvAddModule(%q, INDEX);\n" with the module display name.
base::Status WriteJSONPFull(base::ByteSink& out, std::string_view name, const RenderedIndex& index,
                            bool background = false);

}  // namespace ruv::report
