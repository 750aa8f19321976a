// The data-script writers on records built from arbitrary bytes. The first
// line holds the module names, split at tabs; each further line adds to the
// records by its first byte, its fields split at tabs:
//   C package class display   a new record
//   O + or -                  the record's outcome
//   X text                    the record's error text
//   T number                  the record's duration (any double: from_chars)
//   S name value              a set-up value
//   E                         an empty methods list
//   M name display +|- text ms  a new method, with an outcome, failure text
//                             and duration
//   L type text details...    a step of the method
//   D columns...              the method's sample data headings
//   R cells...                a row of sample data ("N": a null row)
// Every script is one call: it begins with the callback's name, ends with
// ");\n" and carries JSON text that is valid and safe inside a page. The
// index is written alike whether it holds copies of the records or the
// records rendered beforehand, the way the report command holds them.
#include "report/data_scripts.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "base/stream.h"
#include "check.h"
#include "json/json_reader.h"
#include "reference/data_scripts.h"
#include "report/aggregate.h"

namespace {

using ruv::report::MethodJSON;
using ruv::report::PerClassJSON;

std::vector<std::string> fields(std::string_view line) {
  std::vector<std::string> out;
  for (;;) {
    const size_t tab = line.find('\t');
    out.emplace_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return out;
    line.remove_prefix(tab + 1);
  }
}

std::string field(const std::vector<std::string>& f, size_t i) { return i < f.size() ? f[i] : ""; }

// Any double the text begins with, negative, infinite or NaN included: the
// writer must leave out what is not a duration.
std::optional<double> duration(std::string_view text) {
  double value;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) return std::nullopt;
  return value;
}

std::optional<bool> outcome(std::string_view mark) {
  if (mark == "+") return true;
  if (mark == "-") return false;
  return std::nullopt;
}

class RecordBuilder {
 public:
  void apply(std::string_view line) {
    if (line.empty()) return;
    const char op = line.front();
    const std::vector<std::string> f = fields(line.substr(1));
    if (op == 'C') {
      PerClassJSON& r = records_.emplace_back();
      r.PackageName = field(f, 0);
      r.ClassName = field(f, 1);
      r.DisplayName = field(f, 2);
      return;
    }
    PerClassJSON& r = record();
    switch (op) {
      case 'O': r.Success = outcome(field(f, 0)); break;
      case 'X': r.ExceptionText = field(f, 0); break;
      case 'T': r.DurationMs = duration(field(f, 0)); break;
      case 'S': r.SetupData[field(f, 0)] = field(f, 1); break;
      case 'E': r.Methods.emplace(); break;
      case 'M': {
        if (!r.Methods) r.Methods.emplace();
        MethodJSON& m = r.Methods->emplace_back();
        m.MethodName = field(f, 0);
        m.DisplayName = field(f, 1);
        m.Success = outcome(field(f, 2));
        m.ExceptionText = field(f, 3);
        m.DurationMs = duration(field(f, 4));
        break;
      }
      case 'L': {
        ruv::report::LabelJSON label{field(f, 0), field(f, 1), {}};
        if (f.size() > 2) label.Details.assign(f.begin() + 2, f.end());
        method().Labels.push_back(std::move(label));
        break;
      }
      case 'D': method().SampleData.emplace().Columns = f; break;
      case 'R': {
        auto& data = method().SampleData ? *method().SampleData : method().SampleData.emplace();
        if (!data.Rows) data.Rows.emplace();
        if (f.size() == 1 && f[0] == "N") {
          data.Rows->emplace_back();
        } else {
          data.Rows->emplace_back(f);
        }
        break;
      }
      default: break;
    }
  }

  const std::vector<PerClassJSON>& records() const { return records_; }

 private:
  PerClassJSON& record() {
    if (records_.empty()) records_.emplace_back();
    return records_.back();
  }
  MethodJSON& method() {
    PerClassJSON& r = record();
    if (!r.Methods) r.Methods.emplace();
    if (r.Methods->empty()) r.Methods->emplace_back();
    return r.Methods->back();
  }

  std::vector<PerClassJSON> records_;
};

// The JSON text of a script that begins with head, holds one JSON value and
// ends the call.
std::string_view jsonOf(std::string_view script, std::string_view head) {
  FUZZ_CHECK(script.starts_with(head));
  FUZZ_CHECK(script.ends_with(");\n"));
  return script.substr(head.size(), script.size() - head.size() - 3);
}

