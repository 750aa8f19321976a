#include "junit/spool_records.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/records.h"

namespace ruv::junit {
namespace {

using report::LabelJSON;
using report::MethodJSON;
using report::PerClassJSON;

using testing::Method;

// Records come back as they went in, in order: every outcome, steps with
// and without details, strings whose sizes take one, two and three bytes,
// bytes of every value. Later set-up values replace earlier ones and
// repeated names are numbered.
TEST(SpoolRecords, DecodeGivesTheClassOfTheRecordsAppended) {
  const std::string binary("a\0b\xFF\x80\n", 6);
  const std::string mid(300, 'm');
  const std::string long_text(20000, 'x');
  std::vector<MethodJSON> methods = {
      Method("passes", true),
      Method("fails", false, "expected 1\nbut was 2", {{"STDOUT", "first line", {"second", "", mid}}}),
      Method("passes", std::nullopt, "", {{"SKIPPED", "not on this platform", {}}, {"STDERR", long_text, {}}}),
      Method(binary, true, binary, {{binary, binary, {binary}}}),
      Method("", false),
      Method("timed", true),
  };
  // Times, and sample data with every list present, empty or absent.
  methods[0].DurationMs = 0;
  methods[1].DurationMs = 1234.567;
  methods[5].DurationMs = 1e12;
  methods[1].SampleData =
      report::SampleData{std::vector<std::string>{"Name", "Value"},
                         std::vector<std::optional<std::vector<std::string>>>{
                             std::vector<std::string>{"ticket", binary}, std::nullopt, std::vector<std::string>{}}};
  methods[2].SampleData = report::SampleData{};
  methods[5].SampleData = report::SampleData{std::vector<std::string>{}, std::nullopt};
  std::string bytes;
  AppendSetupRecord(bytes, "browser", "firefox");
  AppendClassDurationRecord(bytes, 40.5);
  for (const MethodJSON& m : methods) AppendMethodRecord(bytes, m);
  AppendClassDurationRecord(bytes, 2);
  AppendSetupRecord(bytes, "browser", "chromium");
  AppendSetupRecord(bytes, mid, long_text);

  DecodedClass scratch;
  DecodeClassRecords("com.example", "CartTests", bytes, scratch);
  PerClassJSON want;
  want.PackageName = "com.example";
  want.ClassName = "CartTests";
  want.DisplayName = "CartTests";
  want.SetupData = {{"browser", "chromium"}, {mid, long_text}};
  want.DurationMs = 42.5;  // the class's times add up
  want.Methods = methods;
  (*want.Methods)[2].MethodName = "passes (2)";
  EXPECT_EQ(scratch.record, want);
}

// A scratch that decoded a larger class before keeps nothing of it: not its
// methods, steps, details, set-up values nor the names it numbered.
TEST(SpoolRecords, DecodingAgainReusesRoomButNothingElse) {
  std::string large;
  AppendSetupRecord(large, "only in the first", "1");
  AppendClassDurationRecord(large, 7);
  for (int i = 0; i < 5; ++i) {
    MethodJSON method = Method("same", false, "boom", {{"STDOUT", "out", {"a", "b", "c"}}});
    method.DurationMs = 3;
    method.SampleData = report::SampleData{std::vector<std::string>{"Name"}, std::nullopt};
    AppendMethodRecord(large, method);
  }
  std::string small;
  AppendMethodRecord(small, Method("same", true, "", {{"STDERR", "err", {}}}));

  DecodedClass scratch;
  DecodeClassRecords("p", "Large", large, scratch);
  ASSERT_EQ(scratch.record.Methods->size(), 5u);
  EXPECT_EQ((*scratch.record.Methods)[4].MethodName, "same (5)");

  DecodeClassRecords("q", "Small", small, scratch);
  PerClassJSON want;
  want.PackageName = "q";
  want.ClassName = "Small";
  want.DisplayName = "Small";
  want.Methods = {Method("same", true, "", {{"STDERR", "err", {}}})};
  EXPECT_EQ(scratch.record, want);

  DecodeClassRecords("r", "Empty", "", scratch);
  EXPECT_FALSE(scratch.record.Methods.has_value());
  EXPECT_TRUE(scratch.record.SetupData.empty());
}

// Sizes written by PutSize, strings by PutString, read
// back in the order written.
TEST(SpoolRecords, SizesAndStringsReadBackInOrder) {
  const std::vector<uint64_t> sizes = {0, 1, 127, 128, 16383, 16384, uint64_t{1} << 35, UINT64_MAX};
  std::string bytes;
  for (const uint64_t n : sizes) PutSize(bytes, n);
  PutString(bytes, std::string(200, 's'));
  SpoolReader in(bytes);
  for (const uint64_t n : sizes) EXPECT_EQ(in.size(), n);
  EXPECT_EQ(in.string(), std::string(200, 's'));
  EXPECT_TRUE(in.done());
}

// A record written in pieces, its large texts placed outside it, decodes to
// the record appended whole once each stand-in is given the placed bytes;
// the large texts are placed as they are, never copied, and no piece of the
// record is as large as they are.
TEST(SpoolRecords, RecordsInPiecesWithTextsPlacedOutsideDecodeAsAppended) {
  const std::string big(5000, 'b');
  const std::string detail(3000, 'd');
  MethodJSON method = Method("m", false, big, {{"STDOUT", big, {"x", detail, detail, detail}}});
  method.DurationMs = 1.5;
  method.SampleData = report::SampleData{
      std::vector<std::string>{"Name", big},
      std::vector<std::optional<std::vector<std::string>>>{std::vector<std::string>{big, "v"}, std::nullopt}};
  std::string whole;
  AppendMethodRecord(whole, method);
  EXPECT_EQ(MethodRecordBytes(method), whole.size());
  DecodedClass want;
  DecodeClassRecords("p", "C", whole, want);
  for (const size_t large : {size_t{1}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE("large " + std::to_string(large));
    std::string spool = "spool before";
    size_t placedUnmoved = 0;
    auto place = [&](std::string_view text) {
      if (text.data() == method.ExceptionText.data() || text.data() == method.Labels[0].Text.data()) ++placedUnmoved;
      const uint64_t at = spool.size();
      spool.append(text);
      return at;
    };
    std::optional<size_t> begin;
    WriteMethodRecord(method, large, place, [&](std::string_view piece) {
      if (!begin) begin = spool.size();
      spool.append(piece);
    });
    ASSERT_TRUE(begin);
    DecodedClass got;
    DecodeClassRecords("p", "C", std::string_view(spool).substr(*begin), got);
    EXPECT_EQ(got.outside.size(), large == 1 ? 6u : large <= big.size() ? 2u : 0u);
    for (const OutsideText& text : got.outside) {
      EXPECT_TRUE(got.StandIn(text).empty());
      const_cast<std::string&>(got.StandIn(text)) = spool.substr(text.offset, text.size);
    }
    EXPECT_TRUE(got.record == want.record);
    EXPECT_EQ(placedUnmoved, large <= big.size() ? 2u : 0u);
  }
}

}  // namespace
}  // namespace ruv::junit
