/*
 * Writes one small record through WritePerClassJSON and compares the whole file text, from the
 * order of the members to the line break at the end.
 */
#include "report/per_class_json.h"

#include <gtest/gtest.h>

namespace ruv::report {
namespace {

std::string written(const PerClassJSON& record) {
  base::StringSink sink;
  EXPECT_TRUE(WritePerClassJSON(sink, record).has_value());
  return sink.text();
}

TEST(WritePerClassJSON, ConvertedClassWithOnePassedMethodTakesTwelveLines) {
  PerClassJSON record;
  record.PackageName = "shell-tests";
  record.ClassName = "login";
  record.DisplayName = "login";
  // Methods is optional and must be given a value before a method can be added.
  record.Methods.emplace();
  MethodJSON& method = record.Methods->emplace_back();
  method.MethodName = "1";
  method.DisplayName = "signs in";
  method.Success = true;
  // Members left unset, such as durations and labels, take no line, which keeps the text at
  // twelve.
  EXPECT_EQ(written(record),
            "{\n"
            "  \"packageName\": \"shell-tests\",\n"
            "  \"className\": \"login\",\n"
            "  \"displayName\": \"login\",\n"
            "  \"methods\": [\n"
            "    {\n"
            "      \"methodName\": \"1\",\n"
            "      \"displayName\": \"signs in\",\n"
            "      \"success\": true\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

}  // namespace
}  // namespace ruv::report
