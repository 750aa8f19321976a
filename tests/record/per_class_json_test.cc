/*
 * Checks the JSON text of per-class records in both directions, down to single bytes and error
 * offsets. A record built by hand, fullRecord, and its expected text, kFullText, serve as a pair:
 * the writing tests go from the first to the second, the reading tests go back, so a change to one
 * needs the same change in the other. Most reading cases decode a text and write the result again,
 * which lets a table compare plain strings instead of records. The last groups replace the
 * in-memory source with ones that deliver in pieces or fail, and with real files.
 */
#include "record/per_class_json.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "record/record_text.h"
#include "support/records.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace ruv::report {
namespace {

using testing::Method;

base::Result<PerClassJSON> readText(std::string_view text) {
  base::StringSource in(text);
  return ReadPerClassJSON(in);
}

// The text written back after reading text, or the read's error message.
std::string rewritten(std::string_view text) {
  auto record = readText(text);
  // The prefix keeps both outcomes in one string without confusion: a written record starts with a
  // brace, so it can't be mistaken for an error.
  if (!record) return "error: " + record.error().message();
  return written(*record);
}

// Every field set, with the kinds of content the text rules treat apart.
PerClassJSON fullRecord() {
  PerClassJSON r;
  r.PackageName = "pkg";
  r.ClassName = "LoginTest";
  r.DisplayName = "Login <admin> & \"guest\"";
  r.Success = false;
  r.DurationMs = 1234.567;
  r.ExceptionText = "setup failed\n\tat line 3";
  // The entries are deliberately out of order. The expected text has them by byte value: B (0x42),
  // a (0x61), b (0x62), then é, whose first UTF-8 byte is 0xC3. The empty value of é is still
  // written, whereas an empty exception text leaves its member out.
  r.SetupData = {{"b", "2"}, {"a", "1"}, {"B", "0"}, {"é", ""}};
  r.Methods.emplace();
  // The reference is last used before the next method is appended. Appending may move the
  // elements, so code that sets m must stay above the next emplace_back.
  MethodJSON& m = r.Methods->emplace_back(Method("signsIn", true));
  m.DurationMs = 12;
  m.Labels.push_back({"GIVEN", "a user", {}});
  m.Labels.push_back({"THEN", "it works", {"line 1", ""}});
  SampleData data;
  // Only the rows are set here, so the columns are written as null. The three rows cover the three
  // forms a row can take: a list with values, an absent row written as null, and an empty row
  // written as [].
  data.Rows.emplace();
  data.Rows->push_back(std::vector<std::string>{"x", "y"});
  data.Rows->push_back(std::nullopt);
  data.Rows->push_back(std::vector<std::string>{});
  m.SampleData = data;
  MethodJSON& failed = r.Methods->emplace_back(Method("fails", false));
  failed.ExceptionText = "expected 1\nbut was 2";
  // The reverse of the sample above: the columns are present but empty and give [], the rows are
  // absent and give null. Once sample data exists, both members are written, whatever they hold.
  failed.SampleData = SampleData{std::vector<std::string>{}, std::nullopt};
  // Without an outcome no success member is written, so the duration set next follows displayName
  // directly.
  r.Methods->push_back(Method("skipped", std::nullopt));
  r.Methods->back().DurationMs = 0.001;
  return r;
}

const char kFullText[] =
    R"({
  "packageName": "pkg",
  "className": "LoginTest",
  "displayName": "Login \u003cadmin\u003e \u0026 \"guest\"",
  "success": false,
  "durationMs": 1234.567,
  "exceptionText": "setup failed\n\tat line 3",
  "setupData": {
    "B": "0",
    "a": "1",
    "b": "2",
    "é": ""
  },
  "methods": [
    {
      "methodName": "signsIn",
      "displayName": "signsIn",
      "success": true,
      "durationMs": 12,
      "labels": [
        {
          "type": "GIVEN",
          "text": "a user"
        },
        {
          "type": "THEN",
          "text": "it works",
          "details": [
            "line 1",
            ""
          ]
        }
      ],
      "sampleData": {
        "columns": null,
        "rows": [
          [
            "x",
            "y"
          ],
          null,
          []
        ]
      }
    },
    {
      "methodName": "fails",
      "displayName": "fails",
      "success": false,
      "exceptionText": "expected 1\nbut was 2",
      "sampleData": {
        "columns": [],
        "rows": null
      }
    },
    {
      "methodName": "skipped",
      "displayName": "skipped",
      "durationMs": 0.001
    }
  ]
}
)";

