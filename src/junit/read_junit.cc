#include "junit/read_junit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <libxml/SAX2.h>
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include "base/quote.h"
#include "base/text.h"
#include "junit/dotnet_formats.h"
#include "junit/runner_texts.h"
#include "junit/xml_text_filter.h"
#include "record/failure_line.h"

namespace ruv::junit {
namespace {

// Bytes handed to the parser at a time.
constexpr size_t kChunkBytes = 256 * 1024;
// A text at least this long is moved rather than copied where it can be,
// and its memory freed once its test case is handed over.
constexpr size_t kLargeText = 1 << 20;
// A long text gathers in pieces of this capacity: more than the C
// library's allocator ever takes from its heap, so that each piece is
// mapped apart and handed back the moment it is freed.
constexpr size_t kTextPiece = 64 << 20;
// The parser looks at the first four bytes to tell the encoding.
constexpr size_t kSniffBytes = 4;
// How much of a file's start is looked at to say what stands before its
// first element, when the file is no XML document from its first byte.
constexpr size_t kHeadBytes = 64 * 1024;
// Network access refused; no option that loads a DTD, checks against one,
// adds its default attributes or replaces entities. XML_PARSE_HUGE lifts
// libxml2's 10 MB limit on one text, attribute or CDATA section, which test
// output in CDATA exceeds at times; such a text ends up in one method
// anyway. The entity expansion limits it lifts as well do not matter here:
// entity declarations are refused.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_HUGE;

// kFlaky is a failed attempt of a test that passed on a rerun, kRerun one of
// a test that failed every time; kTrace is their stack trace (Surefire) and
// kAttemptOutput their output, which is not kept.
enum class Kind {
  kSuite,
  kCase,
  kFailure,
  kSkipped,
  kFlaky,
  kRerun,
  kTrace,
  kAttemptOutput,
  kOut,
  kErr,
  kProperties,
  kProperty,
  kOther
};

// The name of the suite's method that takes the suite's own failures.
constexpr std::string_view kSuiteMethod = "(suite)";
// The method of a module pytest could not collect (or skipped whole).
constexpr std::string_view kCollectionMethod = "(collection)";
// Finished test cases held back for further attempts or parts of their test
// (see HeldCase) are handed over once they hold about this many bytes of
// text, so that a hostile suite costs no more memory than this.
constexpr size_t kMostHeldBytes = 16 << 20;

// How a runner writes the test cases of its suites, as far as one test may
// come as several test cases of the same class and name.
enum class CaseShape {
  kPlain,
  // Ginkgo runs a failed test again with -flakeAttempts and writes each
  // attempt as a test case right after the one before: its suite has
  // neither timestamp nor host, every classname is the suite's name.
  kGinkgo,
  // testthat writes one test case per expectation of a test, one after the
  // other: its suite has a timestamp and a host, and it makes the classname
  // of the suite's name, and the name of the test's description, by
  // turning every run of characters other than ASCII letters and digits
  // into "_".
  kTestthat,
};

std::string_view view(const xmlChar* s) { return s == nullptr ? std::string_view() : reinterpret_cast<const char*>(s); }

// Whether the parser's name s is name. Every attribute of every element is
// compared so, most of them unlike at their first byte: this stops there,
// where measuring s first would read it whole.
bool isName(const xmlChar* s, std::string_view name) {
  for (const char c : name) {
    if (*s != static_cast<xmlChar>(c)) return false;
    ++s;
  }
  return *s == 0;
}

// s without XML's white space at either end.
std::string_view trim(std::string_view s) { return base::TrimBytes(s, " \t\n\r"); }

// What stands before the first element of a file that is no XML document
// from its first byte, as the message says it; empty where no element
// starts in head, the file's first bytes. subunit2junitxml writes the
// packets of its input that are not test results (the tests' output) to
// its standard output, before the XML, unless told to write the XML to a
// file; a subunit v2 packet starts with the byte 0xB3.
std::string beforeFirstElement(std::string_view head) {
  size_t at = 0;
  for (;; ++at) {
    at = head.find('<', at);
    if (at == std::string_view::npos || at + 1 >= head.size()) return {};
    const unsigned char next = static_cast<unsigned char>(head[at + 1]);
    if (std::isalpha(next) || next == '_' || next == '?' || next == '!') break;
  }
  if (at == 0) return {};
  const std::string_view before = head.substr(0, at);
  const bool text = std::none_of(before.begin(), before.end(), [](char c) {
    const unsigned char b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
  });
  std::string what = std::to_string(at) + (at == 1 ? " byte" : " bytes") + (text ? " of text" : " that are not text") +
                     " before the first element";
  if (static_cast<unsigned char>(head[0]) == 0xB3) {
    what += " (subunit packets, which subunit2junitxml writes there unless given -o FILE or --no-passthrough)";
  }
  return what;
}

bool holdsSpace(std::string_view s) { return trim(s).find_first_of(" \t\n\r") != std::string_view::npos; }

// Appends the message, a line feed and the trimmed text to out, or either
// alone when the other is empty.
void appendMessage(std::string& out, std::string_view message, std::string_view text) {
  text = trim(text);
  out += message;
  if (!message.empty() && !text.empty()) out += '\n';
  out += text;
}

// Appends what a failure says first: its kind, then its type and message
// where given, as "error: TypeName: message". A type that only repeats the
// kind (.NET loggers write type="failure") is left out, and the message's
// line ends are line feeds, as in the rest of the text.
void appendHeading(std::string& out, std::string_view kind, std::string_view type, std::string_view message) {
  type = trim(type);
  message = trim(message);
  out += kind;
  if (!type.empty() && type != kind) {
    out += ": ";
    out += type;
  }
  if (message.empty()) return;
  out += ": ";
  for (size_t cr = message.find("\r\n"); cr != std::string_view::npos; cr = message.find("\r\n")) {
    out.append(message.substr(0, cr));
    message.remove_prefix(cr + 1);
  }
  // CppUTest writes the line ends of its messages so.
  constexpr std::string_view kNewline = "{newline}";
  const size_t from = out.size();
  out += message;
  for (size_t at = out.find(kNewline, from); at != std::string::npos; at = out.find(kNewline, at + 1)) {
    out.replace(at, kNewline.size(), "\n");
  }
}

// Whether a test case's status is one of behave's outcomes of a scenario
// (googletest and CTest write "run", "notrun" or "disabled").
bool statusOfBehave(std::string_view status) {
  return status == "passed" || status == "failed" || status == "skipped" || status == "untested" ||
         status == "undefined";
}

// Whether a test case's status attribute says it did not run (CTest,
// among others), in any case.
bool statusSaysNotRun(std::string_view status) {
  auto is = [&](std::string_view word) {
    return status.size() == word.size() && std::equal(status.begin(), status.end(), word.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == b;
           });
  };
  return is("disabled") || is("notrun") || is("skipped");
}

// Puts what kind of skip it was before its reason: "todo", "todo: REASON".
void markReason(std::string& reason, std::string_view kind) {
  reason.insert(0, reason.empty() ? std::string(kind) : std::string(kind) + ": ");
}

// Whether a failure's text is how eslint-formatter-junit writes a warning,
// which it writes as a failure as it does an error: "line 3, col 7,
// Warning - MESSAGE (RULE)". The severity is only in the text.
bool eslintWarning(std::string_view text) {
  text = trim(text);
  auto number = [&text](std::string_view before) {
    if (!text.starts_with(before)) return false;
    text.remove_prefix(before.size());
    const size_t digits = text.find_first_not_of("0123456789");
    if (digits == 0 || digits == std::string_view::npos) return false;
    text.remove_prefix(digits);
    return true;
  };
  return number("line ") && number(", col ") && text.starts_with(", Warning - ");
}

// Whether an error is how TestNG's JUnit reports write a skipped test: the
// exception that skipped it, or the reason of a test whose dependency did
// not pass. TestNG counts both as skipped.
bool testngSkip(std::string_view type, std::string_view message) {
  type = trim(type);
  if (type.starts_with("org.testng.") && type.ends_with("SkipException")) return true;
  return type == "java.lang.Throwable" && trim(message).ends_with(" depends on not successfully finished methods");
}

// The reason in a comment of Qt Test's on a skipped test case,
// ' message="payment gateway offline" type="skip" ', with the entities Qt
// writes in it replaced; nothing for other comments.
std::optional<std::string> qtSkipReason(std::string_view comment) {
  comment = trim(comment);
  constexpr std::string_view kStart = "message=\"";
  constexpr std::string_view kEnd = "\" type=\"skip\"";
  if (!comment.starts_with(kStart) || !comment.ends_with(kEnd) || comment.size() < kStart.size() + kEnd.size()) {
    return std::nullopt;
  }
  std::string_view raw = comment.substr(kStart.size(), comment.size() - kStart.size() - kEnd.size());
  constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string reason;
  while (!raw.empty()) {
    bool replaced = false;
    if (raw.front() == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (raw.starts_with(entity)) {
          reason.push_back(c);
          raw.remove_prefix(entity.size());
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) {
      reason.push_back(raw.front());
      raw.remove_prefix(1);
    }
  }
  return reason;
}

// Makes label a step showing a block of text: its first line as the text,
// the further lines as details.
void setTextLabel(report::LabelJSON& label, std::string_view type, std::string_view text) {
  label.Type = type;
  size_t lf = text.find('\n');
  label.Text = text.substr(0, lf);
  size_t count = 0;
  while (lf != std::string_view::npos) {
    text.remove_prefix(lf + 1);
    lf = text.find('\n');
    if (count == label.Details.size()) label.Details.emplace_back();
    label.Details[count++] = text.substr(0, lf);
  }
  label.Details.resize(count);
}

// Makes label the step SKIPPED of a skip reason. A reason whose first line
// is only framing (Go's "=== RUN   TestX", Ginkgo's "shapes_test.go:57")
// shows its informative line instead, with every line of the reason, the
// first among them, as the details.
void setSkipLabel(report::LabelJSON& label, std::string_view reason) {
  setTextLabel(label, "SKIPPED", reason);
  if (!report::FirstInformativeLine(label.Text).empty()) return;
  const std::string_view line = report::FirstInformativeLine(reason);
  if (line.empty()) return;
  label.Text = line;
  size_t count = 0;
  for (;;) {
    const size_t lf = reason.find('\n');
    if (count == label.Details.size()) label.Details.emplace_back();
    label.Details[count++] = reason.substr(0, lf);
    if (lf == std::string_view::npos) break;
    reason.remove_prefix(lf + 1);
  }
  label.Details.resize(count);
}

// The line of a failed attempt in the step FLAKY: "flaky " and its heading
// ("failure: TYPE: message"), and where the heading says no more than the
// outcome ("failure: Failed"), the informative line of the attempt's text
// after it, which says what failed.
std::string attemptLine(std::string_view heading, std::string_view text) {
  std::string line = "flaky ";
  line += heading;
  if (!report::FirstInformativeLine(heading).empty()) return line;
  if (const std::string_view said = report::FirstInformativeLine(text); !said.empty()) {
    line += ": ";
    line += said;
  }
  return line;
}

// The reason kyua gives for a skipped test, in the report it writes as the
// test case's standard error and nowhere else: the paragraph under its
// heading "Skipped result details" and a rule of dashes, which opens the
// report; nothing where the text starts otherwise.
std::optional<std::string_view> kyuaSkipReason(std::string_view err) {
  constexpr std::string_view kHeading = "Skipped result details\n";
  if (!err.starts_with(kHeading)) return std::nullopt;
  err.remove_prefix(kHeading.size());
  const size_t rule = kHeading.size() - 1;
  if (err.size() < rule + 2 || err.substr(0, rule).find_first_not_of('-') != std::string_view::npos ||
      err.substr(rule, 2) != "\n\n") {
    return std::nullopt;
  }
  err.remove_prefix(rule + 2);
  const std::string_view reason = trim(err.substr(0, err.find("\n\n")));
  if (reason.empty()) return std::nullopt;
  return reason;
}

// The encoding an XML declaration at the start of head names, or nothing
// where there is none; head holds the whole declaration where it has one.
std::optional<std::string_view> declaredEncoding(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  if (!head.starts_with("<?xml")) return std::nullopt;
  head = head.substr(0, head.find("?>"));
  size_t at = head.find("encoding");
  if (at == std::string_view::npos) return std::nullopt;
  at = head.find_first_of("\"'", at);
  if (at == std::string_view::npos) return std::nullopt;
  const size_t end = head.find(head[at], at + 1);
  if (end == std::string_view::npos) return std::nullopt;
  // Other names are malformed, which the parser says itself.
  const std::string_view name = head.substr(at + 1, end - at - 1);
  if (name.empty() || !std::isalpha(static_cast<unsigned char>(name[0])) ||
      name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") !=
          std::string_view::npos) {
    return std::nullopt;
  }
  return name;
}

// Whether libxml2 reads a document in that encoding as UTF-8 through a
// converter of the system's (as it does "UTF-8." or "cp1208"): such a
// document reaches the parser without XmlTextFilter's rewriting, so a byte
// the converter refuses would stop the parse at a place that depends on how
// the input was cut into reads. Names the filter takes as UTF-8 are not.
bool convertsAsUtf8(std::string_view name) {
  std::string lower;
  for (const char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "utf-8" || lower == "utf8" || lower.empty()) return false;
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(lower.c_str());
  if (handler == nullptr) return false;  // the parser says it is unsupported
  constexpr std::string_view kSample = "\xC3\xA9\xE2\x82\xAC";
  xmlBufferPtr in = xmlBufferCreate();
  xmlBufferPtr out = xmlBufferCreate();
  bool same = false;
  if (in != nullptr && out != nullptr) {
    xmlBufferAdd(in, reinterpret_cast<const xmlChar*>(kSample.data()), static_cast<int>(kSample.size()));
    same = xmlCharEncInFunc(handler, out, in) >= 0 && view(xmlBufferContent(out)) == kSample;
  }
  xmlBufferFree(in);
  xmlBufferFree(out);
  xmlCharEncCloseFunc(handler);
  return same;
}

void ignoreMessage(void*, const char*, ...) {}

// Output is compared without its white space, which runners trim and join
// as they please, through a 64-bit FNV-1a hash: the suite need not keep
// every test case's output to tell whether its own is theirs again.
constexpr uint64_t kFoldStart = 14695981039346656037ull;

void foldOutput(uint64_t& hash, std::string_view text) {
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
}

using Properties = std::vector<std::pair<std::string, std::string>>;

struct Suite {
  std::string name;
  Properties properties;               // its properties and its own output, in order
  std::unordered_set<size_t> classes;  // classes that have test cases in it, nested ones included
  std::optional<double> duration_ms;
  std::optional<size_t> case_class;  // the class of its first test case, nested ones not
  std::string case_class_name;       // that class's name
  bool several_classes = false;      // its test cases, nested ones not, are of more than one class
  bool node_test = false;            // written by Node's test runner
  bool boost_test = false;           // perhaps written by Boost.Test: its test cases tell
  bool bare = false;                 // a <testsuites> without a name
  bool qt_test = false;              // written by Qt Test, as its property QTestVersion says
  // Written from go test's results (gotestsum, go-junit-report), as its
  // property go.version says: go test names no two tests of a package
  // alike (it adds "#01" to a repeated subtest name), so a name that
  // comes again is the same test run again (gotestsum --rerun-fails).
  bool go_test = false;
  bool timestamped = false;  // has a timestamp attribute
  // Written by Rust's libtest, which names every suite "test" of package
  // "test", whatever the crate: the suite names no package.
  bool libtest = false;
  // Every test case directly in it so far has the suite's own time (newman
  // gives each test of a request the request's time), and how many.
  bool cases_share_time = true;
  size_t own_cases = 0;
  bool hosted = false;               // has a hostname attribute
  std::optional<double> slowest_ms;  // the longest time of a method of case_class handed over in it
  bool failed = false;               // a failure or error of the suite itself came
  std::string failures;              // their texts
  bool element_testsuite = false;    // a <testsuite>, not a <testsuites>
  bool in_suite = false;             // a <testsuite> inside another <testsuite>
  bool failed_inside = false;        // a test case in it or in a nested suite failed, or the suite itself
  // Its own failures and errors attributes as written, where they count
  // more than none (failures="1"), for a suite that failed by its counts
  // alone.
  std::string counted_failures;
  bool failure_written = false;  // a failure or error element came in it, nested suites included
  // The names of the suites nested in it that have ended, and whether
  // anything failed in each: node-tap writes each such suite (a subtest)
  // again as a test case of its own, after it.
  std::vector<std::pair<std::string, bool>> ended;
  // What its own test cases wrote to standard output and error, as
  // foldOutput keeps it, to tell whether the suite's output only repeats
  // theirs (Catch2 writes it again for the whole suite).
  uint64_t case_output[2] = {kFoldStart, kFoldStart};
};

// The open test case. Its method is made in place and lent to the sink,
// so the next case reuses the memory of its strings and steps.
struct Case {
  size_t class_id = 0;
  bool failed = false;
  bool skipped = false;
  bool not_run = false;                            // its status says it did not run
  bool node_test = false;                          // written by Node's test runner
  bool qt_skipped = false;                         // skipped as Qt Test writes it, without a result
  CaseShape shape = CaseShape::kPlain;             // how its runner writes repeated test cases
  bool teardown_error = false;                     // pytest's error of a fixture's teardown
  report::MethodJSON method;                       // its failure texts joined by line feeds as ExceptionText
  std::vector<report::LabelJSON> reusable_labels;  // the steps of earlier cases, for their memory
  Properties properties;
  std::optional<size_t> flaky_label;  // the step that lists its failed attempts
  // A test case that stands for a nested suite that has ended (node-tap's
  // subtest), and whether anything failed in that suite. Its class is
  // named only should it be kept.
  bool stand_in = false;
  bool stand_in_failed_inside = false;
  std::string package;  // the class of a stand-in
  std::string class_name;
  size_t reach = SIZE_MAX;         // the suites whose properties reach its class: those before this index
  bool says_only_kind = false;     // its failure text is a heading without message or text
  bool todo_flag_failure = false;  // its only failure is tap-junit's of a TODO test's assertion (below)
  // Its class is named when it ends, by then in package and class_name:
  // pytest names a module it could not collect only by the module's path,
  // which its first error or skip says as "collection failure" or
  // "collection skipped".
  bool placed_late = false;
  bool collection = false;  // its first error or skip says so
};

// A finished test case not handed to the sink yet, as a later test case of
// the same class and name may be a further attempt of its test or a part
// of it: the test case before it in its suite (a pytest teardown error
// comes right after its test, testthat's expectations and Ginkgo's
// attempts one after the other), or in a suite of go test's every test
// case (gotestsum writes the failures of all runs first, then the passes).
struct HeldCase {
  size_t class_id = 0;
  report::MethodJSON method;
  // The first line of each failed attempt before the last, for the step
  // FLAKY should a later attempt pass.
  std::vector<std::string> failed_attempts;
};

// How a test case of the same class and name as a held one is read.
enum class Repeat {
  kNone,     // a test of its own, numbered "name (2)" as it is written
  kAttempt,  // the same test run again: the last attempt's outcome
  kPart,     // a part of the same test: failed when any part failed
};

class Reader {
 public:
  explicit Reader(JUnitSink& sink) : sink_(sink) {}

  // Reads the documents of in one after another, as one run.
  base::Status Read(base::ByteSource& in) {
    buf_.reset(new char[kChunkBytes]);
    for (;;) {
      if (auto status = readDocument(in); !status) return status;
      if (!filter_.AtNextDocument()) return {};
      // The rest of the last input is the next document's; its parser
      // counts lines and columns from its own start.
      pending_ = input_.substr(filter_.NextDocumentAt());
      line_offset_ = filter_.NextDocumentLine() - 1;
      column_offset_ = filter_.NextDocumentColumn() - 1;
      filter_.StartNextDocument();
      saw_root_ = false;
    }
  }

 private:
  // The next input for the filter: what the last document left of the
  // input before, else the next read.
  base::Result<std::string_view> nextInput(base::ByteSource& in) {
    if (pending_) {
      input_ = *pending_;
      pending_.reset();
      return input_;
    }
    auto n = in.Read(buf_.get(), kChunkBytes);
    if (!n) return base::Fail(std::move(n.error()));
    last_ = *n == 0;
    input_ = std::string_view(buf_.get(), *n);
    if (keep_head_ && head_.size() < kHeadBytes) head_.append(input_.substr(0, kHeadBytes - head_.size()));
    return input_;
  }

  // Whether the filter has been given all of the input.
  bool exhausted() const { return last_ && !pending_; }

  // Reads one document, up to the end of the input or to where the filter
  // saw another document start.
  base::Status readDocument(base::ByteSource& in) {
    std::string rewritten;  // what the filter rewrites of a piece
    std::string filtered;   // the first pieces the filter passed, for the parser to tell the encoding
    auto feed = [&]() -> base::Result<std::string_view> {
      auto input = nextInput(in);
      if (!input) return base::Fail(std::move(input.error()));
      rewritten.clear();
      return filter_.Feed(*input, exhausted(), rewritten);
    };
    // Enough bytes to tell the encoding, unless the input is shorter. The
    // filter passes nothing before it has seen the XML declaration whole.
    while (filtered.size() < kSniffBytes && !exhausted() && !filter_.Fault() && !filter_.AtNextDocument()) {
      auto piece = feed();
      if (!piece) return base::Fail(std::move(piece.error()));
      filtered += *piece;
    }
    // Refused where the parser refuses a name it does not know: on the
    // declaration's line, after the name's closing quote.
    if (const auto encoding = declaredEncoding(filtered); encoding && convertsAsUtf8(*encoding)) {
      const size_t bom = filtered.starts_with("\xEF\xBB\xBF") ? 3 : 0;
      const size_t column = static_cast<size_t>(encoding->data() - filtered.data()) + encoding->size() + 2 - bom;
      return base::Fail(place(1, static_cast<long>(column)) + ": unsupported encoding " + std::string(*encoding));
    }
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &Reader::onStart;
    sax.endElementNs = &Reader::onEnd;
    sax.characters = &Reader::onText;
    sax.cdataBlock = &Reader::onText;
    sax.entityDecl = &Reader::onEntityDecl;
    sax.comment = &Reader::onComment;
    sax.unparsedEntityDecl = &Reader::onUnparsedEntityDecl;
    sax.serror = &Reader::onError;
    const int first = static_cast<int>(std::min(filtered.size(), kSniffBytes));
    ctxt_ = xmlCreatePushParserCtxt(&sax, this, filtered.data(), first, nullptr);
    if (ctxt_ == nullptr) return base::Fail("out of memory");
    std::unique_ptr<xmlParserCtxt, decltype(&freeParser)> owned(ctxt_, &freeParser);
    xmlCtxtUseOptions(ctxt_, kParseOptions);
    // Then the rest, and from there on each piece as the filter passes it,
    // most often the bytes read themselves.
    std::string_view piece = std::string_view(filtered).substr(static_cast<size_t>(first));
    for (;;) {
      if (piece.empty() && !exhausted() && !filter_.AtNextDocument()) {
        auto next = feed();
        if (!next) return base::Fail(std::move(next.error()));
        piece = *next;
      }
      // A fault of the filter's comes after what it passed before it,
      // which the parser reads first: the document fails at the earlier
      // fault, whatever the pieces.
      const bool stopped = filter_.Fault().has_value();
      const bool final = exhausted() || filter_.AtNextDocument();
      const int parsed = xmlParseChunk(ctxt_, piece.data(), static_cast<int>(piece.size()), final && !stopped ? 1 : 0);
      piece = {};
      if (error_ && no_markup_) return base::Fail(withWhatComesFirst(in, std::move(*error_)));
      if (error_) return base::Fail(std::move(*error_));
      // A converter from another encoding that meets a byte it refuses
      // stops the parser without a word to the handler.
      if (parsed != 0) return base::Fail(positioned(unconvertible()));
      if (stopped) return base::Fail(*filter_.Fault());
      if (final) break;
    }
    if (!saw_root_) return base::Fail(positioned("the document has no root element"));
    if (other_) {
      if (auto fault = other_->Finish()) return base::Fail(positioned(*fault));
      // A document after it has a root of its own.
      other_.reset();
    }
    return {};
  }

  // The error of a file with no markup at its start, saying what stands
  // before its first element in the first kHeadBytes, read on for them.
  base::Error withWhatComesFirst(base::ByteSource& in, base::Error error) {
    // The first document's: what the file holds after head_ is unread.
    while (head_.size() < kHeadBytes && !last_) {
      auto n = in.Read(buf_.get(), kChunkBytes);
      if (!n) break;
      last_ = *n == 0;
      head_.append(std::string_view(buf_.get(), *n).substr(0, kHeadBytes - head_.size()));
    }
    const std::string what = beforeFirstElement(head_);
    if (what.empty()) return error;
    return base::Error(error.message() + ": " + what);
  }

  // "line L, column C" of a place the parser of the current document
  // counts, in the whole input.
  std::string place(long line, long column) const {
    const uint64_t column_in_input = static_cast<uint64_t>(column) + (line == 1 ? column_offset_ : 0);
    return "line " + std::to_string(static_cast<uint64_t>(line) + line_offset_) + ", column " +
           std::to_string(column_in_input);
  }

  static Reader& self(void* ctx) { return *static_cast<Reader*>(ctx); }

  // Even under a SAX handler the parser files a declared entity in a
  // document of its own making, which is the caller's to free.
  static void freeParser(xmlParserCtxtPtr ctxt) {
    if (ctxt->myDoc != nullptr) xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
  }

  base::Error positioned(std::string_view reason) const {
    return base::Error(place(xmlSAX2GetLineNumber(ctxt_), xmlSAX2GetColumnNumber(ctxt_)) + ": " + std::string(reason));
  }

  std::string unconvertible() const {
    const std::string_view encoding = view(ctxt_->encoding);
    if (encoding.empty()) return "the document cannot be converted from its encoding";
    return "the document is not valid " + std::string(encoding);
  }

  // Keeps the first error and stops the parser.
  void fail(base::Error error) {
    if (!error_) error_ = std::move(error);
    xmlStopParser(ctxt_);
  }

  static void onError(void* ctx, xmlErrorPtr error) {
    if (error == nullptr || error->level < XML_ERR_ERROR) return;
    Reader& r = self(ctx);
    // The library's words are the cause only: their first line, without
    // the closing " !" some have, lower-case as ours are.
    std::string_view reason = trim(error->message != nullptr ? error->message : "unknown error");
    reason = base::TrimBytes(reason.substr(0, reason.find('\n')), " !");
    // The push parser words every early end as extra content.
    if (error->code == XML_ERR_DOCUMENT_END && !r.saw_root_) reason = "the document has no root element";
    if (error->code == XML_ERR_DOCUMENT_END && !r.kinds_.empty()) {
      reason = "the document ends before its root element is closed";
    }
    // Text without any markup.
    if (error->code == XML_ERR_DOCUMENT_EMPTY && !r.saw_root_) {
      reason = "not an XML document";
      r.no_markup_ = true;
    }
    r.fail(base::Error(r.place(error->line, error->int2) + ": " + base::LowerFirstLetter(std::string(reason))));
  }

  static void onComment(void* ctx, const xmlChar* text) {
    Reader& r = self(ctx);
    if (r.kinds_.empty() || r.kinds_.back() != Kind::kCase || !r.case_.qt_skipped) return;
    const auto reason = qtSkipReason(view(text));
    if (reason && !trim(*reason).empty()) setTextLabel(r.addLabel(), "SKIPPED", trim(*reason));
  }

  static void onEntityDecl(void* ctx, const xmlChar* name, int, const xmlChar*, const xmlChar*, xmlChar*) {
    Reader& r = self(ctx);
    r.fail(r.positioned("entity declarations are not accepted (entity \"" + std::string(view(name)) + "\")"));
  }

  static void onUnparsedEntityDecl(void* ctx, const xmlChar* name, const xmlChar*, const xmlChar*, const xmlChar*) {
    onEntityDecl(ctx, name, 0, nullptr, nullptr, nullptr);
  }

  // The value of the attribute without a namespace of that name. Without
  // entity replacement the parser hands over every "&" of a value, written
  // as "&amp;" or "&#38;", as "&#38;" (other references are refused before),
  // so that sequence alone is decoded here. Most values need nothing done:
  // those are the parser's own bytes, valid until the callback returns, and
  // only the others are made in scratch.
  std::optional<std::string_view> attribute(int count, const xmlChar** attributes, std::string_view name,
                                            std::string& scratch) const {
    // Once the parser is stopped its input buffers are freed, and with
    // them the bytes the attributes point at: nothing is read after a fault.
    if (error_) return std::nullopt;
    for (int i = 0; i < count; ++i) {
      const xmlChar** a = attributes + 5 * i;
      if (!isName(a[0], name) || a[2] != nullptr) continue;
      std::string_view raw(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
      constexpr std::string_view kAmpersand = "&#38;";
      size_t at = raw.find(kAmpersand);
      if (at == std::string_view::npos && !(filter_.Rewrote() && HoldsXmlTextEscapes(raw))) return raw;
      scratch.clear();
      for (; at != std::string_view::npos; at = raw.find(kAmpersand)) {
        scratch.append(raw.substr(0, at));
        scratch.push_back('&');
        raw.remove_prefix(at + kAmpersand.size());
      }
      scratch.append(raw);
      if (filter_.Rewrote()) UnescapeXmlText(scratch);
      return std::string_view(scratch);
    }
    return std::nullopt;
  }

  static void onStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                      int attributeCount, int, const xmlChar** attributes) {
    Reader& r = self(ctx);
    const std::string_view name = view(localname);
    auto attr = [&](std::string_view key, std::string& scratch) {
      return r.attribute(attributeCount, attributes, key, scratch);
    };
    r.start(name, attr);
  }

  // Opens an element: tells its kind from its name and the element it is
  // in, and reads the attributes that kind keeps.
  template <typename Attr>
  void start(std::string_view name, const Attr& attr) {
    if (!saw_root_ && !acceptRoot(name)) return;
    // A .NET format's elements go to its reader; the open ones are counted
    // here too, for the words of an early end.
    if (other_) {
      struct Attributes : XmlAttributes {
        const Attr& attr;
        std::string& scratch;
        Attributes(const Attr& a, std::string& s) : attr(a), scratch(s) {}
        std::optional<std::string_view> Get(std::string_view key) const override { return attr(key, scratch); }
      } attributes(attr, scratch_[0]);
      kinds_.push_back(Kind::kOther);
      if (auto fault = other_->Start(name, attributes)) fail(positioned(*fault));
      return;
    }
    Kind kind = Kind::kOther;
    if (kinds_.empty()) {
      if (isSuite(name)) kind = openSuite(name, attr);
    } else {
      switch (kinds_.back()) {
        case Kind::kSuite: kind = startInSuite(name, attr); break;
        case Kind::kCase: kind = startInCase(name, attr); break;
        case Kind::kFlaky:
        case Kind::kRerun: kind = startInAttempt(name); break;
        case Kind::kProperties:
          if (name == "property") kind = openProperty(attr);
          break;
        default: break;
      }
    }
    if (keepsText(kind)) {
      capturing_ = true;
      text_.clear();
      text_pieces_.clear();
    }
    kinds_.push_back(kind);
  }

  static bool isSuite(std::string_view name) { return name == "testsuites" || name == "testsuite"; }

  // The document's first element: false, having failed the document, where
  // it is neither a suite nor the root of a .NET format, whose reader then
  // takes the document.
  bool acceptRoot(std::string_view name) {
    saw_root_ = true;
    if (keep_head_) {
      keep_head_ = false;
      std::string().swap(head_);
    }
    if (isSuite(name)) return true;
    other_ = MakeDotnetReader(name, sink_);
    if (other_) return true;
    fail(positioned("the root element is <" + std::string(name) +
                    ">, not <testsuites>, <testsuite>, <TestRun>, <test-run> or <assemblies>"));
    return false;
  }

  // Whether the text of an element of this kind is kept until it ends.
  static bool keepsText(Kind kind) {
    return kind != Kind::kOther && kind != Kind::kSuite && kind != Kind::kCase && kind != Kind::kProperties &&
           kind != Kind::kAttemptOutput;
  }

  // An element in a suite: a nested suite, a test case, the suite's own
  // failure or error, its output or its properties.
  template <typename Attr>
  Kind startInSuite(std::string_view name, const Attr& attr) {
    if (isSuite(name)) return openSuite(name, attr);
    if (name == "testcase") return openCase(attr);
    // What the suite says of itself comes after the test cases before it.
    flushHeld();
    if (name == "failure" || name == "error") {
      failure_kind_ = name == "failure" ? "failure" : "error";
      openOutcome(Kind::kFailure, false, attr);
      return Kind::kFailure;
    }
    return outputKind(name);
  }

  // An element in a test case: a failure or error, a skip however the
  // runner writes it, a failed attempt, output or properties.
  template <typename Attr>
  Kind startInCase(std::string_view name, const Attr& attr) {
    trace_of_skip_ = false;
    const Kind kind = outcomeKind(name, attr);
    if (kind == Kind::kOther) return outputKind(name);
    openOutcome(kind, true, attr);
    return kind;
  }

  // What an element in a test case says of its outcome, or kOther.
  template <typename Attr>
  Kind outcomeKind(std::string_view name, const Attr& attr) {
    if (name == "skipped") return Kind::kSkipped;
    if (name == "failure") {
      failure_kind_ = "failure";
      // OUnit counts a test that says it is still to do apart from
      // failures.
      trace_of_skip_ = trim(attr("type", scratch_[0]).value_or("")) == "OUnit.Todo";
      suites_.back().failure_written = true;
      return trace_of_skip_ ? Kind::kSkipped : Kind::kFailure;
    }
    if (name == "error") {
      failure_kind_ = "error";
      suites_.back().failure_written = true;
      const std::string_view message = attr("message", scratch_[1]).value_or("");
      trace_of_skip_ = testngSkip(attr("type", scratch_[0]).value_or(""), message);
      // pytest writes an error in a fixture's teardown as a test case of
      // its own, of the test's class and name, right after the test's.
      if (trim(message).starts_with("failed on teardown with ")) case_.teardown_error = true;
      return trace_of_skip_ ? Kind::kSkipped : Kind::kFailure;
    }
    if (name == "flakyFailure" || name == "flakyError") {
      failure_kind_ = name == "flakyFailure" ? "flaky failure" : "flaky error";
      return Kind::kFlaky;
    }
    if (name == "rerunFailure" || name == "rerunError") {
      failure_kind_ = name == "rerunFailure" ? "rerun failure" : "rerun error";
      return Kind::kRerun;
    }
    return Kind::kOther;
  }

  // Output or properties, of a suite or a test case, or kOther.
  static Kind outputKind(std::string_view name) {
    if (name == "system-out") return Kind::kOut;
    if (name == "system-err") return Kind::kErr;
    if (name == "properties") return Kind::kProperties;
    return Kind::kOther;
  }

  // An element in a failed attempt: its stack trace, or its output, which
  // ends the attempt's own text.
  Kind startInAttempt(std::string_view name) {
    if (name == "stackTrace") return Kind::kTrace;
    if (name != "system-out" && name != "system-err") return Kind::kOther;
    // The attempt's text so far (cargo-nextest writes it before its
    // output) is its trace; the output is left out.
    joinText();
    if (capturing_) {
      if (filter_.Rewrote()) UnescapeXmlText(text_);
      if (trace_.empty()) trace_ = text_;
    }
    capturing_ = false;
    return Kind::kAttemptOutput;
  }

  // A suite: its name, its time and what its attributes tell of the runner
  // that wrote it.
  template <typename Attr>
  Kind openSuite(std::string_view element, const Attr& attr) {
    // Held test cases are of the enclosing suite's own.
    flushHeld();
    const bool in_suite = !kinds_.empty() && element == "testsuite" && suites_.back().element_testsuite;
    Suite& suite = suites_.emplace_back();
    suite.element_testsuite = element == "testsuite";
    suite.in_suite = in_suite;
    suite.name = attr("name", scratch_[0]).value_or("");
    suite.timestamped = attr("timestamp", scratch_[0]).has_value();
    suite.hosted = attr("hostname", scratch_[0]).has_value();
    // Node's test runner marks its suites so: googletest and CTest
    // write a timestamp beside these.
    suite.node_test = attr("disabled", scratch_[0]) && suite.hosted && !suite.timestamped;
    // A nested describe block is named by its path, as the blocks
    // enclose it.
    if (suite.node_test && suites_.size() > 1 && suites_[suites_.size() - 2].node_test) {
      suite.name = suites_[suites_.size() - 2].name + " > " + suite.name;
    }
    // Boost.Test's only suite, the module, has an id but neither host
    // nor time of day (Ant's has all three).
    suite.boost_test = attr("id", scratch_[0]) && !attr("hostname", scratch_[0]) && !attr("timestamp", scratch_[0]);
    suite.bare = element == "testsuites" && !attr("name", scratch_[0]);
    suite.libtest = suite.name == "test" && attr("package", scratch_[1]).value_or("") == "test";
    readTime(element, attr("time", scratch_[0]), suite.duration_ms);
    for (const std::string_view count : {"failures", "errors"}) {
      const std::string_view said = trim(attr(count, scratch_[0]).value_or(""));
      if (!countsAny(said)) continue;
      if (!suite.counted_failures.empty()) suite.counted_failures += ' ';
      suite.counted_failures.append(count).append("=\"").append(said).append("\"");
    }
    return Kind::kSuite;
  }

  // Whether a suite's count is a whole number above 0.
  static bool countsAny(std::string_view count) {
    if (count.empty() || !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    return count.find_first_not_of('0') != std::string_view::npos;
  }

  // A test case: its class and name, its time, and whether it ran.
  template <typename Attr>
  Kind openCase(const Attr& attr) {
    const auto status = attr("status", scratch_[0]);
    const bool hasStatus = status.has_value();
    const bool not_run = statusSaysNotRun(status.value_or(""));
    const bool behave = statusOfBehave(status.value_or(""));
    // Asked only where it can matter: every test case comes by here.
    const bool assertions = suites_.back().boost_test && attr("assertions", scratch_[0]).has_value();
    group_.assign(attr("group", scratch_[0]).value_or(""));
    // Read before the names, whose views the scratch space then holds.
    const bool script_file = NamesJavaScriptFile(trim(attr("file", scratch_[0]).value_or("")));
    const std::string_view classname = attr("classname", scratch_[0]).value_or("");
    const std::string_view name = attr("name", scratch_[1]).value_or("");
    case_.shape = hasStatus ? CaseShape::kPlain : caseShape(suites_.back(), classname, name);
    startCase(classname, name, hasStatus, assertions, behave, script_file);
    readTime("testcase", attr("time", scratch_[0]), case_.method.DurationMs);
    case_.not_run = not_run;
    // Qt Test 5 gives every test case that ran a result; a skipped one
    // keeps only a comment saying why.
    case_.qt_skipped = suites_.back().qt_test && !attr("result", scratch_[0]);
    if (case_.qt_skipped) case_.not_run = true;
    return Kind::kCase;
  }

  // What the suite and a test case's classname and name tell of how the
  // runner writes a test that comes as several test cases.
  static CaseShape caseShape(const Suite& suite, std::string_view classname, std::string_view name) {
    if (classname.empty()) return CaseShape::kPlain;
    if (!suite.timestamped && !suite.hosted && classname == suite.name) return CaseShape::kGinkgo;
    if (suite.timestamped && suite.hosted && classname == testthatName(suite.name) && testthatName(name) == name) {
      return CaseShape::kTestthat;
    }
    return CaseShape::kPlain;
  }

  // text with every run of characters other than ASCII letters and digits
  // turned into "_", as testthat names its test cases.
  static std::string testthatName(std::string_view text) {
    std::string out;
    for (const char c : text) {
      if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
        out.push_back(c);
      } else if (out.empty() || out.back() != '_') {
        out.push_back('_');
      }
    }
    return out;
  }

  // A failure, error, skip or failed attempt: its message and type, for
  // its heading or reason, and no trace yet.
  template <typename Attr>
  void openOutcome(Kind kind, bool inCase, const Attr& attr) {
    message_.assign(attr("message", scratch_[0]).value_or(""));
    type_.assign(attr("type", scratch_[0]).value_or(""));
    // minitest-reporters writes the test's name as the type: it says
    // nothing the method's name does not.
    if (kind == Kind::kFailure && inCase && trim(type_) == trim(case_.method.MethodName)) type_.clear();
    // Qt Test names the data row that failed by its tag, and no type.
    if (kind == Kind::kFailure && trim(type_).empty()) type_.assign(attr("tag", scratch_[0]).value_or(""));
    trace_.clear();
  }

  // A property: its name, and its value where the attribute gives one
  // (else its text does).
  template <typename Attr>
  Kind openProperty(const Attr& attr) {
    property_name_.assign(attr("name", scratch_[0]).value_or(""));
    const auto value = attr("value", scratch_[1]);
    property_value_.assign(value.value_or(""));
    property_has_value_ = value.has_value();
    return Kind::kProperty;
  }

  static void onText(void* ctx, const xmlChar* text, int size) {
    Reader& r = self(ctx);
    if (r.other_)
      return r.other_->Text(std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(size)));
    if (!r.capturing_) return;
    // A long text gathers in pieces rather than in one string that doubles
    // and copies itself, which would hold it twice for a moment.
    if (r.text_.size() + static_cast<size_t>(size) > r.text_.capacity() && r.text_.capacity() >= kLargeText) {
      r.text_pieces_.push_back(std::move(r.text_));
      r.text_ = std::string();
      r.text_.reserve(kTextPiece);
    }
    r.text_.append(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  }

  // Makes text_ the whole text again where it gathered in pieces, with
  // capacity for a failure's heading before it. Each piece is freed once copied, so
  // the text stands in memory about once.
  void joinText() {
    if (text_pieces_.empty()) return;
    size_t size = text_.size();
    for (const std::string& piece : text_pieces_) size += piece.size();
    std::string whole;
    whole.reserve(size + message_.size() + type_.size() + 64);
    for (std::string& piece : text_pieces_) {
      whole.append(piece);
      std::string().swap(piece);  // assigning an empty string would keep its memory
    }
    text_pieces_.clear();
    whole.append(text_);
    text_ = std::move(whole);
  }

  static void onEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { self(ctx).end(); }

  void end() {
    if (kinds_.empty()) return;  // the root was refused and the parser stopped
    if (other_) {
      kinds_.pop_back();
      if (auto fault = other_->End(filter_.Rewrote())) fail(positioned(*fault));
      return;
    }
    joinText();
    const Kind kind = kinds_.back();
    kinds_.pop_back();
    // Once, when the element whose text is kept ends.
    if (capturing_ && kind != Kind::kOther && kind != Kind::kAttemptOutput && filter_.Rewrote()) {
      UnescapeXmlText(text_);
    }
    const bool inCase = !kinds_.empty() && kinds_.back() == Kind::kCase;
    switch (kind) {
      case Kind::kSuite:
        finishSuite();
        if (suites_.size() > 1) {
          Suite& parent = suites_[suites_.size() - 2];
          if (suites_.back().failed_inside) parent.failed_inside = true;
          if (suites_.back().failure_written) parent.failure_written = true;
          if (suites_.back().in_suite) {
            parent.ended.emplace_back(std::move(suites_.back().name), suites_.back().failed_inside);
          }
        }
        suites_.pop_back();
        break;
      case Kind::kCase: finishCase(); break;
      case Kind::kFailure:
        if (inCase && eslintWarning(text_)) {
          // eslint passes a run with only warnings: they stay in sight,
          // the message first (the text escapes it twice), where and which
          // rule below.
          joined_.clear();
          appendMessage(joined_, trim(message_), text_);
          setTextLabel(addLabel(), "WARNING", joined_);
        } else if (inCase) {
          addFailure();
        } else {
          addSuiteFailure();
        }
        break;
      case Kind::kFlaky: addFlakyAttempt(); break;
      case Kind::kRerun:
        if (!trace_.empty()) text_ = trace_;
        addFailure();
        break;
      case Kind::kTrace: trace_ = text_; break;
      case Kind::kAttemptOutput: break;
      case Kind::kSkipped: {
        if (!case_.skipped && !case_.failed && trim(message_) == "collection skipped") case_.collection = true;
        case_.skipped = true;
        joined_.clear();
        if (case_.node_test) nodeSkipReason();
        if (trim(type_) == "OUnit.Todo") markReason(message_, "todo");
        // bun writes a todo as the message "TODO"; its step reads as
        // every other runner's todo does.
        if (trim(message_) == "TODO" && trim(text_).empty()) message_ = "todo";
        appendMessage(joined_, message_, trace_of_skip_ ? std::string_view() : std::string_view(text_));
        if (joined_.empty()) skipAnnotation();
        if (!joined_.empty()) setSkipLabel(addLabel(), joined_);
        break;
      }
      case Kind::kOut:
      case Kind::kErr: addOutput(kind == Kind::kOut ? "system-out" : "system-err", inCase); break;
      case Kind::kProperty: addProperty(); break;
      case Kind::kProperties:
      case Kind::kOther: break;
    }
    if (kind != Kind::kOther) capturing_ = false;
  }

  // Reads a time attribute of the element into ms; a missing or blank one
  // leaves it empty. Fails the document where the value is no time; the
  // parser stops there.
  void readTime(std::string_view element, std::optional<std::string_view> value, std::optional<double>& ms) {
    ms.reset();
    if (!value || trim(*value).empty()) return;
    ms = SecondsToMilliseconds(*value);
    if (!ms) {
      // Quoted, so that control bytes and bytes that are not UTF-8 in the
      // value reach the terminal as escapes.
      fail(positioned("the time " + base::Quote(*value) + " of <" + std::string(element) +
                      "> is not a non-negative number of seconds"));
    }
  }

  // A test case with a status whose classname is its suite's name is
  // googletest's (CTest's classname is the test's name, its suite the site).
  // Node's test runner puts a test outside any describe block straight in
  // the nameless <testsuites>, which no other runner does with classname
  // "test". Boost.Test counts each test case's assertions; PHPUnit does too,
  // in suites without an id. behave's status is a scenario's outcome.
  void startCase(std::string_view classname, std::string_view name, bool hasStatus, bool assertions, bool behave,
                 bool script_file) {
    Suite& suite = suites_.back();
    Writer writer = Writer::kAny;
    if (behave) {
      writer = Writer::kBehave;
    } else if (hasStatus && trim(classname) == suite.name) {
      writer = Writer::kGoogleTest;
    } else if (suite.node_test || (suite.bare && trim(classname) == "test")) {
      writer = Writer::kNodeTest;
    } else if (suite.boost_test && assertions && !hasStatus) {
      writer = Writer::kBoostTest;
    } else if (script_file) {
      writer = Writer::kDescribePath;
    }
    // gotestsum --junitfile-testcase-classname relative names the module's
    // own package "." (and the others by their paths under it): the
    // package whose path the suite's name is, as without the option.
    if (suite.go_test && trim(classname) == ".") classname = suite.name;
    Case& c = case_;
    c.method.MethodName = name;
    c.reach = SIZE_MAX;
    auto [package, className] =
        SplitClassname(classname, name, suite.libtest ? std::string_view() : suite.name, writer);
    if (const auto tap = TapXunitTest(classname, name, suite.name)) {
      package = tap->package;
      className = tap->class_name;
      c.method.MethodName = tap->method;
    } else if (const auto fixture = ClassFixtureOf(classname, name)) {
      std::tie(package, className) = SplitFixtureTarget(fixture->target);
      c.method.MethodName = fixture->fixture;
    } else if (const std::optional<size_t> file = fileOfSuitePath(trim(classname)); file) {
      // The suites' path is the method's, before its own name, in the class
      // of the file.
      const Suite& outer = suites_[*file];
      // The properties of the suites in the path are their subtests' (the
      // plan, whether it passed), not the file's.
      c.reach = *file + 1;
      std::tie(package, className) = SplitClassname(outer.name, name, outer.name, Writer::kAny);
      if (classname_path_.empty()) {
        c.method.MethodName = name;
      } else {
        c.method.MethodName = classname_path_ + " > " + std::string(name);
      }
    }
    // A held test case that this one cannot repeat goes first, so that the
    // sink gets each class's methods together.
    if (!suite.go_test && held_size_ > 0 && held_[0].method.MethodName != c.method.MethodName) flushHeld();
    // common_test's surefire hook names no class, but the group of a test
    // case in one: each group is a class of the suite, as common_test runs
    // and reports it, so that the groups' init_per_group and like-named
    // cases stay apart.
    if (trim(classname).empty() && !trim(group_).empty()) {
      package = suite.name;
      className = trim(group_);
    }
    // No class without a name: a test case named by nothing else is a
    // class of its own, as a test outside any block of Node's.
    if (trim(className).empty()) className = trim(name);
    c.failed = false;
    c.skipped = false;
    c.not_run = false;
    c.teardown_error = false;
    c.node_test = writer == Writer::kNodeTest;
    c.flaky_label.reset();
    c.says_only_kind = false;
    c.todo_flag_failure = false;
    c.method.DisplayName = c.method.MethodName;
    c.method.ExceptionText.clear();
    c.properties.clear();
    c.stand_in = false;
    c.collection = false;
    // pytest's suites have a time of day and a host; a module's path holds
    // no white space.
    c.placed_late = suite.timestamped && suite.hosted && !holdsSpace(classname) && !holdsSpace(name);
    if (c.placed_late) case_classname_.assign(trim(classname));
    for (const auto& [ended, failed_inside] : suite.ended) {
      if (ended == name) {
        c.stand_in = true;
        c.stand_in_failed_inside = failed_inside;
      }
    }
    if (c.stand_in || c.placed_late) {
      c.package = package;
      c.class_name = className;
      return;
    }
    placeCase(package, className);
  }

  // Names the open test case's class and notes it in its suite.
  void placeCase(std::string_view package, std::string_view className) {
    Suite& suite = suites_.back();
    Case& c = case_;
    c.class_id = sink_.ClassId(package, className);
    if (!suite.case_class) {
      suite.case_class = c.class_id;
      suite.case_class_name = className;
    } else if (*suite.case_class != c.class_id) {
      suite.several_classes = true;
    }
    reachClass(c.class_id, c.reach);
  }

  // The open suites whose names, joined by " > ", make the classname:
  // node-tap names a test case by its file and subtests, outermost first
  // ("test/calc.test.js > calculator > division"), the suites it writes for
  // them; bun by its describe blocks innermost first ("division >
  // Calculator"), the suites inside that of its file. Returns the suite of
  // the file, the path below it in classname_path_, outermost first; or
  // nothing for other classnames. A classname of one suite's name is bun's
  // only in a suite nested in a <testsuite>: Surefire's suites are named as
  // their classes too.
  std::optional<size_t> fileOfSuitePath(std::string_view classname) {
    const size_t n = suites_.size();
    if (n < 2 || !suites_.back().in_suite || classname.empty()) return std::nullopt;
    constexpr std::string_view kJoin = " > ";
    // Outermost first: the classname ends in the innermost suite's name.
    std::string_view rest = classname;
    for (size_t k = n; k-- > 0;) {
      const std::string_view own = suites_[k].name;
      if (!rest.ends_with(own)) break;
      if (rest.size() == own.size()) {
        if (k + 1 == n) break;  // one name only: bun's, below
        classname_path_.clear();
        for (size_t i = k + 1; i < n; ++i) {
          if (!classname_path_.empty()) classname_path_ += kJoin;
          classname_path_ += suites_[i].name;
        }
        return k;
      }
      rest.remove_suffix(own.size());
      if (!rest.ends_with(kJoin)) break;
      rest.remove_suffix(kJoin.size());
    }
    // Innermost first, from the innermost suite out to one in a <testsuite>.
    rest = classname;
    for (size_t k = n; k-- > 0 && suites_[k].in_suite;) {
      const std::string_view own = suites_[k].name;
      if (!rest.starts_with(own)) break;
      if (rest.size() == own.size()) {
        classname_path_.clear();
        for (size_t i = k; i < n; ++i) {
          if (!classname_path_.empty()) classname_path_ += kJoin;
          classname_path_ += suites_[i].name;
        }
        return k - 1;
      }
      rest.remove_prefix(own.size());
      if (!rest.starts_with(kJoin)) break;
      rest.remove_prefix(kJoin.size());
    }
    return std::nullopt;
  }

  // Each enclosing suite's properties reach a class once, outermost first,
  // when the suite's first test case of that class starts.
  // Suites from index reach on are left out.
  void reachClass(size_t class_id, size_t reach = SIZE_MAX) {
    for (size_t i = 0; i < suites_.size() && i < reach; ++i) {
      Suite& s = suites_[i];
      if (s.classes.insert(class_id).second) {
        for (const auto& [key, value] : s.properties) sink_.Setup(class_id, key, value);
      }
    }
  }

  // The suite's own time goes to its class where the suite is that class;
  // its own failures go to the class of its test cases, or with none or
  // several, to the class its name gives.
  // A class never took less than its slowest method: where the suite's time
  // is less (meson writes its first test's; gotestsum one run's of several),
  // the class took as long as that method, as tests run side by side do.
  void finishSuite() {
    flushHeld();
    Suite& suite = suites_.back();
    const bool oneClass = suite.case_class && !suite.several_classes;
    // Test cases that all carry the suite's own time share it (newman's
    // tests of one request): the class took that long, not their sum.
    const bool shared = suite.own_cases >= 2 && suite.cases_share_time && suite.duration_ms > 0.0;
    if (oneClass && suite.duration_ms && (shared || SuiteIsClass(suite.name, suite.case_class_name))) {
      sink_.ClassDuration(*suite.case_class, std::max(*suite.duration_ms, suite.slowest_ms.value_or(0)));
    }
    // A runner that died between its test cases (tap-junit after tape
    // threw) may still count the failure in the suite's attributes: the
    // run does not look green where the suite says it failed. A failure
    // element read as something else (a todo, eslint's warning) is what
    // the count counted.
    if (!suite.failed_inside && !suite.failure_written && !suite.counted_failures.empty()) {
      suite.failed = true;
      suite.failed_inside = true;
      suite.failures = "failure: the suite says " + suite.counted_failures + " but no test case in it failed";
    }
    if (!suite.failed) return;
    const size_t class_id = oneClass ? *suite.case_class : sink_.ClassId("", suite.name);
    reachClass(class_id);
    report::MethodJSON method;
    method.MethodName = kSuiteMethod;
    method.DisplayName = kSuiteMethod;
    method.Success = false;
    method.ExceptionText = std::move(suite.failures);
    sink_.Method(class_id, method);
  }

  // A new step of the open test case, reusing the memory of an earlier one.
  report::LabelJSON& addLabel() {
    std::vector<report::LabelJSON>& labels = case_.method.Labels;
    if (case_.reusable_labels.empty()) return labels.emplace_back();
    labels.push_back(std::move(case_.reusable_labels.back()));
    case_.reusable_labels.pop_back();
    return labels.back();
  }

  // A failure or error: its heading and text join those before it on
  // lines of their own.
  void addFailure() {
    // tap-junit writes a failing assertion of a TODO test with the
    // message "true", the TODO flag, in place of the YAML block.
    case_.todo_flag_failure = !case_.failed && trim(message_) == "true" && trim(type_) == "fail" && trim(text_).empty();
    case_.failed = true;
    // Only a first failure: later ones join a text that says something.
    case_.says_only_kind = case_.method.ExceptionText.empty() && trim(message_).empty() && trim(text_).empty();
    if (case_.method.ExceptionText.empty() && trim(message_) == "collection failure") case_.collection = true;
    appendFailure(case_.method.ExceptionText);
  }

  void addSuiteFailure() {
    Suite& suite = suites_.back();
    suite.failed = true;
    suite.failed_inside = true;
    appendFailure(suite.failures);
  }

  void appendFailure(std::string& failures) {
    joined_.clear();
    appendHeading(joined_, failure_kind_, type_, message_);
    if (failures.empty() && text_.size() >= kLargeText) {
      // The first failure's text becomes the failure text where it
      // stands, rather than in a copy beside it.
      const std::string_view trimmed = trim(text_);
      const size_t front = static_cast<size_t>(trimmed.data() - text_.data());
      text_.resize(front + trimmed.size());
      if (!trimmed.empty()) joined_ += '\n';
      text_.replace(0, front, joined_);
      failures.swap(text_);
      return;
    }
    if (!failures.empty()) failures += '\n';
    appendMessage(failures, joined_, text_);
  }

  // A failed attempt of a test that was run again: a line of the step that
  // lists them, with the first line of its message or else of its trace.
  void addFlakyAttempt() {
    if (!case_.flaky_label) {
      case_.flaky_label = case_.method.Labels.size();
      report::LabelJSON& label = addLabel();
      label.Type = "FLAKY";
      label.Details.clear();
    }
    std::string_view said = trim(message_.empty() ? std::string_view(trace_.empty() ? text_ : trace_) : message_);
    said = said.substr(0, said.find('\n'));
    joined_.clear();
    // The heading as a failure's; attemptLine marks it flaky.
    constexpr std::string_view kFlaky = "flaky ";
    appendHeading(joined_, failure_kind_.substr(kFlaky.size()), type_, trim(said));
    // The heading turns CppUTest's "{newline}" into a line feed: the first
    // line ends there too.
    joined_.resize(std::min(joined_.size(), joined_.find('\n')));
    case_.method.Labels[*case_.flaky_label].Details.push_back(
        attemptLine(joined_, trace_.empty() ? std::string_view(text_) : std::string_view(trace_)));
  }

  // A skipped test case that gave no reason gets the one kyua writes in
  // its standard error, err, as its step SKIPPED.
  void kyuaSkip(std::string_view err) {
    if (!case_.skipped) return;
    const std::vector<report::LabelJSON>& labels = case_.method.Labels;
    if (std::any_of(labels.begin(), labels.end(), [](const report::LabelJSON& l) { return l.Type == "SKIPPED"; })) {
      return;
    }
    if (const auto reason = kyuaSkipReason(err)) setTextLabel(addLabel(), "SKIPPED", *reason);
  }

  // A test case's output becomes a step; a suite's, a set-up value of its
  // classes, unless it only repeats what its test cases wrote. The banners
  // runners put above the output are left out.
  void addOutput(std::string_view name, bool inCase) {
    std::string_view text = trim(WithoutOutputBanners(text_, banners_));
    const size_t stream = name == "system-out" ? 0 : 1;
    // The JUnit 5 console launcher's lines name the test, as it prints
    // it: they are not output.
    if (const auto launcher = stream == 0 ? JUnitPlatformLines(text) : std::nullopt) {
      if (inCase) case_.method.DisplayName = launcher->display_name;
      text = launcher->rest;
    }
    if (inCase) {
      if (stream == 1) kyuaSkip(text);
      foldOutput(suites_.back().case_output[stream], text);
      if (!text.empty()) setTextLabel(addLabel(), stream == 0 ? "STDOUT" : "STDERR", text);
      return;
    }
    uint64_t own = kFoldStart;
    foldOutput(own, text);
    if (own == kFoldStart || own == suites_.back().case_output[stream]) return;
    if (stream == 1) newmanErrors(text);
    addSuiteProperty(std::string(name), std::string(text));
  }

  // newman writes the errors of a request, its test scripts and pre-request
  // scripts only to the suite's standard error, each iteration's after
  // "Iteration: N": "testScriptError: Cannot read properties ...",
  // "RequestError: Error: connect ECONNREFUSED ...". They fail the suite,
  // as newman lists them among its failures; the first names it.
  void newmanErrors(std::string_view text) {
    if (!text.starts_with("Iteration: ")) return;
    for (size_t at = 0; at < text.size();) {
      size_t lf = text.find('\n', at);
      if (lf == std::string_view::npos) lf = text.size();
      const std::string_view line = trim(text.substr(at, lf - at));
      if (line.starts_with("RequestError: ") || line.starts_with("testScriptError: ") ||
          line.starts_with("prerequestScriptError: ")) {
        Suite& suite = suites_.back();
        suite.failed = true;
        suite.failed_inside = true;
        joined_.clear();
        appendHeading(joined_, "error", "", line);
        if (!suite.failures.empty()) suite.failures += '\n';
        appendMessage(suite.failures, joined_, text);
        return;
      }
      at = lf + 1;
    }
  }

  // Playwright says why a test was skipped only in its annotations, which
  // it writes as properties before <skipped>: "skip" with the reason,
  // "fixme" with one or none.
  void skipAnnotation() {
    for (const auto& [key, value] : case_.properties) {
      if (key != "skip" && key != "fixme") continue;
      const std::string_view reason = trim(value);
      joined_.assign(reason);
      if (key == "fixme") markReason(joined_, "fixme");
      return;
    }
  }

  // Node's test runner writes a skip or todo without a reason as the
  // message "true", and tells a todo from a skip only by its type.
  void nodeSkipReason() {
    if (trim(message_) == "true") message_.clear();
    if (trim(type_) == "todo") markReason(message_, "todo");
  }

  // node-tap writes a skipped test or a todo as a test case with the
  // property "skip" or "todo", its reason as the value ("true" for none),
  // in suites that each hold their TAP plan as the property "plan".
  // Playwright's annotation "skip" on a test that ran is no skip.
  void skipProperty() {
    for (const auto& [key, value] : case_.properties) {
      if (key != "skip" && key != "todo") continue;
      const bool tap = std::any_of(suites_.begin(), suites_.end(), [](const Suite& suite) {
        return std::any_of(suite.properties.begin(), suite.properties.end(),
                           [](const auto& property) { return property.first == "plan"; });
      });
      if (!tap) return;
      const std::string_view reason = trim(value);
      if (reason == "false") continue;
      case_.skipped = true;
      joined_.assign(reason == "true" ? std::string_view() : reason);
      if (key == "todo") markReason(joined_, "todo");
      if (!joined_.empty()) setTextLabel(addLabel(), "SKIPPED", joined_);
      return;
    }
  }

  void addProperty() {
    std::string value = property_has_value_ ? std::move(property_value_) : std::string(text_);
    const Kind owner = kinds_[kinds_.size() - 2];
    if (owner == Kind::kCase) {
      case_.properties.emplace_back(std::move(property_name_), std::move(value));
    } else {
      if (property_name_ == "QTestVersion") suites_.back().qt_test = true;
      if (property_name_ == "go.version") suites_.back().go_test = true;
      addSuiteProperty(std::move(property_name_), std::move(value));
    }
  }

  // Kept for the suite's later classes and given at once to the classes
  // it already holds.
  void addSuiteProperty(std::string name, std::string value) {
    Suite& suite = suites_.back();
    for (const size_t id : suite.classes) sink_.Setup(id, name, value);
    suite.properties.emplace_back(std::move(name), std::move(value));
  }

  // A failure without message or text (libtest's <failure type="assert"/>,
  // CTest's) has its why in what the test wrote: its text takes the lines
  // of the test's first output after its heading, so that it says why on
  // its own, in the summary and on the page alike.
  static void withOutputAsWhy(report::MethodJSON& m) {
    const auto output = std::find_if(m.Labels.begin(), m.Labels.end(), [](const report::LabelJSON& l) {
      return l.Type == "STDOUT" || l.Type == "STDERR";
    });
    if (output == m.Labels.end()) return;
    m.ExceptionText += '\n';
    m.ExceptionText += output->Text;
    for (const std::string& line : output->Details) {
      m.ExceptionText += '\n';
      m.ExceptionText += line;
    }
  }

  // A failure of tap-junit's TODO flag in a test case whose output is the
  // heading tape writes above a TODO test's assertions, "# TODO NAME": the
  // assertion is still to do, and tape counts it apart from failures.
  void todoOfTapJunit(Case& c) {
    const bool todo = std::any_of(c.method.Labels.begin(), c.method.Labels.end(), [](const report::LabelJSON& l) {
      return l.Type == "STDOUT" && l.Text.starts_with("# TODO ");
    });
    if (!todo) return;
    c.failed = false;
    c.skipped = true;
    c.says_only_kind = false;
    c.method.ExceptionText.clear();
    setTextLabel(addLabel(), "SKIPPED", "todo");
  }

  void finishCase() {
    Case& c = case_;
    if (!c.failed && !c.skipped && !c.not_run) skipProperty();
    // A test case's own properties are its sample data, one row each.
    if (c.properties.empty()) {
      c.method.SampleData.reset();
    } else {
      report::SampleData& data = c.method.SampleData.emplace();
      data.Columns = {"Name", "Value"};
      data.Rows.emplace();
      for (auto& [key, value] : c.properties) {
        data.Rows->push_back(std::vector<std::string>{std::move(key), std::move(value)});
      }
    }
    if (c.flaky_label) {
      const size_t attempts = c.method.Labels[*c.flaky_label].Details.size();
      c.method.Labels[*c.flaky_label].Text =
          "failed " + std::to_string(attempts) + (attempts == 1 ? " time" : " times") + " before the last run";
    }
    if (c.todo_flag_failure) todoOfTapJunit(c);
    if (c.failed && c.says_only_kind) withOutputAsWhy(c.method);
    c.method.Success.reset();
    if (c.failed) {
      c.method.Success = false;
      suites_.back().failed_inside = true;
    } else if (!c.skipped && !c.not_run) {
      c.method.Success = true;
    }
    // A subtest's test case says again what its suite's test cases said,
    // unless it failed where none of them did.
    if (c.stand_in && !(c.failed && !c.stand_in_failed_inside)) {
      recycle(c.method);
      if (text_.capacity() >= kLargeText) std::string().swap(text_);
      return;
    }
    if (c.stand_in) placeCase(c.package, c.class_name);
    if (c.placed_late) placeLate(c);
    Suite& suite = suites_.back();
    ++suite.own_cases;
    if (!c.method.DurationMs || !suite.duration_ms || *c.method.DurationMs != *suite.duration_ms) {
      suite.cases_share_time = false;
    }
    HeldCase* held = heldOf(c);
    const Repeat repeat = held == nullptr ? Repeat::kNone : repeatOf(suite, c, *held);
    if (repeat == Repeat::kAttempt) {
      mergeAttempt(*held, c.method);
    } else if (repeat == Repeat::kPart) {
      mergePart(*held, c.method);
    } else {
      if (!suite.go_test) flushHeld();
      if (mayBeRepeated(suite, c)) {
        hold(c);
      } else {
        handOver(c.class_id, c.method);
      }
    }
    recycle(c.method);
    if (held_bytes_ >= kMostHeldBytes) flushHeld();
    if (text_.capacity() >= kLargeText) std::string().swap(text_);
  }

  // Names the class of a test case that ended. pytest names a module it
  // could not collect by the module's path, "collect_error.test_calc",
  // with the classname --junit-prefix gives (or none): the module is the
  // class, in the package of its path after the prefix, as pytest names
  // the module's tests; the method says what failed there.
  void placeLate(Case& c) {
    const std::string_view module = trim(c.method.MethodName);
    if (c.collection && !module.empty() && module.find_first_of("[:/") == std::string_view::npos) {
      const size_t dot = module.rfind('.');
      std::string package(trim(case_classname_));
      if (dot != std::string_view::npos && dot > 0) {
        if (!package.empty()) package += '.';
        package.append(module.substr(0, dot));
      }
      c.class_name.assign(dot == std::string_view::npos ? module : module.substr(dot + 1));
      c.package = std::move(package);
      c.method.MethodName = kCollectionMethod;
      c.method.DisplayName = kCollectionMethod;
    }
    placeCase(c.package, c.class_name);
  }

  // The held test case of the same class and name as c, if any.
  HeldCase* heldOf(const Case& c) {
    if (suites_.back().go_test) {
      const auto it = held_names_.find(c.method.MethodName);
      if (it == held_names_.end() || held_[it->second].class_id != c.class_id) return nullptr;
      return &held_[it->second];
    }
    if (held_size_ == 0 || held_[0].class_id != c.class_id || held_[0].method.MethodName != c.method.MethodName) {
      return nullptr;
    }
    return &held_[0];
  }

  // Whether c repeats the held test case of its class and name as a further
  // attempt of its test, as a part of it, or not at all (two tests of one
  // name: Criterion's parametrised tests, TestNG's data rows, EUnit's
  // generated tests).
  static Repeat repeatOf(const Suite& suite, const Case& c, const HeldCase& held) {
    if (suite.go_test) return Repeat::kAttempt;
    if (c.teardown_error) return Repeat::kPart;
    if (c.shape == CaseShape::kTestthat) return Repeat::kPart;
    // Ginkgo runs again only a test that failed.
    if (c.shape == CaseShape::kGinkgo && held.method.Success == false) return Repeat::kAttempt;
    return Repeat::kNone;
  }

  // Whether a later test case may repeat c as an attempt or a part (see
  // repeatOf), so that c must be held; only these suites and test cases
  // can, and the rest go to the sink at once, as holding costs time on
  // every test case. pytest writes timestamp and hostname on its suite, as
  // testthat does.
  static bool mayBeRepeated(const Suite& suite, const Case& c) {
    if (suite.go_test || (suite.timestamped && suite.hosted)) return true;
    return c.shape == CaseShape::kGinkgo && c.method.Success == false;
  }

  // Holds the finished test case c, taking its method's memory and leaving
  // c that of a held case handed over before.
  void hold(Case& c) {
    if (held_size_ == held_.size()) held_.emplace_back();
    HeldCase& held = held_[held_size_];
    held.class_id = c.class_id;
    std::swap(held.method, c.method);
    held.failed_attempts.clear();
    if (held.method.Success == false) held.failed_attempts.push_back(firstAttemptLine(held.method.ExceptionText));
    if (suites_.back().go_test) held_names_.emplace(held.method.MethodName, held_size_);
    ++held_size_;
    held_bytes_ += heldBytes(held.method);
  }

  // The line of a failed attempt in the step FLAKY, as a flakyFailure's:
  // its heading, the first line of its failure text.
  static std::string firstAttemptLine(std::string_view failure) {
    const size_t lf = failure.find('\n');
    return attemptLine(failure.substr(0, lf), lf == std::string_view::npos ? "" : failure.substr(lf + 1));
  }

  static size_t heldBytes(const report::MethodJSON& method) {
    size_t bytes = 64 + method.MethodName.size() + method.ExceptionText.size();
    for (const report::LabelJSON& label : method.Labels) {
      bytes += label.Text.size();
      for (const std::string& detail : label.Details) bytes += detail.size();
    }
    return bytes;
  }

  // A further attempt of the held test: its outcome, steps and sample
  // data are the last attempt's; its time is the sum of all. A test that
  // failed every time keeps each attempt's failure text, the later ones
  // marked "rerun" as Surefire marks them.
  void mergeAttempt(HeldCase& held, report::MethodJSON& attempt) {
    report::MethodJSON& m = held.method;
    held_bytes_ += heldBytes(attempt);
    const std::optional<double> sum = addDurations(m.DurationMs, attempt.DurationMs);
    if (attempt.Success == false) {
      held.failed_attempts.push_back(firstAttemptLine(attempt.ExceptionText));
      if (m.Success == false) {
        m.ExceptionText += "\nrerun ";
        m.ExceptionText += attempt.ExceptionText;
        attempt.ExceptionText.clear();
      } else {
        m.ExceptionText.swap(attempt.ExceptionText);
      }
    } else {
      m.ExceptionText.swap(attempt.ExceptionText);
    }
    m.Success = attempt.Success;
    m.Labels.swap(attempt.Labels);
    m.SampleData.swap(attempt.SampleData);
    m.DurationMs = sum;
  }

  // A further part of the held test: it failed when any part failed and
  // was skipped when any was, and keeps every part's failure texts and
  // steps, in order; its time is the sum of all.
  void mergePart(HeldCase& held, report::MethodJSON& part) {
    report::MethodJSON& m = held.method;
    held_bytes_ += heldBytes(part);
    m.DurationMs = addDurations(m.DurationMs, part.DurationMs);
    if (m.Success == false || part.Success == false) {
      m.Success = false;
    } else if (!m.Success || !part.Success) {
      m.Success.reset();
    }
    if (!part.ExceptionText.empty()) {
      if (!m.ExceptionText.empty()) m.ExceptionText += '\n';
      m.ExceptionText += part.ExceptionText;
    }
    for (report::LabelJSON& label : part.Labels) m.Labels.push_back(std::move(label));
    part.Labels.clear();
    if (part.SampleData && part.SampleData->Rows) {
      if (!m.SampleData) {
        m.SampleData.swap(part.SampleData);
      } else {
        for (auto& row : *part.SampleData->Rows) m.SampleData->Rows->push_back(std::move(row));
      }
    }
  }

  // The sum kept to the microsecond, as each time is.
  static std::optional<double> addDurations(std::optional<double> a, std::optional<double> b) {
    if (!a) return b;
    if (!b) return a;
    return std::round((*a + *b) * 1000) / 1000;
  }

  // Hands every held test case to the sink, in the order their first test
  // cases came: a test that failed before it passed gets the step FLAKY.
  void flushHeld() {
    for (size_t i = 0; i < held_size_; ++i) {
      HeldCase& held = held_[i];
      report::MethodJSON& m = held.method;
      if (m.Success != false && !held.failed_attempts.empty()) {
        const size_t attempts = held.failed_attempts.size();
        report::LabelJSON& label = m.Labels.emplace_back();
        label.Type = "FLAKY";
        label.Text =
            "failed " + std::to_string(attempts) + (attempts == 1 ? " time" : " times") + " before the last run";
        label.Details.swap(held.failed_attempts);
      }
      handOver(held.class_id, m);
      recycle(m);
    }
    held_size_ = 0;
    held_bytes_ = 0;
    if (!held_names_.empty()) held_names_.clear();
  }

  // Gives the finished method m of the class class_id to the sink.
  void handOver(size_t class_id, const report::MethodJSON& m) {
    Suite& suite = suites_.back();
    if (m.DurationMs && suite.case_class == class_id) {
      suite.slowest_ms = std::max(suite.slowest_ms.value_or(0), *m.DurationMs);
    }
    sink_.Method(class_id, m);
  }

  // Keeps the steps of a method handed over for the next test case, and
  // frees the memory of a huge text rather than keep it. Swapped with an
  // empty string: assigning one keeps the memory.
  void recycle(report::MethodJSON& m) {
    for (report::LabelJSON& label : m.Labels) case_.reusable_labels.push_back(std::move(label));
    m.Labels.clear();
    if (m.ExceptionText.capacity() >= kLargeText) std::string().swap(m.ExceptionText);
  }

  JUnitSink& sink_;
  std::unique_ptr<ElementReader> other_;  // the reader of a .NET format's document
  XmlTextFilter filter_;
  std::unique_ptr<char[]> buf_;              // the bytes read last
  bool last_ = false;                        // the input has ended
  std::string_view input_;                   // what the filter was given last
  std::optional<std::string_view> pending_;  // the rest of it, the next document's, not given yet
  uint64_t line_offset_ = 0;                 // the lines of the input before the current document
  uint64_t column_offset_ = 0;               // the characters before it on its first line
  xmlParserCtxtPtr ctxt_ = nullptr;
  std::optional<base::Error> error_;  // the first error; the parser stops at it
  bool saw_root_ = false;
  std::vector<Kind> kinds_;                             // the open elements
  std::vector<Suite> suites_;                           // the open suites, outermost first
  Case case_;                                           // the open test case, or the last one
  std::vector<HeldCase> held_;                          // the held test cases first, then spares for their memory
  size_t held_size_ = 0;                                // how many of held_ are held
  size_t held_bytes_ = 0;                               // about how many bytes of text they hold
  std::unordered_map<std::string, size_t> held_names_;  // in a suite of go test's, held_ by method name
  bool capturing_ = false;                              // inside an element whose text is kept
  std::string text_;                                    // the text of that element so far, after text_pieces_
  std::vector<std::string> text_pieces_;                // the start of a long text
  std::string message_;                                 // the message of the open failure, error or skipped
  std::string type_;                                    // its type
  std::string_view failure_kind_;                       // what failed there, as the heading names it
  std::string trace_;                                   // the stack trace of the open flaky or rerun attempt
  std::string banners_;                                 // output without its banners
  std::string scratch_[2];                              // attribute values that needed decoding
  std::string group_;                                   // the open test case's group (common_test)
  std::string joined_;                                  // a skip's message and text
  std::string classname_path_;                          // the suites' path of a classname, outermost first
  std::string case_classname_;                          // the classname of a test case placed when it ends
  // The file's first bytes, up to kHeadBytes, while no root element has
  // started: what a file that is no XML document holds before its first
  // element, should it have one.
  std::string head_;
  bool keep_head_ = true;
  bool no_markup_ = false;      // the parser found no markup where the document starts
  bool trace_of_skip_ = false;  // the open skip's text is a trace (TestNG, OUnit), not a reason
  std::string property_name_;
  std::string property_value_;
  bool property_has_value_ = false;
};

}  // namespace

base::Status ReadJUnit(base::ByteSource& in, JUnitSink& sink) {
  // libxml2 writes what its converters and buffers meet to standard error
  // unless told otherwise; the reader reports each fault itself. The
  // handler is the calling thread's own in libxml2, so others are not
  // affected.
  const xmlGenericErrorFunc printer = xmlGenericError;
  void* const printerContext = xmlGenericErrorContext;
  xmlSetGenericErrorFunc(nullptr, &ignoreMessage);
  Reader reader(sink);
  base::Status status = reader.Read(in);
  xmlSetGenericErrorFunc(printerContext, printer);
  return status;
}

}  // namespace ruv::junit
