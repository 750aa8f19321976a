// The history file reader on arbitrary bytes. The outcome must not depend on
// how the stream cuts the input into reads; the reader for the written
// layout, where it takes a text, must read what the general reader reads;
// a history read must come through a round trip unchanged: written, read
// back and written again, it gives the same history and the same bytes.
// Errors are one line of text whatever the input holds. A history read is
// then analysed against a run made from its own methods, and the history
// that analysis keeps must read back as well.
#include "history/history.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/stream.h"
#include "check.h"
#include "reference/history.h"

namespace {

using ruv::base::Result;
using ruv::base::StringSink;
using ruv::base::StringSource;
using ruv::report::ClassPast;
using ruv::report::CurrentClass;
using ruv::report::History;
using ruv::report::MethodPast;

std::string number(double d) {
  if (std::isnan(d)) return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", d);
  return buf;
}

std::string method(const MethodPast& m) {
  std::string out = ruv::fuzz::Shown(m.name) + " " + std::to_string(m.nth) + " ";
  out += m.steady == 0 ? std::string("-")
                       : std::string(1, m.steady) + std::to_string(m.from) + ".." + std::to_string(m.to);
  out += " " + ruv::fuzz::Shown(m.outcomes()) + " [";
  for (double d : m.durations()) out += number(d) + " ";
  out += "]";
  if (m.since()) out += " since " + ruv::fuzz::Shown(m.since()->first) + " " + ruv::fuzz::Shown(m.since()->second);
  return out;
}

// Everything a history holds, NaN durations included, as text. With
// sorted, each class's methods in sorted order: writing puts the steady
// ones first.
std::string dump(const History& h, bool sorted) {
  std::string out;
  for (const auto& run : h.runs) {
    out += "run " + ruv::fuzz::Shown(run.time) + " " + ruv::fuzz::Shown(run.label) + " " + std::to_string(run.digest) +
           " " + std::to_string(run.counts.passed) + " " + std::to_string(run.counts.failed) + " " +
           std::to_string(run.counts.skipped);
    for (const auto& [name, counts] : run.modules) {
      out += " " + ruv::fuzz::Shown(name) + "=" + std::to_string(counts.passed) + "," + std::to_string(counts.failed) +
             "," + std::to_string(counts.skipped);
    }
    out += "\n";
  }
  for (const ClassPast& c : h.classes) {
    out += "class " + ruv::fuzz::Shown(c.module) + " " + ruv::fuzz::Shown(c.class_key) + "\n";
    std::vector<std::string> methods;
    for (const MethodPast& m : c.methods) methods.push_back(method(m));
    if (sorted) std::sort(methods.begin(), methods.end());
    for (const std::string& m : methods) out += "  " + m + "\n";
  }
  return out;
}

std::string outcome(const Result<History>& h) { return h ? dump(*h, false) : "error: " + h.error().message(); }

// One line of text: no line feed or other control character, valid UTF-8.
bool oneLine(const std::string& message) {
  return ruv::fuzz::IsValidUtf8(message) && std::none_of(message.begin(), message.end(), [](char c) {
           return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
         });
}

// Whether the fast reader must take text as WriteHistory wrote it: the
// class lines hold no escape (the runs are read by the general reader).
bool fastTakes(const std::string& text) {
  const size_t classes = text.find("\n], \"classes\": [");
  return classes != std::string::npos && text.find('\\', classes) == std::string::npos;
}

// The fast reader on text agrees with the general one, and with itself in pieces.
void readersAgree(std::string_view text, const Result<History>& general, bool must_take) {
  StringSource whole(text);
  const auto fast = ruv::report::ReadWrittenHistory(whole);
  ruv::fuzz::TrickleSource trickle(text);
  const auto fast_trickled = ruv::report::ReadWrittenHistory(trickle);
  FUZZ_CHECK(fast.has_value() == fast_trickled.has_value());
  if (must_take) FUZZ_CHECK(fast.has_value());
  if (!fast) return;
  // A string never fails: a fast reading is a history.
  FUZZ_CHECK_EQ(outcome(*fast), outcome(general));
  FUZZ_CHECK_EQ(outcome(*fast_trickled), outcome(general));
}

Result<History> read(std::string_view text) {
  StringSource in(text);
  return ruv::report::ReadHistory(in);
}

// The run to analyse: each class of h with its methods, outcomes and
// durations picked by the input's bytes, by module, then class key.
std::vector<CurrentClass> runOf(const History& h, std::string_view input) {
  std::vector<CurrentClass> classes;
  size_t at = 0;
  const auto next = [&] { return input.empty() ? 0 : static_cast<unsigned char>(input[at++ % input.size()]); };
  for (const ClassPast& c : h.classes) {
    CurrentClass& current = classes.emplace_back();
    current.module = std::string(c.module);
    current.class_key = std::string(c.class_key);
    for (const MethodPast& m : c.methods) {
      const unsigned pick = next();
      if (pick % 7 == 0) continue;  // absent from this run
      ruv::report::CurrentMethod& cm = current.methods.emplace_back();
      cm.name = m.name;
      cm.outcome = "PFS"[pick % 3];
      cm.flaky_step = pick % 11 == 0;
      if (pick % 5 != 0) cm.duration_ms = static_cast<double>(next()) * 4;
    }
  }
  std::stable_sort(classes.begin(), classes.end(), [](const CurrentClass& a, const CurrentClass& b) {
    return a.module != b.module ? a.module < b.module : a.class_key < b.class_key;
  });
  return classes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  StringSource whole(input);
  const Result<History> general = ruv::report::DecodeHistory(whole);
  ruv::fuzz::TrickleSource trickle(input);
  const Result<History> general_trickled = ruv::report::DecodeHistory(trickle);
  FUZZ_CHECK_EQ(outcome(general_trickled), outcome(general));
  // ReadHistory gives the fast reader's history where it takes the text,
  // the general one's outcome where not: the same either way.
  FUZZ_CHECK_EQ(outcome(read(input)), outcome(general));
  ruv::fuzz::TrickleSource pieces(input);
  FUZZ_CHECK_EQ(outcome(ruv::report::ReadHistory(pieces)), outcome(general));
  readersAgree(input, general, false);
  if (input.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    FUZZ_CHECK_EQ(general.error().message(), input.empty() ? "the file is empty" : "the file holds only white space");
  }
  if (!general) {
    FUZZ_CHECK(oneLine(general.error().message()));
    return 0;
  }
  // The document is the whole file: text after it is refused where it stands.
  const std::string extended = std::string(input) + "{}";
  FUZZ_CHECK_EQ(outcome(read(extended)),
                "error: bad history: text after the document at offset " + std::to_string(input.size()));

  const std::string text = ruv::report::HistoryText(*general);
  FUZZ_CHECK(text.ends_with("\n]}\n"));
  FUZZ_CHECK(ruv::fuzz::IsValidUtf8(text));
  const Result<History> again = read(text);
  if (!again) FUZZ_CHECK_EQ("", again.error().message());
  FUZZ_CHECK_EQ(dump(*again, true), dump(*general, true));
  FUZZ_CHECK_EQ(ruv::report::HistoryText(*again), text);
  StringSource text_source(text);
  readersAgree(text, ruv::report::DecodeHistory(text_source), fastTakes(text));

  // The analysis of a run made of the history's own methods, and the
  // history it keeps, which the next run reads.
  const std::vector<CurrentClass> classes = runOf(*general, input);
  const size_t max_runs = 1 + size % 5;
  const ruv::report::HistoryAnalysis a = ruv::report::AnalyseRun(
      *general, classes, ruv::report::MakeRun(classes, "2026-01-01T00:00:00Z", "fuzz"), max_runs);
  FUZZ_CHECK(a.next.runs.size() <= max_runs);
  StringSink jsonp;
  FUZZ_CHECK(ruv::report::WriteHistoryJSONP(jsonp, a).has_value());
  FUZZ_CHECK(ruv::fuzz::IsSafeJsonText(jsonp.text()));
  const std::string next = ruv::report::HistoryText(a.next);
  const Result<History> next_read = read(next);
  if (!next_read) FUZZ_CHECK_EQ("", next_read.error().message());
  FUZZ_CHECK_EQ(ruv::report::HistoryText(*next_read), next);
  StringSource next_source(next);
  readersAgree(next, ruv::report::DecodeHistory(next_source), fastTakes(next));
  // The summary's analysis, which keeps nothing, finds the same marks.
  const ruv::report::HistoryAnalysis unkept =
      ruv::report::AnalyseRun(*general, classes, ruv::report::HistoryRun{}, max_runs, /*keep_next=*/false);
  FUZZ_CHECK(unkept.methods.size() == a.methods.size());
  for (size_t i = 0; i < a.methods.size(); ++i) {
    FUZZ_CHECK(unkept.methods[i].marks == a.methods[i].marks);
    FUZZ_CHECK_EQ(unkept.methods[i].outcomes, a.methods[i].outcomes);
  }
  return 0;
}