TEST(WritePerClassJSON, ConvertedClassWithOnePassedMethodTakesTwelveLines) {
  PerClassJSON record;
  record.PackageName = "shell-tests";
  record.ClassName = "login";
  record.DisplayName = "login";
  record.Methods.emplace();
  record.Methods->push_back(Method("signs in", true));
  // The class itself has no outcome, exception text, set-up data or duration, and none of these
  // leaves a trace in the text. The only success member is the method's own.
  EXPECT_EQ(written(record),
            "{\n"
            "  \"packageName\": \"shell-tests\",\n"
            "  \"className\": \"login\",\n"
            "  \"displayName\": \"login\",\n"
            "  \"methods\": [\n"
            "    {\n"
            "      \"methodName\": \"signs in\",\n"
            "      \"displayName\": \"signs in\",\n"
            "      \"success\": true\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST(WritePerClassJSON, WritesEveryFieldInOrderAndLeavesOutEmptyOnes) { EXPECT_EQ(written(fullRecord()), kFullText); }

// A duration stands where "success" stands, or would: directly after it.
std::string withDurations(std::string_view text) {
  // Neither the class nor this text has an outcome, so the class duration comes right after
  // displayName, while the method's comes after success. Both places get the same digits; tests
  // that need two different durations replace the last occurrence.
  return "{\n  \"packageName\": \"\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n  \"durationMs\": " +
         std::string(text) +
         ",\n  \"methods\": [\n    {\n      \"methodName\": \"m\",\n      \"displayName\": \"m\",\n"
         "      \"success\": true,\n      \"durationMs\": " +
         std::string(text) + "\n    }\n  ]\n}\n";
}

TEST(WritePerClassJSON, WritesDurationsWithTheFewestDigitsAndNoExponent) {
  struct Case {
    double value;
    std::string want;  // empty: the member is left out
  };
  // The wanted texts are the shortest that still name the same double. The sum 0.1 + 0.2 is not
  // the double nearest 0.3, so it needs 17 digits, and 1e21 is spelled out with its 21 zeros.
  // Minus zero equals zero and is written as 0, while even -1e-300 counts as negative and is left
  // out.
  const Case cases[] = {
      {12, "12"},
      {1234.567, "1234.567"},
      {0.001, "0.001"},
      {0, "0"},
      {-0.0, "0"},
      {3e6, "3000000"},
      {1e-7, "0.0000001"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789012.345, "123456789012.345"},
      {1e21, "1000000000000000000000"},
      // Not a duration: a file holding it could not be read back.
      {-1, ""},
      {-1e-300, ""},
      {std::numeric_limits<double>::infinity(), ""},
      {std::numeric_limits<double>::quiet_NaN(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    PerClassJSON record;
    // The value goes on the class and on its method, so one case covers both places where a
    // duration is written.
    record.DurationMs = c.value;
    record.Methods.emplace();
    record.Methods->push_back(Method("m", true));
    record.Methods->back().DurationMs = c.value;
    if (!c.want.empty()) {
      EXPECT_EQ(written(record), withDurations(c.want));
      continue;
    }
    EXPECT_EQ(
        written(record),
        "{\n  \"packageName\": \"\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n  \"methods\": [\n"
        "    {\n      \"methodName\": \"m\",\n      \"displayName\": \"m\",\n      \"success\": true\n    }\n  ]\n}\n");
  }
}

// Every double reads back from its text as itself, whatever its size.
TEST(WritePerClassJSON, DurationsReadBackAsTheSameDouble) {
  // The fixed seed gives the same sequence on each run, so a value that fails once fails again and
  // can be studied.
  std::mt19937_64 random(7);
  // These are the edges of the range: the largest double, the smallest normal one, the smallest
  // subnormal, and the largest subnormal, which lies just below the smallest normal.
  std::vector<double> values = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                                std::numeric_limits<double>::denorm_min(), 2.2250738585072009e-308};
  for (int i = 0; i < 2000; ++i) {
    // Taking random bits as a double spreads the values over the whole range of exponents, where a
    // uniform draw would hardly ever give a small one. The absolute value clears the sign, since
    // negative durations are not written. Patterns that come out as infinity or NaN are skipped in
    // the loop below.
    values.push_back(std::abs(std::bit_cast<double>(random())));
    // The remainder is below 100000000, so these lie between 0 and 99999.999 with at most three
    // decimals; 12345678, for example, gives 12345.678.
    values.push_back(static_cast<double>(random() % 100000000) / 1000);  // microseconds, as imports give
  }
  for (const double value : values) {
    if (!std::isfinite(value)) continue;
    PerClassJSON record;
    record.DurationMs = value;
    const std::string text = written(record);
    auto back = readText(text);
    ASSERT_TRUE(back.has_value()) << back.error().message() << "\n" << text;
    // The comparison is exact on purpose. A tolerance would hide a text that is one digit too
    // short.
    ASSERT_EQ(back->DurationMs, value) << text;
    // The searched key with its quotes, colon and space is 14 characters long, so at is the first
    // digit. The number ends at the next comma, which is there because the methods member follows.
    // Allowing only digits and the point rules out both an exponent and a sign.
    const size_t at = text.find("\"durationMs\": ") + 14;
    ASSERT_EQ(text.substr(at, text.find(',', at) - at).find_first_not_of("0123456789."), std::string::npos) << text;
  }
}

TEST(WritePerClassJSON, AbsentAndEmptyMethodListsDiffer) {
  PerClassJSON record;
  EXPECT_EQ(written(record),
            "{\n  \"packageName\": \"\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n  \"methods\": null\n}\n");
  record.Methods.emplace();
  EXPECT_EQ(written(record),
            "{\n  \"packageName\": \"\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n  \"methods\": []\n}\n");
}

TEST(WritePerClassJSON, InvalidByteReadsBackAsReplacementCharacter) {
  PerClassJSON record;
  // The literal is split because a hexadecimal escape takes as many hex digits as follow it:
  // written in one piece, the b would become part of the escape instead of a letter of its own.
  record.ClassName =
      "a\xff"
      "b";
  const std::string text = written(record);
  // The writer spells an invalid byte as the six-character escape, not as the three UTF-8 bytes of
  // U+FFFD. The original byte is lost, so the record read back below differs from the one written.
  EXPECT_NE(text.find(R"("className": "a\ufffdb")"), std::string::npos) << text;
  auto back = readText(text);
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(back->ClassName, "a\uFFFDb");
}

TEST(WritePerClassJSON, HandsTheWholeTextToTheStreamInOneWrite) {
  testing::RecordingSink sink;
  ASSERT_TRUE(WritePerClassJSON(sink, fullRecord()).has_value());
  // Comparing the whole list of writes checks their number as well as their content: the same text
  // handed over in two parts would fail.
  EXPECT_EQ(sink.writes, std::vector<std::string>{kFullText});
}

TEST(WritePerClassJSON, ReturnsTheStreamsErrorUnchanged) {
  // Write 0 is the first one, and as the text goes out in a single write, it is the only one that
  // can fail. Message and error number must both come through with nothing added.
  auto sink = testing::FailingSink::AtWrite(0);
  auto status = WritePerClassJSON(sink, fullRecord());
  ASSERT_FALSE(status.has_value());
  EXPECT_EQ(status.error().message(), "write out.json: no space left on device");
  EXPECT_EQ(status.error().errnum(), 28);
}

TEST(AppendPerClassJSON, IndentsTheRecordToWhereTheWriterStands) {
  PerClassJSON record;
  record.ClassName = "c";
  std::string out;
  JSONTextWriter w(out);
  w.BeginObject();
  w.Key("classes");
  w.BeginArray();
  // The writer is inside an object and an array here, so the record's braces stand at four spaces
  // and its members at six. No line feed follows the last brace of the result; the one that ends a
  // written file comes from WritePerClassJSON, not from this function.
  AppendPerClassJSON(w, record);
  w.EndArray();
  w.EndObject();
  EXPECT_EQ(out,
            "{\n"
            "  \"classes\": [\n"
            "    {\n"
            "      \"packageName\": \"\",\n"
            "      \"className\": \"c\",\n"
            "      \"displayName\": \"\",\n"
            "      \"methods\": null\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(ReadPerClassJSON, RoundTripsEveryField) {
  auto record = readText(kFullText);
  ASSERT_TRUE(record.has_value()) << record.error().message();
  EXPECT_EQ(*record, fullRecord());
}

const char kEmptyRecord[] =
    "{\n  \"packageName\": \"\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n  \"methods\": null\n}\n";

// The text written for an otherwise empty record whose class name is name.
std::string withClassName(std::string_view name) {
  return "{\n  \"packageName\": \"\",\n  \"className\": \"" + std::string(name) +
         "\",\n  \"displayName\": \"\",\n  \"methods\": null\n}\n";
}

TEST(ReadPerClassJSON, DecodesByTheReadingRules) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;  // written back, or "error: " and the message
  };
  const Case cases[] = {
      {"null is an empty record", " null", kEmptyRecord},
      {"what follows the value is not read", R"({"className":"a"} {"className":"b"} garbage)", withClassName("a")},
      {"a top-level null ends at its last letter", "nullnull", kEmptyRecord},
      {"keys in another case", R"({"ClassName":"a","METHODS":[]})",
       "{\n  \"packageName\": \"\",\n  \"className\": \"a\",\n  \"displayName\": \"\",\n  \"methods\": []\n}\n"},
      {"escaped long s folds to s", "{\"cla\\u017F\\u017FName\":\"a\"}", withClassName("a")},
      {"long s folds to s", "{\"CLA\xC5\xBF\xC5\xBFNAME\":\"a\"}", withClassName("a")},
      {"Kelvin sign in a key",
       "{\"pac\xE2\x84\xAA"
       "ageName\":\"p\"}",
       "{\n  \"packageName\": \"p\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n  \"methods\": null\n}\n"},
      {"dotless i does not fold to i", "{\"d\xC4\xB1splayName\":\"x\"}", kEmptyRecord},
      {"dotted capital I does not fold to i", "{\"d\xC4\xB0splayName\":\"x\"}", kEmptyRecord},
      {"sharp s does not stand for ss", "{\"cla\xC3\x9FName\":\"x\"}", kEmptyRecord},
      {"escaped key", R"({"\u0063lassName":"a"})", withClassName("a")},
      {"unknown members are skipped", R"({"failedScreenshot":{"a":[1,-2.5e+3,true,{"b":null}]},"className":"a"})",
       withClassName("a")},
      {"null leaves a string as it was", R"({"className":"a","className":null})", withClassName("a")},
      {"a later string replaces", R"({"className":"a","className":"b"})", withClassName("b")},
      {"null makes the method list absent", R"({"methods":[],"methods":null})", kEmptyRecord},
      {"null makes an outcome absent", R"({"methods":[{"success":true,"success":null}]})",
       "{\n  \"packageName\": \"\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n  \"methods\": [\n    {\n"
       "      \"methodName\": \"\",\n      \"displayName\": \"\"\n    }\n  ]\n}\n"},
      {"null elements are empty records", R"({"methods":[null]})",
       "{\n  \"packageName\": \"\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n  \"methods\": [\n    {\n"
       "      \"methodName\": \"\",\n      \"displayName\": \"\"\n    }\n  ]\n}\n"},
      {"a later list replaces, element by element too",
       R"({"methods":[{"methodName":"a","success":true},{"methodName":"b"}],"methods":[{"displayName":"c"}]})",
       "{\n  \"packageName\": \"\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n  \"methods\": [\n    {\n"
       "      \"methodName\": \"\",\n      \"displayName\": \"c\"\n    }\n  ]\n}\n"},
      {"maps keep what a later map does not set; a null entry is empty",
       R"({"setupData":{"a":"1","b":"2"},"setupData":{"b":"3","c":null}})",
       "{\n  \"packageName\": \"\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n  \"setupData\": {\n"
       "    \"a\": \"1\",\n    \"b\": \"3\",\n    \"c\": \"\"\n  },\n  \"methods\": null\n}\n"},
      {"null empties a map", R"({"setupData":{"a":"1"},"setupData":null})", kEmptyRecord},
      {"sample data keeps what a later object does not set",
       R"({"methods":[{"sampleData":{"columns":["c"],"rows":[["1"]]},"sampleData":{"rows":[null,["2",null]]}}]})",
       "{\n  \"packageName\": \"\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n  \"methods\": [\n    {\n"
       "      \"methodName\": \"\",\n      \"displayName\": \"\",\n      \"sampleData\": {\n"
       "        \"columns\": [\n          \"c\"\n        ],\n        \"rows\": [\n          null,\n          [\n"
       "            \"2\",\n            \"\"\n          ]\n        ]\n      }\n    }\n  ]\n}\n"},
      {"surrogate pair", R"({"className":"\ud83d\ude00"})", withClassName("😀")},
      {"lone high surrogate", R"({"className":"\ud800x"})", withClassName("\uFFFDx")},
      {"high surrogate before another escape", R"({"className":"\uD800\u0041"})", withClassName("\uFFFDA")},
      {"lone low surrogate before a pair", R"({"className":"\udc00\ud83d\ude00"})", withClassName("\uFFFD😀")},
      {"two high surrogates", R"({"className":"\ud800\ud800\udc00"})", withClassName("\uFFFD𐀀")},
      {"invalid bytes one by one", "{\"className\":\"\xe2\x82\xff\"}", withClassName("\uFFFD\uFFFD\uFFFD")},
      {"escaped NUL and slash", R"({"className":"\u0000\/"})", withClassName("\\u0000/")},
      {"durations keep their digits",
       R"({"durationMs":0.001,"methods":[{"methodName":"m","displayName":"m",)"
       R"("success":true,"durationMs":1234.567}]})",
       withDurations("0.001").replace(withDurations("0.001").rfind("0.001"), 5, "1234.567")},
      {"a duration is the double its text reads as",
       R"({"durationMs":1.5e3,"methods":[{"methodName":"m","displayName":"m","success":true,"durationMs":12.50}]})",
       withDurations("1500").replace(withDurations("1500").rfind("1500"), 4, "12.5")},
      {"a duration in another case",
       R"({"DURATIONMS":7,"methods":[{"methodName":"m","displayName":"m",)"
       R"("success":true,"DurationMs":7}]})",
       withDurations("7")},
      {"negative zero is zero",
       R"({"durationMs":-0.0,"methods":[{"methodName":"m","displayName":"m",)"
       R"("success":true,"durationMs":-0}]})",
       withDurations("0")},
      {"too small for a double reads as zero",
       R"({"durationMs":1e-999,"methods":[{"methodName":"m",)"
       R"("displayName":"m","success":true,"durationMs":0.1e-400}]})",
       withDurations("0")},
      {"a later duration replaces, and null makes it absent",
       R"({"durationMs":5,"durationMs":null,"methods":[{"durationMs":1,"durationMs":2}]})",
       "{\n  \"packageName\": \"\",\n  \"className\": \"\",\n  \"displayName\": \"\",\n  \"methods\": [\n    {\n"
       "      \"methodName\": \"\",\n      \"displayName\": \"\",\n      \"durationMs\": 2\n    }\n  ]\n}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewritten(c.in), c.want);
  }
}

TEST(ReadPerClassJSON, ReportsWhatWentWrongAndWhere) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  // Offsets count bytes from 0. A value of the wrong kind does not end the reading: the first such
  // mismatch is remembered and the rest is still scanned, so a later syntax error or a cut takes
  // its place. Input without any value gives EOF, a value that has begun gives unexpected EOF. The
  // sign of a duration is judged by its digits, not by the resulting double: -1e-999 is refused as
  // negative although it would round to zero, while -0.0 is accepted.
  const Case cases[] = {
      {"empty stream", "", "EOF"},
      {"white space only", " \t\r\n", "EOF"},
      {"cut inside an object", "{\"className\":\"a\"", "unexpected EOF"},
      {"cut inside a string", "{\"className\":\"ab", "unexpected EOF"},
      {"cut inside an escape", "{\"className\":\"\\u00", "unexpected EOF"},
      {"cut inside a literal", "nul", "unexpected EOF"},
      {"cut after a number's sign", "{\"x\":-", "unexpected EOF"},
      {"cut after a kind mismatch", "{\"className\":1,", "unexpected EOF"},
      {"cut array at the top", "[1, 2", "unexpected EOF"},
      {"number for a string", R"({"className": 1})", "cannot read number into string field className"},
      {"array at the top", "[1]", "cannot read array into per-class record"},
      {"string at the top", "\"a\"", "cannot read string into per-class record"},
      {"number at the top", "12 ", "cannot read number into per-class record"},
      {"deep mismatch", R"({"methods":[{},{"labels":[{"details":["a",{}]}]}]})",
       "cannot read object into string field methods[1].labels[0].details[1]"},
      {"map value", R"({"setupData":{"a\"b":true}})", R"(cannot read boolean into string field setupData["a\"b"])"},
      {"list as a string", R"({"methods":"none"})", "cannot read string into list field methods"},
      {"string as an outcome", R"({"success":"yes"})", "cannot read string into boolean field success"},
      {"object as a list element", R"({"methods":[[]]})", "cannot read array into record field methods[0]"},
      {"first mismatch wins", R"({"className":1,"displayName":[]})", "cannot read number into string field className"},
      {"syntax after a mismatch wins", R"({"className":1,"x":[}])",
       "invalid character '}' looking for beginning of value at offset 20"},
      {"missing colon", R"({"a" 1})", "invalid character '1' after object key at offset 5"},
      {"trailing comma", R"({"a":1,})", "invalid character '}' looking for beginning of object key string at offset 7"},
      {"missing comma", R"([1 2])", "invalid character '2' after array element at offset 3"},
      {"control byte in a string", "{\"className\":\"a\nb\"}", "invalid byte 0x0a in string literal at offset 15"},
      {"bad escape", R"({"className":"\x"})", R"(invalid character 'x' in string escape code at offset 15)"},
      {"bad hex digit", R"({"className":"\u12G4"})",
       R"(invalid character 'G' in \u hexadecimal character escape at offset 18)"},
      {"leading zero", R"({"x":01})", "invalid character '1' after object key:value pair at offset 6"},
      {"bare decimal point", R"({"x":1.})", "invalid character '}' after decimal point in numeric literal at offset 7"},
      {"misspelt literal", R"({"x":nulL})", "invalid character 'L' in literal null (expecting 'l') at offset 8"},
      {"byte order mark", "\xEF\xBB\xBF{}", "invalid byte 0xef looking for beginning of value at offset 0"},
      {"negative duration", R"({"durationMs": -1})", "cannot read negative number into duration field durationMs"},
      {"negative method duration", R"({"methods":[{},{"durationMs":-0.001}]})",
       "cannot read negative number into duration field methods[1].durationMs"},
      {"negative duration too small for a double", R"({"durationMs":-1e-999})",
       "cannot read negative number into duration field durationMs"},
      {"duration too large for a double", R"({"methods":[{"durationMs":1e999}]})",
       "cannot read out-of-range number into duration field methods[0].durationMs"},
      {"duration of many digits too large for a double", R"({"durationMs":)" + std::string(400, '9') + "}",
       "cannot read out-of-range number into duration field durationMs"},
      {"string as a duration", R"({"durationMs":"abc"})", "cannot read string into duration field durationMs"},
      {"NaN as a string", R"({"durationMs":"NaN"})", "cannot read string into duration field durationMs"},
      {"boolean as a duration", R"({"methods":[{"durationMs":true}]})",
       "cannot read boolean into duration field methods[0].durationMs"},
      {"array as a duration", R"({"durationMs":[1]})", "cannot read array into duration field durationMs"},
      {"NaN", R"({"durationMs": NaN})", "invalid character 'N' looking for beginning of value at offset 15"},
      {"Infinity", R"({"durationMs":Infinity})", "invalid character 'I' looking for beginning of value at offset 14"},
      {"minus Infinity", R"({"durationMs":-Infinity})", "invalid character 'I' in numeric literal at offset 15"},
      {"plus sign", R"({"durationMs":+1})", "invalid character '+' looking for beginning of value at offset 14"},
      {"cut inside a duration's exponent", R"({"durationMs":1e)", "unexpected EOF"},
      {"first mismatch wins after a bad duration", R"({"durationMs":-1,"className":1})",
       "cannot read negative number into duration field durationMs"},
      {"syntax after a bad duration wins", R"({"durationMs":1e999,"x":[}])",
       "invalid character '}' looking for beginning of value at offset 25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto record = readText(c.in);
    // This has to be an ASSERT, because the next line asks for the error, which exists only when
    // the read failed.
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error().message(), c.want);
  }
}

