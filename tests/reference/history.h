// The history file read and written the way tests, fuzz targets and
// benchmarks want it: from any byte stream, to a string, and a run's totals
// made in one call. The report itself reads and writes files only.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "base/stream.h"
#include "history/history.h"

namespace ruv::report {

// Reads a history file's content as ReadHistoryFile reads a file: the
// layout WriteHistory writes by ReadWrittenHistory, anything else again
// from the start by DecodeHistory, with the errors ReadHistoryFile gives.
base::Result<History> ReadHistory(base::ByteSource& in);

// WriteHistory's text.
std::string HistoryText(const History& history);

// The totals of a run by module in the order given, labelled and timed,
// with the digest RunDigest gives.
HistoryRun MakeRun(const std::vector<CurrentClass>& classes, std::string time, std::string label);

}  // namespace ruv::report
