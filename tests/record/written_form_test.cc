// A per-class file in the written form is kept as it was read instead of
// being decoded and rendered again. Whenever the scan takes a text, it must
// give exactly what decoding and rendering give; and it must take what the
// writer writes, or it would save nothing.
#include "record/written_form.h"

#include <limits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/stream.h"
#include "record/per_class_json.h"
#include "record/record_text.h"
#include "support/records.h"

namespace ruv::report {
namespace {

using testing::Method;

// Scans text and, when the scan takes it, checks that decoding and rendering
// give the same record text, names and counts. Returns whether it took it.
bool scannedLikeDecoded(std::string_view text) {
  RenderedClass fast;
  DecodedNames decoded;
  if (!ScanWrittenForm(text, fast, decoded)) return false;
  base::StringSource in(text);
  const base::Result<PerClassJSON> record = ReadPerClassJSON(in);
  EXPECT_TRUE(record.has_value()) << record.error().message();
  if (!record) return true;
  TextArena texts;
  const RenderedClass slow = RenderClass(*record, texts);
  EXPECT_EQ(fast.JSON, slow.JSON);
  EXPECT_EQ(fast.JSON.data(), text.data());
  EXPECT_EQ(fast.LineFeeds, slow.LineFeeds);
  EXPECT_EQ(fast.PackageName, slow.PackageName);
  EXPECT_EQ(fast.ClassName, slow.ClassName);
  EXPECT_EQ(fast.DisplayName, slow.DisplayName);
  EXPECT_EQ(fast.Counts, slow.Counts);
  return true;
}

// Every member the writer can write, and strings with every escape it uses.
PerClassJSON fullRecord() {
  PerClassJSON r;
  r.PackageName = "pkg \"q\" \\ /";
  r.ClassName = "C<T> & \b\f\n\r\t\x01\x1f\x7f";
  r.DisplayName = "é \u2028 \u2029 \U0001F600 end";
  r.Success = false;
  r.DurationMs = 1234.567;
  r.ExceptionText = "setup failed\n\tat line 3";
  r.SetupData = {{"b", "2"}, {"a", ""}, {"B", "0"}, {"é", "x"}};
  r.Methods.emplace();
  MethodJSON& m = r.Methods->emplace_back(Method("signsIn", true));
  m.DurationMs = 12;
  m.Labels.push_back({"GIVEN", "a user", {}});
  m.Labels.push_back({"THEN", "", {"line 1", ""}});
  SampleData data;
  data.Rows.emplace();
  data.Rows->push_back(std::vector<std::string>{"x", ""});
  data.Rows->push_back(std::nullopt);
  data.Rows->push_back(std::vector<std::string>{});
  m.SampleData = data;
  MethodJSON& failed = r.Methods->emplace_back(Method("fails", false));
  failed.ExceptionText = "expected <1>";
  failed.SampleData = SampleData{std::vector<std::string>{}, std::nullopt};
  r.Methods->push_back(Method("", std::nullopt));
  r.Methods->back().DurationMs = 0.001;
  return r;
}

// text with its first occurrence of from replaced by to.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ScanWrittenForm, TakesWhatTheWriterWritesAndGivesWhatDecodingGives) {
  PerClassJSON no_list;
  PerClassJSON empty_list;
  empty_list.Methods.emplace();
  PerClassJSON escaped_setup_key = fullRecord();
  escaped_setup_key.SetupData = {{"<a>", "1"}};
  PerClassJSON invalid_utf8 = fullRecord();
  invalid_utf8.DisplayName =
      "a\xff"
      "b";
  PerClassJSON no_durations = fullRecord();
  no_durations.DurationMs.reset();
  for (MethodJSON& m : *no_durations.Methods) m.DurationMs.reset();
  // The longest texts a duration has: a large whole number and a subnormal.
  PerClassJSON long_durations = fullRecord();
  long_durations.DurationMs = 1e300;
  long_durations.Methods->back().DurationMs = std::numeric_limits<double>::denorm_min();
  const std::string full = written(fullRecord());

