// The plain reading of an event log into its whole record: the definition
// that tests, fuzz targets and benchmarks hold EventLog to. The program
// itself never builds the record.
#pragma once

#include <string_view>

#include "base/error.h"
#include "events/event_file.h"
#include "record/records.h"

namespace ruv::events {

// Reads the event log at path into a new record of the package "shell-tests",
// named after the file without its ".events" ending. Errors read
// "open PATH: cause" and "scan PATH: cause"; the content itself never fails.
// EventLog's text must be this record as WritePerClassJSON writes it.
base::Result<report::PerClassJSON> ParseEvents(std::string_view path);

}  // namespace ruv::events
