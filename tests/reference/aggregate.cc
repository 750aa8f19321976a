#include "reference/aggregate.h"

namespace ruv::report {

// Written the obvious way, sharing nothing with AggregateRendered but
// ClassKey, so that the two can only agree by both being right.
AggregateData Aggregate(std::span<const PerClassJSON* const> records) {
  AggregateData data;
  for (const PerClassJSON* record : records) {
    if (!data.ClassData.try_emplace(ClassKey(record->PackageName, record->ClassName), *record).second) continue;
    ClassIndex index{.Name = record->ClassName, .DisplayName = record->DisplayName, .Counts = {}};
    if (record->Methods) {
      for (const MethodJSON& method : *record->Methods) {
        ++(!method.Success ? index.Counts.skipped : *method.Success ? index.Counts.passed : index.Counts.failed);
      }
    }
    PackageIndex& package = data.IndexData[record->PackageName];
    package.Package = record->PackageName;
    package.Counts.passed += index.Counts.passed;
    package.Counts.failed += index.Counts.failed;
    package.Counts.skipped += index.Counts.skipped;
    package.Classes.push_back(std::move(index));
  }
  for (const auto& [name, package] : data.IndexData) data.Packages.push_back(name);
  return data;
}

}  // namespace ruv::report