TEST(ReadPerClassJSON, FindsEveryKindOfSpecialByteAtEveryPlaceOfALongString) {
  struct Case {
    std::string name;
    std::string in;    // as written inside the string
    std::string want;  // as read
  };
  const Case cases[] = {
      {"escaped quote", "\\\"", "\""},   {"escaped backslash", "\\\\", "\\"}, {"two-byte character", "é", "é"},
      {"four-byte character", "😀", "😀"}, {"invalid byte", "\xff", "\uFFFD"},
  };
  for (const Case& c : cases) {
    // Places 0 to 16 put the special byte at each position of an 8-byte or 16-byte step and at the
    // start of the next one. Code that scans strings several bytes at a time could otherwise miss
    // it at one position only. The 20 bytes after it keep the end of the string away.
    for (size_t at = 0; at < 17; ++at) {
      SCOPED_TRACE(c.name + " after " + std::to_string(at) + " bytes");
      const std::string before(at, 'a'), after(20, 'b');
      auto record = readText("{\"className\":\"" + before + c.in + after + "\"}");
      ASSERT_TRUE(record.has_value()) << record.error().message();
      EXPECT_EQ(record->ClassName, before + c.want + after);
      // Skipped, the string must end at the same place.
      record = readText("{\"x\":\"" + before + c.in + after + "\",\"className\":\"c\"}");
      ASSERT_TRUE(record.has_value()) << record.error().message();
      EXPECT_EQ(record->ClassName, "c");
    }
  }
  for (size_t at = 0; at < 17; ++at) {
    SCOPED_TRACE("control byte after " + std::to_string(at) + " bytes");
    auto record = readText("{\"className\":\"" + std::string(at, 'a') + "\x1f" + std::string(20, 'b') + "\"}");
    ASSERT_FALSE(record.has_value());
    // The text before the string's content takes 14 bytes: the brace, the key with its quotes
    // (11), the colon and the opening quote. With three letters before it, the control byte is
    // reported at offset 17.
    EXPECT_EQ(record.error().message(), "invalid byte 0x1f in string literal at offset " + std::to_string(14 + at));
  }
}

