// Aggregation of per-class records into a report index: the sorted package
// names, passed/failed/skipped totals per package and per class, and the
// accepted records under their class keys. The records are rendered first
// (RenderClass) and the index refers to them.
#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "record/method_counts.h"
#include "record/rendered_class.h"

namespace ruv::report {

// One class within its package, with the totals of its record's methods.
struct ClassIndex {
  std::string Name;
  std::string DisplayName;
  MethodCounts Counts;

  bool operator==(const ClassIndex&) const = default;
};

// One package: the sums over its classes, and its classes in input order.
struct PackageIndex {
  std::string Package;
  MethodCounts Counts;
  std::vector<ClassIndex> Classes;

  bool operator==(const PackageIndex&) const = default;
};

// The key of a class in a report index: "package.class", nothing trimmed.
std::string ClassKey(std::string_view package_name, std::string_view class_name);

// The report index of one module, or of all modules, referring to the
// rendered records of the classes it accepted.
struct RenderedIndex {
  std::vector<std::string> Packages;                                    // ascending by bytes
  std::map<std::string, PackageIndex> IndexData;                        // keyed by package name
  std::vector<std::pair<std::string, const RenderedClass*>> ClassData;  // ascending by class key
};

// Condenses the records, in order, into a new report index. A record whose
// class key an earlier record already took is skipped whole. Linear in
// records, apart from sorting. The records must outlive the index.
RenderedIndex AggregateRendered(std::span<const RenderedClass* const> records);

}  // namespace ruv::report
