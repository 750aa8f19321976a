// Event logs: one test class's shell test run, one event a line.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "report/records.h"

namespace ruv::events {

// Longest line accepted, its terminator included.
inline constexpr size_t kMaxLineBytes = 65536;

// The package of every class converted from an event log.
inline constexpr std::string_view kPackageName = "shell-tests";

// The class of the event log at path: its file name without ".events".
std::string ClassNameOf(std::string_view path);

// Reads the event log at path into a new record of the package "shell-tests",
// named after the file without its ".events" ending. Errors read
// "open PATH: cause" and "scan PATH: cause"; the content itself never fails.
// The convert command writes logs through EventLog without building the
// record; this record, written by WritePerClassJSON, is what it must match.
base::Result<report::PerClassJSON> ParseEvents(std::string_view path);

}  // namespace ruv::events
