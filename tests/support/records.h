// Records built in one line, for tests that compare what a reader made.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "record/records.h"

namespace ruv::testing {

// A method whose display name is its name.
inline report::MethodJSON Method(std::string name, std::optional<bool> success, std::string exception = "",
                                 std::vector<report::LabelJSON> labels = {}) {
  report::MethodJSON m;
  m.MethodName = name;
  m.DisplayName = std::move(name);
  m.Success = success;
  m.ExceptionText = std::move(exception);
  m.Labels = std::move(labels);
  return m;
}

}  // namespace ruv::testing
