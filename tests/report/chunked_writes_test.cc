// Texts that reach their stream in several writes: the data scripts of a
// rendered index and the per-class JSON file. However the text is cut, the
// writes together are the text composed whole, and a failed write ends the
// writing with that write's error.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "json/json_text.h"
#include "record/per_class_json.h"
#include "reference/data_scripts.h"
#include "report/aggregate.h"
#include "report/data_scripts.h"
#include "support/compare.h"
#include "support/streams.h"

namespace ruv::report {
namespace {

using testing::FailingSink;
using testing::RecordingSink;

// A class of methods as many as given, about 300 bytes of text each.
PerClassJSON bigRecord(const std::string& class_name, int methods) {
  PerClassJSON record;
  record.PackageName = "p";
  record.ClassName = class_name;
  record.DisplayName = "<big>";
  record.Methods.emplace();
  for (int i = 0; i < methods; ++i) {
    record.Methods->push_back(MethodJSON{.MethodName = "m" + std::to_string(i),
                                         .DisplayName = std::string(200, 'd'),
                                         .Success = i % 7 != 0,
                                         .DurationMs = std::nullopt,
                                         .ExceptionText = i % 7 == 0 ? "boom\n  at x" : "",
                                         .Labels = {LabelJSON{.Type = "GIVEN", .Text = "a", .Details = {}}},
                                         .SampleData = std::nullopt});
  }
  return record;
}

// Before it takes its first write, composes another text on the same
// thread, as a sink that writes a second file might.
class NestingSink : public RecordingSink {
 public:
  explicit NestingSink(std::function<base::Status()> nested) : nested_(std::move(nested)) {}
  base::Status Write(std::string_view bytes) override {
    if (nested_) {
      const auto nested = std::exchange(nested_, nullptr);
      if (auto status = nested(); !status) return status;
    }
    return RecordingSink::Write(bytes);
  }

 private:
  std::function<base::Status()> nested_;
};

std::string joined(const std::vector<std::string>& writes) {
  std::string all;
  for (const std::string& w : writes) all += w;
  return all;
}

// Twelve records of about a third of a mebibyte each, one class key twice,
// and both forms of their index: the rendered one, written in pieces, and
// the plain one, whose text is composed whole.
class ChunkedWrites : public ::testing::Test {
 protected:
  ChunkedWrites() {
    for (int i = 0; i < 12; ++i) records_.push_back(bigRecord("C" + std::to_string(i % 10), 1200));
    std::vector<const PerClassJSON*> record_refs;
    for (const PerClassJSON& r : records_) record_refs.push_back(&r);
    for (const PerClassJSON& r : records_) rendered_.push_back(RenderClass(r, texts_));
    std::vector<const RenderedClass*> rendered_refs;
    for (const RenderedClass& r : rendered_) rendered_refs.push_back(&r);
    plain = Aggregate(record_refs);
    index = AggregateRendered(rendered_refs);
  }

  // Expects write to fail with the stream's error at the first, second and
  // last of the writes it makes, making none after the failed one.
  static void expectEndsAtAFailedWrite(const std::function<base::Status(base::ByteSink&)>& write, size_t writes) {
    for (const size_t failing : {size_t{0}, size_t{1}, writes - 1}) {
      SCOPED_TRACE("failing write " + std::to_string(failing));
      auto sink = FailingSink::AtWrite(failing);
      const base::Status status = write(sink);
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().message(), "write out.json: no space left on device");
      EXPECT_EQ(sink.writes.size(), failing + 1);
    }
  }

  AggregateData plain;
  RenderedIndex index;

 private:
  std::vector<PerClassJSON> records_;
  TextArena texts_;
  std::vector<RenderedClass> rendered_;
};

TEST_F(ChunkedWrites, SeveralWritesMakeTheWholeTextAndAFailureEndsThem) {
  const PerClassJSON big = bigRecord("Big", 12000);
  const auto whole = [](const std::function<base::Status(base::ByteSink&)>& write) {
    base::StringSink sink;
    EXPECT_TRUE(write(sink).has_value());
    return sink.text();
  };
  std::string record_text;
  JSONTextWriter writer(record_text);
  AppendPerClassJSON(writer, big);
  record_text += '\n';

  struct Case {
    std::string name;
    std::function<base::Status(base::ByteSink&)> write;
    std::string whole;  // the text composed in one piece
  };
  const Case cases[] = {
      {"module script", [&](base::ByteSink& out) { return WriteJSONPFull(out, "m", index); },
       whole([&](base::ByteSink& out) { return WriteJSONPFull(out, "m", plain); })},
      {"combined script", [&](base::ByteSink& out) { return WriteCombinedJSONP(out, index); },
       whole([&](base::ByteSink& out) { return WriteCombinedJSONP(out, plain); })},
      {"per-class file", [&](base::ByteSink& out) { return WritePerClassJSON(out, big); }, record_text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingSink all;
    ASSERT_TRUE(c.write(all).has_value());
    ASSERT_GT(all.writes.size(), 2U);
    testing::ExpectSameText(joined(all.writes), c.whole);
    expectEndsAtAFailedWrite(c.write, all.writes.size());

    // Two texts composed at once on one thread keep their buffers apart.
    RecordingSink inner;
    NestingSink outer([&] { return c.write(inner); });
    ASSERT_TRUE(c.write(outer).has_value());
    testing::ExpectSameText(joined(outer.writes), c.whole);
    testing::ExpectSameText(joined(inner.writes), c.whole);
  }
}

// Written in the background, a script reaches its stream in the same writes,
// and a failed write still ends them with its error.
TEST_F(ChunkedWrites, InTheBackgroundTheStreamSeesTheSameWrites) {
  using Write = std::function<base::Status(base::ByteSink&, bool background)>;
  const std::pair<std::string, Write> writers[] = {
      {"module script",
       [&](base::ByteSink& out, bool background) { return WriteJSONPFull(out, "m", index, background); }},
      {"combined script",
       [&](base::ByteSink& out, bool background) { return WriteCombinedJSONP(out, index, background); }},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    RecordingSink in_order;
    ASSERT_TRUE(write(in_order, false).has_value());
    RecordingSink background;
    ASSERT_TRUE(write(background, true).has_value());
    testing::ExpectSameWrites(background.writes, in_order.writes);
    expectEndsAtAFailedWrite([&](base::ByteSink& out) { return write(out, true); }, in_order.writes.size());
  }
}

}  // namespace
}  // namespace ruv::report
