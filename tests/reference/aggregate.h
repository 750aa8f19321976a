// The plain aggregation of per-class records into a report index holding
// copies of them: the definition that tests, fuzz targets and benchmarks
// hold the program's rendered aggregation (AggregateRendered) to.
#pragma once

#include <map>
#include <span>
#include <string>
#include <vector>

#include "record/records.h"
#include "report/aggregate.h"

namespace ruv::report {

// The report index of one module, or of all modules.
struct AggregateData {
  std::vector<std::string> Packages;              // ascending by bytes
  std::map<std::string, PackageIndex> IndexData;  // keyed by package name
  std::map<std::string, PerClassJSON> ClassData;  // copies, keyed by class key
};

// Condenses the records, in order, into a new report index holding copies of
// the accepted records. A record whose class key an earlier record already
// took is skipped whole.
AggregateData Aggregate(std::span<const PerClassJSON* const> records);

}  // namespace ruv::report