// Nesting in an unknown member: the record's own object is the first level.
std::string nested(size_t levels) {
  // The object counts as one level, so nested(3) is an object holding [[]]. Levels must be at
  // least 1, as the subtraction would wrap around at 0.
  return "{\"x\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

TEST(ReadPerClassJSON, AcceptsTenThousandLevelsOfNestingAndNoMore) {
  EXPECT_EQ(rewritten(nested(10000)), kEmptyRecord);
  // The first bracket is level 2 and stands at offset 5, so level n stands at offset n + 3 and
  // level 10001 at 10004. In the case below the brackets start at offset 0, which puts the same
  // level at 10000.
  EXPECT_EQ(rewritten(nested(10001)), "error: nesting deeper than 10000 levels at offset 10004");
  // Far deeper input fails the same way, even cut off, and without recursion.
  EXPECT_EQ(rewritten(std::string(1000000, '[')), "error: nesting deeper than 10000 levels at offset 10000");
}

// Serves text in pieces of a fixed size, then fails; records what it was asked.
testing::TrickleSource scriptedSource(const std::string& text, size_t piece) {
  // The failure comes only after the whole text has been served, so a reader that needs no more
  // than the text never meets it.
  return testing::TrickleSource(text, piece, text.size(), base::Error("read in.json: input/output error", 5));
}

TEST(ReadPerClassJSON, ReturnsTheStreamsErrorUnchanged) {
  // The text stops inside a string, so the reader has to ask for more. It must then report the
  // source's failure, not the unexpected EOF it gives when the input merely ends there.
  auto in = scriptedSource("{\"className\": \"a", 4);
  auto record = ReadPerClassJSON(in);
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().message(), "read in.json: input/output error");
  EXPECT_EQ(record.error().errnum(), 5);
}

