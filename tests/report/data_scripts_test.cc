/*
 * Checks the exact text of the data scripts: the module list, the script of one module and the
 * combined script. Small records are built by hand, BothIndexes turns them into an aggregated and
 * a rendered index, and the writers send either one to a sink whose text is compared. One test
 * also takes the records through their per-class files, once decoded and once scanned in place.
 * The last test swaps in sinks that record or fail writes, to see how often the stream is called
 * and which error comes back.
 */
#include "report/data_scripts.h"

#include <functional>

#include <gtest/gtest.h>

#include "record/per_class_json.h"
#include "record/written_form.h"
#include "reference/data_scripts.h"
#include "support/records.h"
#include "support/streams.h"

namespace ruv::report {
namespace {

using testing::FailingSink;
using testing::Method;
using testing::RecordingSink;

// A failed write is reported without ending the test, so the caller still compares whatever text
// had arrived.
std::string written(const std::function<base::Status(base::ByteSink&)>& write) {
  base::StringSink sink;
  EXPECT_TRUE(write(sink).has_value());
  return sink.text();
}

// A record that uses every member, so its text nests several levels deep.
PerClassJSON richRecord() {
  PerClassJSON r;
  r.PackageName = "shop";
  r.ClassName = "CartTests";
  r.DisplayName = "Cart <beta>";
  r.Success = false;
  r.SetupData = {{"browser", "firefox"}};
  MethodJSON m = Method("add", false);
  m.ExceptionText = "expected 2\nbut was 1 & more";
  m.Labels = {LabelJSON{.Type = "GIVEN", .Text = "an empty cart", .Details = {"line one"}}};
  // The second row is absent rather than empty and must be written as null, not as [].
  m.SampleData = SampleData{
      .Columns = std::vector<std::string>{"qty"},
      .Rows = std::vector<std::optional<std::vector<std::string>>>{std::vector<std::string>{"2"}, std::nullopt}};
  // A method without an outcome counts as skipped and gets no success line. Its cleared display
  // name is still written, as an empty string, so an empty name and a missing member stay
  // distinct.
  MethodJSON shown_empty = Method("remove", std::nullopt);
  shown_empty.DisplayName.clear();
  r.Methods = std::vector<MethodJSON>{m, shown_empty};
  return r;
}

// Adds one method named m for each outcome: true counts as passed, false as failed and nullopt as
// skipped. With no outcomes the record still has a method list, an empty one; a caller who wants
// none must reset it.
PerClassJSON simpleRecord(std::string package, std::string class_name, std::vector<std::optional<bool>> outcomes) {
  PerClassJSON r;
  r.PackageName = std::move(package);
  r.ClassName = std::move(class_name);
  // Copied from the record, because class_name has been moved from by now.
  r.DisplayName = r.ClassName;
  r.Methods.emplace();
  for (const auto& o : outcomes) r.Methods->push_back(Method("m", o));
  return r;
}

// Both forms of the index over the same records, which must outlive them.
struct BothIndexes {
  // The order of the steps matters: pointers into a vector are taken only once it is full, since
  // growth would move its elements.
  explicit BothIndexes(const std::vector<PerClassJSON>& records) {
    std::vector<const PerClassJSON*> refs;
    for (const PerClassJSON& r : records) refs.push_back(&r);
    aggregate = Aggregate(refs);
    for (const PerClassJSON& r : records) rendered_records.push_back(RenderClass(r, texts));
    std::vector<const RenderedClass*> rendered_refs;
    for (const RenderedClass& r : rendered_records) rendered_refs.push_back(&r);
    rendered = AggregateRendered(rendered_refs);
  }
  AggregateData aggregate;
  // Passed to every RenderClass call and kept as a member beside the rendered records, so that it
  // lives as long as the index built from them.
  TextArena texts;
  std::vector<RenderedClass> rendered_records;
  RenderedIndex rendered;
};

// The list goes on one line with a comma and a space between names, in the order given and with
// repeated names kept.
TEST(WriteModulesJSONP, QuotesAndJoinsNames) {
  struct Case {
    std::vector<std::string> names;
    std::string want;
  };
  const Case cases[] = {
      {{}, "ruvModulesList([]);\n"},
      {{"python-tests"}, "ruvModulesList([\"python-tests\"]);\n"},
      {{"python-tests", "shell-tests"}, "ruvModulesList([\"python-tests\", \"shell-tests\"]);\n"},
      {{"shell-tests", "shell-tests"}, "ruvModulesList([\"shell-tests\", \"shell-tests\"]);\n"},
      {{"say \"hi\"", "a\\b", "a b", ".cache"},
       R"(ruvModulesList(["say \"hi\"", "a\\b", "a b", ".cache"]);)"
       "\n"},
      {{"tab\there", "nbsp\xc2\xa0", "caf\xc3\xa9"},
       "ruvModulesList([\"tab\\there\", \"nbsp\\u00a0\", \"caf\xc3\xa9\"]);\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(written([&](base::ByteSink& out) { return WriteModulesJSONP(out, c.names); }), c.want);
  }
}

