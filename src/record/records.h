// The per-class result record family: one test class's results.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ruv::report {

// A table of sample data. Absent lists are written null, so they stay optional.
struct SampleData {
  std::optional<std::vector<std::string>> Columns;
  std::optional<std::vector<std::optional<std::vector<std::string>>>> Rows;

  bool operator==(const SampleData&) const = default;
};

// One step of a method ("GIVEN", "WHEN", "THEN", "AND" from event logs).
struct LabelJSON {
  std::string Type;
  std::string Text;
  std::vector<std::string> Details;  // left out of the file when empty

  bool operator==(const LabelJSON&) const = default;
};

// One test method. No Success value means no outcome, counted as skipped.
struct MethodJSON {
  std::string MethodName;
  std::string DisplayName;
  std::optional<bool> Success;
  std::optional<double> DurationMs;  // milliseconds; left out when absent, negative or not finite
  std::string ExceptionText;
  std::vector<LabelJSON> Labels;  // left out of the file when empty
  std::optional<report::SampleData> SampleData;

  bool operator==(const MethodJSON&) const = default;
};

// One test class, as stored in its per-class JSON file.
struct PerClassJSON {
  std::string PackageName;
  std::string ClassName;
  std::string DisplayName;
  std::optional<bool> Success;
  std::optional<double> DurationMs;  // the class's own time where a runner gave one
  std::string ExceptionText;
  std::map<std::string, std::string> SetupData;    // sorted by bytes; left out when empty
  std::optional<std::vector<MethodJSON>> Methods;  // no list is written null

  bool operator==(const PerClassJSON&) const = default;
};

}  // namespace ruv::report