  struct Case {
    std::string name;
    std::string text;
    bool taken;
  };
  const Case cases[] = {
      {"every member and escape", full, true},
      {"bytes after the value", full + "}{ \xff", true},
      {"no methods list", written(no_list), true},
      {"no durations", written(no_durations), true},
      {"the longest durations", written(long_durations), true},
      {"an empty methods list", written(empty_list), true},
      // The writer's own text, which decoding does not give back as it was.
      {"an invalid byte written as \\ufffd", written(invalid_utf8), false},
      {"a set-up key with an escape, whose text is not its order", written(escaped_setup_key), false},
      // Escapes that decode to what the writer writes otherwise.
      {"\\u00e9 for a letter", replaced(full, "\"é \\u2028", "\"\\u00e9 \\u2028"), false},
      {"upper-case hex digits", replaced(full, "\\u003c", "\\u003C"), false},
      {"\\/ for a slash", replaced(full, "\\\\ /", "\\\\ \\/"), false},
      {"\\u0008 for \\b", replaced(full, "\\b", "\\u0008"), false},
      {"\\u007f for DEL", replaced(full, "\x7f", "\\u007f"), false},
      {"a raw <", replaced(full, "\\u003c", "<"), false},
      {"a raw U+2028", replaced(full, "\\u2028", "\u2028"), false},
      {"a surrogate pair", replaced(full, "\U0001F600", "\\ud83d\\ude00"), false},
      // Members and layout.
      {"members out of order",
       "{\n  \"className\": \"\",\n  \"packageName\": \"\",\n  \"displayName\": \"\",\n  \"methods\": null\n}\n",
       false},
      {"a key twice", replaced(full, "\"className\"", "\"packageName\""), false},
      {"a key in other letter case", replaced(full, "\"className\"", "\"ClassName\""), false},
      {"an unknown key", replaced(full, "\"exceptionText\": \"setup", "\"failedScreenshot\": \"setup"), false},
      {"success null", replaced(full, "\"success\": false", "\"success\": null"), false},
      {"an empty exception text", replaced(full, "\"setup failed\\n\\tat line 3\"", "\"\""), false},
      {"an empty step list",
       replaced(full, "\\u003e\",\n      \"sampleData\"", "\\u003e\",\n      \"labels\": [],\n      \"sampleData\""),
       false},
      {"empty step details", replaced(full, "\"text\": \"a user\"", "\"text\": \"a user\",\n          \"details\": []"),
       false},
      {"sample data null", replaced(full, "\"success\": true", "\"success\": true,\n      \"sampleData\": null"),
       false},
      {"set-up keys out of order", replaced(full, "\"B\": \"0\"", "\"c\": \"0\""), false},
      {"a set-up key twice", replaced(full, "\"B\": \"0\"", "\"a\": \"0\""), false},
      {"a tab for indentation", replaced(full, "\n  \"className", "\n\t\"className"), false},
      {"a space too many", replaced(full, "\n  \"className", "\n   \"className"), false},
      {"a carriage return", replaced(full, ",\n  \"className", ",\r\n  \"className"), false},
      {"a trailing space", replaced(full, ",\n  \"className", ", \n  \"className"), false},
      {"white space before the value", " " + full, false},
      {"a number where a string belongs", replaced(full, "\"signsIn\"", "1"), false},
      // Durations in any text but the one the writer gives for their value.
      {"duration null", replaced(full, "\"durationMs\": 12", "\"durationMs\": null"), false},
      {"a duration with a fraction of zero", replaced(full, "\"durationMs\": 12", "\"durationMs\": 12.0"), false},
      {"a duration with a trailing zero", replaced(full, "1234.567", "1234.5670"), false},
      {"a duration with digits it does not need", replaced(full, "1234.567", "1234.5670000000000001"), false},
      {"a duration with a leading zero", replaced(full, "\"durationMs\": 12", "\"durationMs\": 012"), false},
      {"a duration without its leading zero", replaced(full, "0.001", ".001"), false},
      {"a duration with an exponent", replaced(full, "0.001", "1e-3"), false},
      {"a duration of negative zero", replaced(full, "0.001", "-0"), false},
      {"a duration as a string", replaced(full, "0.001", "\"0.001\""), false},
      {"a duration too large for a double", replaced(full, "1234.567", std::string(400, '9')), false},
      {"a duration out of its place",
       replaced(replaced(full, "\n  \"durationMs\": 1234.567,", ""), "\"methods\"",
                "\"durationMs\": 1234.567,\n  \"methods\""),
       false},
      {"null", "null", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scannedLikeDecoded(c.text), c.taken);
  }
}

// Whatever single byte is changed, cut off or added, a text the scan takes
// reads the same as decoded.
// Names decoded from escapes stay in the storage the caller gave: a second
// scan into other storage leaves the first scan's names as they were.
TEST(ScanWrittenForm, DecodedNamesLiveInTheCallersStorage) {
  const PerClassJSON first = fullRecord();
  PerClassJSON second = fullRecord();
  second.PackageName = "other \"p\"";
  second.ClassName = "D<U>";
  second.DisplayName = "tab\there";
  const std::string first_text = written(first);
  const std::string second_text = written(second);
  RenderedClass a;
  RenderedClass b;
  DecodedNames a_names;
  DecodedNames b_names;
  ASSERT_TRUE(ScanWrittenForm(first_text, a, a_names));
  ASSERT_TRUE(ScanWrittenForm(second_text, b, b_names));
  EXPECT_EQ(a.PackageName, first.PackageName);
  EXPECT_EQ(a.ClassName, first.ClassName);
  EXPECT_EQ(a.DisplayName, first.DisplayName);
  EXPECT_EQ(b.PackageName, second.PackageName);
  EXPECT_EQ(b.ClassName, second.ClassName);
  EXPECT_EQ(b.DisplayName, second.DisplayName);
}

TEST(ScanWrittenForm, AnyChangedByteIsTakenOnlyWhereDecodingAgrees) {
  const std::string full = written(fullRecord());
  const size_t value_end = full.size() - 1;  // the final line feed is no part of the value
  for (size_t cut = 0; cut < value_end; ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_FALSE(scannedLikeDecoded(std::string_view(full).substr(0, cut)));
  }
  for (size_t at = 0; at < value_end; ++at) {
    for (const char byte : {' ', '\n', '"', '\\', ',', 'x', '{', '\x01', '\xff'}) {
      SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(byte)) + " at " + std::to_string(at));
      std::string changed = full;
      changed[at] = byte;
      scannedLikeDecoded(changed);
      std::string added = full;
      added.insert(at, 1, byte);
      scannedLikeDecoded(added);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace ruv::report