// A class whose durations need every digit they have.
PerClassJSON timedRecord() {
  // The three outcomes give one passed, one skipped and one failed method, so each count in the
  // index is 1.
  PerClassJSON record = simpleRecord("shop", "CartTests", {true, std::nullopt, false});
  // The values cover different ways to lose digits: 0.30000000000000004 is a different double from
  // 0.3 and needs all 17 digits, and 3000000 must appear without an exponent or a fraction.
  record.DurationMs = 1234.567;
  (*record.Methods)[0].DurationMs = 0.001;
  (*record.Methods)[1].DurationMs = 0.30000000000000004;
  (*record.Methods)[2].DurationMs = 3000000;
  return record;
}

// Both scripts of a module, from every form its records reach them in: in
// memory, aggregated or rendered, and read back from their per-class files,
// decoded or kept as they were read (durations go digit for digit). The
// module script and the combined one share their body; only the call around
// it differs, the module's name quoted.
TEST(DataScripts, EveryFormOfTheRecordsWritesTheSameScripts) {
  struct Case {
    std::string name;
    std::vector<PerClassJSON> records;
    // Starts at the opening brace and ends with the closing parenthesis of the call, so putting
    // "ruvCallback(" or the module's opening in front completes the script.
    std::string body;
  };
  const Case cases[] = {
      {"no records: five lines with empty containers",
       {},
       "{\n"
       "  \"packages\": [],\n"
       "  \"indexData\": {},\n"
       "  \"classData\": {}\n"
       "});\n"},
      {"every member, nested several levels deep", {richRecord()}, R"({
  "packages": [
    "shop"
  ],
  "indexData": {
    "shop": {
      "package": "shop",
      "passed": 0,
      "failed": 1,
      "skipped": 1,
      "classes": [
        {
          "name": "CartTests",
          "displayName": "Cart \u003cbeta\u003e",
          "passed": 0,
          "failed": 1,
          "skipped": 1
        }
      ]
    }
  },
  "classData": {
    "shop.CartTests": {
      "packageName": "shop",
      "className": "CartTests",
      "displayName": "Cart \u003cbeta\u003e",
      "success": false,
      "setupData": {
        "browser": "firefox"
      },
      "methods": [
        {
          "methodName": "add",
          "displayName": "add",
          "success": false,
          "exceptionText": "expected 2\nbut was 1 \u0026 more",
          "labels": [
            {
              "type": "GIVEN",
              "text": "an empty cart",
              "details": [
                "line one"
              ]
            }
          ],
          "sampleData": {
            "columns": [
              "qty"
            ],
            "rows": [
              [
                "2"
              ],
              null
            ]
          }
        },
        {
          "methodName": "remove",
          "displayName": ""
        }
      ]
    }
  }
});
)"},
      {"durations", {timedRecord()}, R"({
  "packages": [
    "shop"
  ],
  "indexData": {
    "shop": {
      "package": "shop",
      "passed": 1,
      "failed": 1,
      "skipped": 1,
      "classes": [
        {
          "name": "CartTests",
          "displayName": "CartTests",
          "passed": 1,
          "failed": 1,
          "skipped": 1
        }
      ]
    }
  },
  "classData": {
    "shop.CartTests": {
      "packageName": "shop",
      "className": "CartTests",
      "displayName": "CartTests",
      "durationMs": 1234.567,
      "methods": [
        {
          "methodName": "m",
          "displayName": "m",
          "success": true,
          "durationMs": 0.001
        },
        {
          "methodName": "m",
          "displayName": "m",
          "durationMs": 0.30000000000000004
        },
        {
          "methodName": "m",
          "displayName": "m",
          "success": false,
          "durationMs": 3000000
        }
      ]
    }
  }
});
)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BothIndexes index(c.records);
    std::vector<PerClassJSON> decoded;
    std::vector<RenderedClass> kept;
    std::vector<std::string> files;
    // Writes each record to its file text and decodes it again. The texts are collected first and
    // scanned only in a later loop, because a growing vector may move the strings it holds.
    for (const PerClassJSON& record : c.records) {
      base::StringSink file;
      ASSERT_TRUE(WritePerClassJSON(file, record).has_value());
      files.push_back(file.text());
      base::StringSource in(files.back());
      base::Result<PerClassJSON> read = ReadPerClassJSON(in);
      ASSERT_TRUE(read.has_value()) << read.error().message();
      // Moves the record out of the result, which is not used again.
      decoded.push_back(*std::move(read));
    }
    // The kept records point into the files' text, which no longer moves.
    std::vector<DecodedNames> kept_names(files.size());
    // The scan must accept the writer's own output; a refusal ends the test, as there would be no
    // kept record to compare. Each file has its own slot in kept_names, which was sized beforehand
    // so that no slot moves.
    for (size_t i = 0; i < files.size(); ++i)
      ASSERT_TRUE(ScanWrittenForm(files[i], kept.emplace_back(), kept_names[i]));
    std::vector<const PerClassJSON*> decoded_refs;
    for (const PerClassJSON& r : decoded) decoded_refs.push_back(&r);
    // Taken after the loop above, when kept has stopped growing.
    std::vector<const RenderedClass*> kept_refs;
    for (const RenderedClass& r : kept) kept_refs.push_back(&r);

    // Generic because the aggregated and the rendered index are different types, each with its own
    // overloads of the writers. The temporary indexes passed below live until the call returns.
    const auto expectScripts = [&](const std::string& form, const auto& index) {
      SCOPED_TRACE(form);
      EXPECT_EQ(written([&](base::ByteSink& out) { return WriteCombinedJSONP(out, index); }), "ruvCallback(" + c.body);
      // The name a "b" holds quotes, so it must reach the call as "a \"b\"".
      EXPECT_EQ(written([&](base::ByteSink& out) { return WriteJSONPFull(out, "a \"b\"", index); }),
                "ruvAddModule(\"a \\\"b\\\"\", " + c.body);
    };
    expectScripts("aggregated", index.aggregate);
    expectScripts("rendered", index.rendered);
    expectScripts("decoded from the file", Aggregate(decoded_refs));
    expectScripts("kept as read from the file", AggregateRendered(kept_refs));
  }
}

