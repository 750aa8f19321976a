// Texts that reach their stream in several writes: the data scripts of a
// rendered index and the per-class JSON file. However the text is cut, the
// writes together are the text composed whole, and a failed write ends the
// writing with that write's error.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "reference/data_scripts.h"
#include "report/aggregate.h"
#include "report/data_scripts.h"
#include "report/json_text.h"
#include "report/per_class_json.h"

namespace ruv::report {
namespace {

// Takes every write until the failing one (counted from 0), which fails.
class FailingSink : public base::ByteSink {
 public:
  explicit FailingSink(size_t failing = SIZE_MAX) : failing_(failing) {}
  base::Status Write(std::string_view bytes) override {
    if (writes.size() == failing_) {
      writes.emplace_back("failed");
      return base::Fail("no space left on device");
    }
    writes.emplace_back(bytes);
    return {};
  }
  std::vector<std::string> writes;

 private:
  size_t failing_;
};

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
class NestingSink : public FailingSink {
 public:
  explicit NestingSink(std::function<base::Status()> nested) : nested_(std::move(nested)) {}
  base::Status Write(std::string_view bytes) override {
    if (nested_) {
      const auto nested = std::exchange(nested_, nullptr);
      if (auto status = nested(); !status) return status;
    }
    return FailingSink::Write(bytes);
  }

 private:
  std::function<base::Status()> nested_;
};

std::string joined(const std::vector<std::string>& writes) {
  std::string all;
  for (const std::string& w : writes) all += w;
  return all;
}

struct Writer {
  std::string name;
  std::function<base::Status(base::ByteSink&)> write;
  std::string whole;  // the text composed in one piece
};

TEST(ChunkedWrites, SeveralWritesMakeTheWholeTextAndAFailureEndsThem) {
  // Records of about a third of a mebibyte, one class key twice.
  std::vector<PerClassJSON> records;
  for (int i = 0; i < 12; ++i) records.push_back(bigRecord("C" + std::to_string(i % 10), 1200));
  const PerClassJSON big = bigRecord("Big", 12000);
  std::vector<const PerClassJSON*> record_refs;
  for (const PerClassJSON& r : records) record_refs.push_back(&r);
  TextArena texts;
  std::vector<RenderedClass> rendered;
  for (const PerClassJSON& r : records) rendered.push_back(RenderClass(r, texts));
  std::vector<const RenderedClass*> rendered_refs;
  for (const RenderedClass& r : rendered) rendered_refs.push_back(&r);
  const AggregateData plain = Aggregate(record_refs);
  const RenderedIndex index = AggregateRendered(rendered_refs);

  const auto whole = [](const std::function<base::Status(base::ByteSink&)>& write) {
    base::StringSink sink;
    EXPECT_TRUE(write(sink).has_value());
    return sink.text();
  };
  std::string record_text;
  JSONTextWriter writer(record_text);
  AppendPerClassJSON(writer, big);
  record_text += '\n';

  const Writer writers[] = {
      {"module script", [&](base::ByteSink& out) { return WriteJSONPFull(out, "m", index); },
       whole([&](base::ByteSink& out) { return WriteJSONPFull(out, "m", plain); })},
      {"combined script", [&](base::ByteSink& out) { return WriteCombinedJSONP(out, index); },
       whole([&](base::ByteSink& out) { return WriteCombinedJSONP(out, plain); })},
      {"per-class file", [&](base::ByteSink& out) { return WritePerClassJSON(out, big); }, record_text},
  };
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    FailingSink all;
    ASSERT_TRUE(w.write(all).has_value());
    ASSERT_GT(all.writes.size(), 2U);
    EXPECT_TRUE(joined(all.writes) == w.whole);

    // Two texts composed at once on one thread keep their buffers apart.
    FailingSink inner;
    NestingSink outer([&] { return w.write(inner); });
    ASSERT_TRUE(w.write(outer).has_value());
    EXPECT_TRUE(joined(outer.writes) == w.whole);
    EXPECT_TRUE(joined(inner.writes) == w.whole);

    for (size_t failing : {size_t{0}, size_t{1}, all.writes.size() - 1}) {
      SCOPED_TRACE("failing write " + std::to_string(failing));
      FailingSink sink(failing);
      const base::Status status = w.write(sink);
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().message(), "no space left on device");
      EXPECT_EQ(sink.writes.size(), failing + 1);
    }
  }
}

// Written in the background, a script reaches its stream in the same writes,
// and a failed write still ends them with its error.
TEST(ChunkedWrites, InTheBackgroundTheStreamSeesTheSameWrites) {
  std::vector<PerClassJSON> records;
  for (int i = 0; i < 12; ++i) records.push_back(bigRecord("C" + std::to_string(i), 1200));
  TextArena texts;
  std::vector<RenderedClass> rendered;
  for (const PerClassJSON& r : records) rendered.push_back(RenderClass(r, texts));
  std::vector<const RenderedClass*> rendered_refs;
  for (const RenderedClass& r : rendered) rendered_refs.push_back(&r);
  const RenderedIndex index = AggregateRendered(rendered_refs);

  using Write = std::function<base::Status(base::ByteSink&, bool background)>;
  const std::pair<std::string, Write> writers[] = {
      {"module script",
       [&](base::ByteSink& out, bool background) { return WriteJSONPFull(out, "m", index, background); }},
      {"combined script",
       [&](base::ByteSink& out, bool background) { return WriteCombinedJSONP(out, index, background); }},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    FailingSink in_order;
    ASSERT_TRUE(write(in_order, false).has_value());
    FailingSink background;
    ASSERT_TRUE(write(background, true).has_value());
    EXPECT_TRUE(background.writes == in_order.writes);
    for (size_t failing : {size_t{0}, size_t{1}, in_order.writes.size() - 1}) {
      SCOPED_TRACE("failing write " + std::to_string(failing));
      FailingSink sink(failing);
      const base::Status status = write(sink, true);
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().message(), "no space left on device");
      EXPECT_EQ(sink.writes.size(), failing + 1);
    }
  }
}

}  // namespace
}  // namespace ruv::report
