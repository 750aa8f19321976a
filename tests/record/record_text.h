// The written text of per-class records, for the report tests.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "base/stream.h"
#include "record/per_class_json.h"
#include "record/records.h"

namespace ruv::report {

// The text WritePerClassJSON writes for the record.
inline std::string written(const PerClassJSON& record) {
  base::StringSink sink;
  EXPECT_TRUE(WritePerClassJSON(sink, record).has_value());
  return sink.text();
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