// The report command writes from rendered records; the bytes must be those
// that the records themselves give.
TEST(DataScripts, RenderedIndexWritesTheSameBytes) {
  // Picks records on which the two forms could drift apart. Package a.b with class C and package a
  // with class b.C both join to the key a.b.C, and shop.CartTests also comes twice, with different
  // content.
  std::vector<PerClassJSON> records = {
      richRecord(),
      simpleRecord("auth", "LoginTests", {true, std::nullopt}),
      simpleRecord("shop", "CartTests", {false}),  // a rerun: skipped
      simpleRecord("a.b", "C", {true}),
      simpleRecord("a", "b.C", {false}),  // the same class key
      simpleRecord("", "X", {}),
  };
  // Must come before the next push, while the record of class X is still the last. It turns an
  // empty method list into an absent one.
  records.back().Methods.reset();
  // The names hold a line break, quotes, an invalid byte and a line separator, so escaping is
  // compared in keys as well as in values.
  records.push_back(simpleRecord("weird\n\"pkg\"\xff", "K\xe2\x80\xa8", {true}));
  const BothIndexes index(records);

  // Each form serves as the expectation for the other, so no text is spelled out here.
  EXPECT_EQ(written([&](base::ByteSink& out) { return WriteCombinedJSONP(out, index.rendered); }),
            written([&](base::ByteSink& out) { return WriteCombinedJSONP(out, index.aggregate); }));
  EXPECT_EQ(written([&](base::ByteSink& out) { return WriteJSONPFull(out, "m", index.rendered); }),
            written([&](base::ByteSink& out) { return WriteJSONPFull(out, "m", index.aggregate); }));
}

// Covers texts small enough to go out whole; a rendered index of several mebibytes takes more than
// two writes.
TEST(DataScripts, EachWriterMakesOneWriteAndReturnsTheStreamErrorUnchanged) {
  const BothIndexes index({richRecord()});
  const std::vector<std::string> names = {"python-tests"};
  struct Case {
    std::string name;
    std::function<base::Status(base::ByteSink&)> write;
  };
  const Case cases[] = {
      {"modules", [&](base::ByteSink& out) { return WriteModulesJSONP(out, names); }},
      {"combined", [&](base::ByteSink& out) { return WriteCombinedJSONP(out, index.aggregate); }},
      {"combined rendered", [&](base::ByteSink& out) { return WriteCombinedJSONP(out, index.rendered); }},
      {"module", [&](base::ByteSink& out) { return WriteJSONPFull(out, "m", index.aggregate); }},
      {"module rendered", [&](base::ByteSink& out) { return WriteJSONPFull(out, "m", index.rendered); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink ok;
    EXPECT_TRUE(c.write(ok).has_value());
    EXPECT_EQ(ok.writes.size(), 1u);

    // The first write fails with an error of the test's own, so an equal message shows that the
    // writer added nothing to it.
    auto failing = FailingSink::AtWrite(0, base::Error("write out.jsonp: no space left on device"));
    const base::Status status = c.write(failing);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), "write out.jsonp: no space left on device");
    // The sink counts the failed write too, so 1 means that nothing was tried after it.
    EXPECT_EQ(failing.writes.size(), 1u);
  }
}

}  // namespace
}  // namespace ruv::report
