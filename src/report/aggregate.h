// Aggregation of per-class records into a report index: the sorted package
// names, passed/failed/skipped totals per package and per class, and the
// accepted records under their class keys. The records are rendered first
// (RenderClass) and the index refers to them.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_arena.h"
#include "report/records.h"

namespace ruv::report {

// One class within its package, with the totals of its record's methods.
struct ClassIndex {
  std::string Name;
  std::string DisplayName;
  int64_t Passed = 0;
  int64_t Failed = 0;
  int64_t Skipped = 0;

  bool operator==(const ClassIndex&) const = default;
};

// One package: the sums over its classes, and its classes in input order.
struct PackageIndex {
  std::string Package;
  int64_t Passed = 0;
  int64_t Failed = 0;
  int64_t Skipped = 0;
  std::vector<ClassIndex> Classes;

  bool operator==(const PackageIndex&) const = default;
};

// The key of a class in a report index: "package.class", nothing trimmed.
std::string ClassKey(std::string_view package_name, std::string_view class_name);

// The texts of the rendered records are held in an arena; the name is
// taken into this namespace, where every record walker uses it.
using base::TextArena;

// A record as the report command holds it between reading and writing: what
// aggregation looks at, and the record's JSON text rendered once. Several
// indexes refer to one RenderedClass instead of each holding a copy of the
// record, and the data scripts splice its text instead of encoding it again.
// The text is laid out at the top level, exactly as a per-class file holds
// it, so that a file in that form can be kept as it was read;
// AppendRenderedJSON moves its lines to whatever depth the record stands.
struct RenderedClass {
  std::string_view PackageName;  // these three in the arena, or in JSON
  std::string_view ClassName;
  std::string_view DisplayName;
  int64_t Passed = 0;
  int64_t Failed = 0;
  int64_t Skipped = 0;
  std::string_view JSON;  // the record's JSON text, no final line feed
  size_t LineFeeds = 0;   // in JSON
};

// Counts the record's methods and renders its JSON text and copies its
// names into texts, which must outlive the result.
RenderedClass RenderClass(const PerClassJSON& record, TextArena& texts);

// Appends the record's JSON text as a value that stands indent spaces deep:
// the bytes that AppendPerClassJSON gives at that depth.
void AppendRenderedJSON(std::string& out, const RenderedClass& record, size_t indent);

// How many bytes AppendRenderedJSON appends.
size_t RenderedJSONSize(const RenderedClass& record, size_t indent);

// AppendRenderedJSON into a buffer with room for RenderedJSONSize bytes;
// returns the end of what it wrote.
char* WriteRenderedJSON(char* out, const RenderedClass& record, size_t indent);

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