void checkJson(std::string_view json) {
  FUZZ_CHECK(json.starts_with('{') && json.ends_with('}'));
  FUZZ_CHECK(ruv::fuzz::IsSafeJsonText(json));
  ruv::base::StringSource source(json);
  ruv::report::JSONReader reader(source);
  if (!reader.SkipValue()) FUZZ_CHECK_EQ(reader.error().message(), "");
}

void checkIndex(const ruv::report::AggregateData& index) {
  size_t classes = 0;
  for (size_t i = 0; i < index.Packages.size(); ++i) {
    if (i > 0) FUZZ_CHECK(index.Packages[i - 1] < index.Packages[i]);
    const auto it = index.IndexData.find(index.Packages[i]);
    FUZZ_CHECK(it != index.IndexData.end());
    const ruv::report::PackageIndex& package = it->second;
    FUZZ_CHECK(!package.Classes.empty());
    ruv::report::MethodCounts sum;
    for (const ruv::report::ClassIndex& c : package.Classes) {
      const auto record = index.ClassData.find(ruv::report::ClassKey(package.Package, c.Name));
      FUZZ_CHECK(record != index.ClassData.end());
      const size_t methods = record->second.Methods ? record->second.Methods->size() : 0;
      FUZZ_CHECK(c.Counts.passed + c.Counts.failed + c.Counts.skipped == static_cast<int64_t>(methods));
      sum += c.Counts;
    }
    FUZZ_CHECK(package.Counts == sum);
    classes += package.Classes.size();
  }
  FUZZ_CHECK(index.IndexData.size() == index.Packages.size());
  FUZZ_CHECK(index.ClassData.size() == classes);
}

template <typename Write>
std::string script(Write write) {
  ruv::base::StringSink sink;
  FUZZ_CHECK(write(sink).has_value());
  return sink.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t lf = input.find('\n');
  const std::vector<std::string> names = fields(input.substr(0, lf));
  input.remove_prefix(lf == std::string_view::npos ? input.size() : lf + 1);
  RecordBuilder builder;
  while (!input.empty()) {
    const size_t end = input.find('\n');
    builder.apply(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  const std::vector<PerClassJSON>& records = builder.records();

  std::vector<const PerClassJSON*> record_ptrs;
  ruv::report::TextArena texts;
  std::vector<ruv::report::RenderedClass> rendered;
  for (const PerClassJSON& r : records) {
    record_ptrs.push_back(&r);
    rendered.push_back(ruv::report::RenderClass(r, texts));
  }
  std::vector<const ruv::report::RenderedClass*> rendered_ptrs;
  for (const auto& r : rendered) rendered_ptrs.push_back(&r);
  const ruv::report::AggregateData index = ruv::report::Aggregate(record_ptrs);
  const ruv::report::RenderedIndex rendered_index = ruv::report::AggregateRendered(rendered_ptrs);
  checkIndex(index);
  FUZZ_CHECK(rendered_index.Packages == index.Packages && rendered_index.IndexData == index.IndexData);

  const std::string modules = script([&](auto& s) { return ruv::report::WriteModulesJSONP(s, names); });
  FUZZ_CHECK(modules.starts_with("ruvModulesList([") && modules.ends_with("]);\n"));
  FUZZ_CHECK(ruv::fuzz::IsValidUtf8(modules));

  const std::string combined = script([&](auto& s) { return ruv::report::WriteCombinedJSONP(s, index); });
  checkJson(jsonOf(combined, "ruvCallback("));
  FUZZ_CHECK_EQ(script([&](auto& s) { return ruv::report::WriteCombinedJSONP(s, rendered_index); }), combined);

  const std::string& name = names.front();
  const std::string head = "ruvAddModule(" + ruv::base::Quote(name) + ", ";
  const std::string module = script([&](auto& s) { return ruv::report::WriteJSONPFull(s, name, index); });
  FUZZ_CHECK_EQ(jsonOf(module, head), jsonOf(combined, "ruvCallback("));
  FUZZ_CHECK_EQ(script([&](auto& s) { return ruv::report::WriteJSONPFull(s, name, rendered_index); }), module);
  return 0;
}