TEST(ReadPerClassJSON, StopsReadingAtTheEndOfTheValue) {
  // The source fails when asked for more than the object; the read must not ask.
  // An escape makes the reader look ahead for a surrogate pair.
  auto in = scriptedSource(R"({"className":"a\n"})", 1);
  auto record = ReadPerClassJSON(in);
  ASSERT_TRUE(record.has_value()) << record.error().message();
  EXPECT_EQ(record->ClassName, "a\n");
}

TEST(ReadPerClassJSON, ReadsADurationThatArrivesInPieces) {
  // The small pieces split the numbers between digits, at the point and within the exponent. The
  // results must equal the literals exactly, so a number has to be converted from its complete
  // text, not from parts added up.
  for (const size_t piece : {1, 2, 3, 5}) {
    SCOPED_TRACE(piece);
    testing::TrickleSource in(R"({"durationMs":1234.567e-3,"methods":[{"durationMs":98765.4321}]})", piece);
    auto record = ReadPerClassJSON(in);
    ASSERT_TRUE(record.has_value()) << record.error().message();
    EXPECT_EQ(record->DurationMs, 1.234567);
    EXPECT_EQ(record->Methods->at(0).DurationMs, 98765.4321);
  }
}

TEST(ReadPerClassJSON, ReadsTheStreamInLargeChunks) {
  std::string text = "{\"className\": \"" + std::string(1 << 20, 'a') + "\"}";
  auto in = scriptedSource(text, text.size());
  auto record = ReadPerClassJSON(in);
  ASSERT_TRUE(record.has_value()) << record.error().message();
  EXPECT_EQ(record->ClassName.size(), size_t{1} << 20);
  // The source can serve the whole text at once, so the reader's own request sizes decide how many
  // reads it takes. The text has 1048593 bytes, which allows 32 reads. Steps of 64 KiB need only
  // 17, and that leaves room for some smaller ones.
  EXPECT_GE(in.largest_request, size_t{64} << 10);
  EXPECT_LE(in.reads, text.size() / (size_t{32} << 10));
}

class ReadFromFile : public ::testing::Test {
 protected:
  // This must stay declared before dir_: members are initialised in the order of declaration, and
  // dir_ takes its path from it. The test framework builds a new fixture for each test, so no test
  // sees another's files.
  testing::TempDir tmp_;
  const std::string dir_ = tmp_.path().string();
};

TEST_F(ReadFromFile, ReadsTheFile) {
  // The stream is a temporary that is destroyed at the end of this statement, which flushes and
  // closes the file before it is read. A named stream would need closing first.
  std::ofstream(dir_ + "/class.json") << kFullText;
  auto record = ReadPerClassJSONFromFile(dir_ + "/class.json");
  ASSERT_TRUE(record.has_value()) << record.error().message();
  EXPECT_EQ(*record, fullRecord());
}

TEST_F(ReadFromFile, OpenFailureIsTheSystemsError) {
  // Nothing creates this file, so opening it is the step that fails. The message names the
  // operation and the full path before the system's reason.
  auto record = ReadPerClassJSONFromFile(dir_ + "/missing.json");
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().message(), "open " + dir_ + "/missing.json: no such file or directory");
}

}  // namespace
}  // namespace ruv::report
