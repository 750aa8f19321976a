#include "report/aggregate.h"

#include <algorithm>
#include <unordered_map>

namespace ruv::report {
namespace {

// The four things of a record that take part in counting and indexing.
struct ClassFacts {
  std::string_view package_name;
  std::string_view class_name;
  std::string_view display_name;
  MethodCounts counts;
};

// The report index without its records: which inputs were accepted, under
// which class keys, in ascending key order.
struct IndexParts {
  std::vector<std::string> packages;
  std::map<std::string, PackageIndex> index_data;
  std::vector<std::pair<std::string, size_t>> accepted;  // (class key, input position)
};

// facts(i) describes input i and must stay valid until the index is built.
// The inputs are sorted by class key, the first of each key in input order
// accepted, and the accepted ones then counted and listed in input order.
// Sorting does the work of a set of the keys taken, and knowing the classes
// of each package before listing them sizes every list exactly once.
template <typename Facts>
IndexParts buildIndex(size_t count, Facts facts) {
  IndexParts parts;
  std::vector<std::pair<std::string, size_t>>& keyed = parts.accepted;
  keyed.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const ClassFacts f = facts(i);
    keyed.emplace_back(ClassKey(f.package_name, f.class_name), i);
  }
  // By key, and for one key by input position: the first of each run is
  // the one to keep.
  std::sort(keyed.begin(), keyed.end());
  keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              keyed.end());
  std::vector<bool> accepted(count);
  for (const auto& entry : keyed) accepted[entry.second] = true;

  std::vector<PackageIndex> packages;
  std::vector<size_t> classes;              // per package
  std::vector<uint32_t> package_of(count);  // of each accepted input
  {
    std::unordered_map<std::string_view, uint32_t> package_slot;
    for (size_t i = 0; i < count; ++i) {
      if (!accepted[i]) continue;
      const ClassFacts f = facts(i);
      auto [slot, added] = package_slot.try_emplace(f.package_name, static_cast<uint32_t>(packages.size()));
      if (added) {
        packages.emplace_back();
        packages.back().Package = f.package_name;
        classes.push_back(0);
      }
      package_of[i] = slot->second;
      ++classes[slot->second];
    }
  }
  for (size_t p = 0; p < packages.size(); ++p) packages[p].Classes.reserve(classes[p]);
  for (size_t i = 0; i < count; ++i) {
    if (!accepted[i]) continue;
    const ClassFacts f = facts(i);
    PackageIndex& package = packages[package_of[i]];
    package.Passed += f.counts.passed;
    package.Failed += f.counts.failed;
    package.Skipped += f.counts.skipped;
    package.Classes.push_back(ClassIndex{.Name = std::string(f.class_name),
                                         .DisplayName = std::string(f.display_name),
                                         .Passed = f.counts.passed,
                                         .Failed = f.counts.failed,
                                         .Skipped = f.counts.skipped});
  }
  std::sort(packages.begin(), packages.end(),
            [](const PackageIndex& a, const PackageIndex& b) { return a.Package < b.Package; });
  parts.packages.reserve(packages.size());
  for (PackageIndex& package : packages) {
    parts.packages.push_back(package.Package);
    std::string name = package.Package;
    parts.index_data.emplace_hint(parts.index_data.end(), std::move(name), std::move(package));
  }
  return parts;
}

}  // namespace

std::string ClassKey(std::string_view package_name, std::string_view class_name) {
  std::string key;
  key.reserve(package_name.size() + 1 + class_name.size());
  key.append(package_name).push_back('.');
  key.append(class_name);
  return key;
}

RenderedIndex AggregateRendered(std::span<const RenderedClass* const> records) {
  IndexParts parts = buildIndex(records.size(), [&](size_t i) {
    const RenderedClass& r = *records[i];
    return ClassFacts{r.PackageName, r.ClassName, r.DisplayName, r.Counts};
  });
  RenderedIndex index{.Packages = std::move(parts.packages), .IndexData = std::move(parts.index_data), .ClassData = {}};
  index.ClassData.reserve(parts.accepted.size());
  for (auto& [key, position] : parts.accepted) index.ClassData.emplace_back(std::move(key), records[position]);
  return index;
}

}  // namespace ruv::report
