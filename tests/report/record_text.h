// Building per-class records and their written text, for the report tests.
#pragma once

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/stream.h"
#include "report/per_class_json.h"
#include "report/records.h"

namespace ruv::report {

// The text WritePerClassJSON writes for the record.
inline std::string written(const PerClassJSON& record) {
  base::StringSink sink;
  EXPECT_TRUE(WritePerClassJSON(sink, record).has_value());
  return sink.text();
}

// A method named and shown as name, with the outcome given.
inline MethodJSON method(std::string name, std::optional<bool> success) {
  MethodJSON m;
  m.MethodName = name;
  m.DisplayName = std::move(name);
  m.Success = success;
  return m;
}

// The same text in a layout of its own, on one line: not the written form.
inline std::string oneLine(const std::string& text) {
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' && (i == 0 || text[i - 1] != '\\')) in_string = !in_string;
    if (in_string || (c != ' ' && c != '\n')) out.push_back(c);
  }
  return out;
}

}  // namespace ruv::report
