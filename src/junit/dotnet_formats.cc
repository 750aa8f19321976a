/*
 * Shared helpers that let the readers of three .NET result formats produce the same kind of
 * output. The root element's name picks a reader, which gathers a test into a DotnetTest.
 * MakeDotnetMethod then turns that into a method record, normalising the line ends of its text
 * blocks and dropping the blank ones. The rest parses what the formats write in their own ways:
 * type names, time spans and seconds. Apart from TextCapture, which holds one element's text
 * between Begin and Take, nothing here keeps state between calls.
 */
#include "junit/dotnet_formats.h"

#include <cctype>

#include "base/quote.h"
#include "base/text.h"
#include "junit/runner_texts.h"
#include "junit/xml_text_filter.h"

namespace ruv::junit {
namespace {

std::string_view trim(std::string_view s) { return base::TrimBytes(s, " \t\n\r"); }

// text trimmed, its line ends line feeds (TRX writes "&#xD;" before each).
std::string lines(std::string_view text) {
  text = trim(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped; a lone one stays in the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// Makes label a step showing a block of text: its first line as the text,
// the further lines as details.
void setStep(report::LabelJSON& label, std::string_view type, std::string_view text) {
  label.Type = type;
  label.Details.clear();
  size_t lf = text.find('\n');
  label.Text = text.substr(0, lf);
  // An empty line becomes an empty detail: "a\n\nb" gives the text "a" and the details "" and "b".
  // On the last turn lf is npos, so substr takes all that remains.
  while (lf != std::string_view::npos) {
    text.remove_prefix(lf + 1);
    lf = text.find('\n');
    label.Details.emplace_back(text.substr(0, lf));
  }
}

// Digits only, as many as there are: the value, or nothing for none.
std::optional<uint64_t> digits(std::string_view s) {
  // The limit of 12 digits keeps n below 10^12, so the loop cannot overflow it.
  if (s.empty() || s.size() > 12) return std::nullopt;
  uint64_t n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

std::unique_ptr<ElementReader> MakeDotnetReader(std::string_view root, JUnitSink& sink) {
  if (root == "TestRun") return MakeTrxReader(sink);
  if (root == "test-run") return MakeNUnitReader(sink);
  if (root == "assemblies") return MakeXUnitReader(sink);
  return nullptr;
}

void MakeDotnetMethod(const DotnetTest& test, report::MethodJSON& method) {
  method.MethodName = test.name;
  method.DisplayName = test.name;
  method.DurationMs = test.ms;
  // The optional parts are emptied first, so a method object used for an earlier test carries
  // nothing over.
  method.ExceptionText.clear();
  method.Labels.clear();
  method.SampleData.reset();
  switch (test.outcome) {
    case DotnetTest::Outcome::kPassed: method.Success = true; break;
    case DotnetTest::Outcome::kFailed: method.Success = false; break;
    // An unset Success is what marks a skipped test, as distinct from false for a failed one.
    case DotnetTest::Outcome::kSkipped: method.Success.reset(); break;
  }
  if (test.outcome == DotnetTest::Outcome::kFailed) {
    std::string& text = method.ExceptionText;
    // With no kind, type "T", message "m" and trace "at X", the text becomes "failure: T: m", then
    // "at X" on the next line.
    text = test.kind.empty() ? "failure" : test.kind;
    const std::string message = lines(test.message);
    // xUnit and NUnit begin the message of an exception that is not an
    // assertion's with its type already: "System.Exception : Test".
    const std::string_view type = trim(test.type);
    if (!type.empty() && !message.starts_with(type)) {
      text += ": ";
      text += type;
    }
    if (!message.empty()) {
      text += ": ";
      text += message;
    }
    const std::string trace = lines(test.trace);
    if (!trace.empty()) {
      text += '\n';
      text += trace;
    }
  }
  // The order of this table is the order of the steps in the method.
  const std::pair<std::string_view, const std::string*> steps[] = {
      {"SKIPPED", &test.skip}, {"WARNING", &test.warning}, {"STDOUT", &test.out}, {"STDERR", &test.err}};
  for (const auto& [type, text] : steps) {
    const std::string block = lines(*text);
    if (!block.empty()) setStep(method.Labels.emplace_back(), type, block);
  }
  if (!test.properties.empty()) {
    report::SampleData& data = method.SampleData.emplace();
    data.Columns = {"Name", "Value"};
    data.Rows.emplace();
    for (const auto& [name, value] : test.properties) data.Rows->push_back(std::vector<std::string>{name, value});
  }
}

// Both results are views into the argument, so its characters must outlive them. "Shop.Map<A.B,
// C>, Lib" gives "Shop" and "Map<A.B, C>": the dot and comma inside the brackets are passed over,
// and the comma at depth 0 ends the type.
std::pair<std::string_view, std::string_view> SplitDotnetType(std::string_view type) {
  type = trim(type);
  int depth = 0;
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < type.size(); ++i) {
    const char c = type[i];
    if (c == '(' || c == '[' || c == '<') ++depth;
    // A stray closing bracket leaves the depth at 0; a negative depth would hide every later dot
    // and comma up to the next opening bracket.
    if ((c == ')' || c == ']' || c == '>') && depth > 0) --depth;
    if (depth != 0) continue;
    // An assembly-qualified name (VS2010's TRX): the type ends at ", ".
    if (c == ',') {
      type = trim(type.substr(0, i));
      break;
    }
    if (c == '.') dot = i;
  }
  if (dot == std::string_view::npos || dot >= type.size()) return {std::string_view(), type};
  return {type.substr(0, dot), type.substr(dot + 1)};
}

std::optional<double> TimeSpanToMilliseconds(std::string_view span) {
  span = trim(span);
  uint64_t days = 0;
  const size_t colon = span.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Only a dot before the first colon separates days; a later one belongs to the fraction of the
  // seconds.
  if (const size_t dot = span.substr(0, colon).find('.'); dot != std::string_view::npos) {
    const auto d = digits(span.substr(0, dot));
    if (!d) return std::nullopt;
    days = *d;
    span.remove_prefix(dot + 1);
  }
  // The colons are searched for again because removing the days has shifted the positions.
  const size_t first = span.find(':');
  const size_t second = span.find(':', first + 1);
  if (first == std::string_view::npos || second == std::string_view::npos) return std::nullopt;
  const auto hours = digits(span.substr(0, first));
  const auto minutes = digits(span.substr(first + 1, second - first - 1));
  if (!hours || !minutes || *minutes > 59) return std::nullopt;
  const std::string_view rest = span.substr(second + 1);
  // The seconds and their fraction: a decimal number without a sign.
  if (rest.empty() || !std::isdigit(static_cast<unsigned char>(rest.front()))) return std::nullopt;
  const auto seconds = SecondsToMilliseconds(rest);
  if (!seconds || *seconds >= 60000) return std::nullopt;
  // For "1.02:03:04.5" this is ((1 * 24 + 2) * 60 + 3) * 60000 + 4500 = 93784500.
  return static_cast<double>(((days * 24 + *hours) * 60 + *minutes) * 60000) + *seconds;
}

std::optional<double> DotnetSecondsToMilliseconds(std::string_view seconds) {
  const size_t comma = seconds.find(',');
  // A comma counts as the decimal point only when it is the sole separator; "1,234.5" and "1,2,3"
  // are passed on unchanged.
  if (comma == std::string_view::npos || seconds.find(',', comma + 1) != std::string_view::npos ||
      seconds.find('.') != std::string_view::npos) {
    return SecondsToMilliseconds(seconds);
  }
  std::string point(seconds);
  point[comma] = '.';
  return SecondsToMilliseconds(point);
}

// The reference is to the capture's own buffer, which the next Begin clears, so the text must be
// used or moved out before then.
std::string& TextCapture::Take(bool rewrote) {
  on_ = false;
  if (rewrote) UnescapeXmlText(text_);
  return text_;
}

std::string BadTimeReason(std::string_view value, std::string_view attribute, std::string_view element,
                          std::string_view wanted) {
  return "the " + std::string(attribute) + " " + base::Quote(value) + " of <" + std::string(element) + "> is not " +
         std::string(wanted);
}

}  // namespace ruv::junit
