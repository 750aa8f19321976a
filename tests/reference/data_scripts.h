// The plain writing of the data scripts from indexes that hold copies of
// their records: the definition of the bytes that tests and fuzz targets
// hold the program's writers of rendered indexes to.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "reference/aggregate.h"
#include "report/data_scripts.h"

namespace ruv::report {

// data.jsonp: "ruvCallback(INDEX);\n", in one write.
base::Status WriteCombinedJSONP(base::ByteSink& out, const AggregateData& index);

// data.NAME.jsonp: "ruvAddModule(%q, INDEX);\n" with the module display name,
// in one write.
base::Status WriteJSONPFull(base::ByteSink& out, std::string_view name, const AggregateData& index);

}  // namespace ruv::report
