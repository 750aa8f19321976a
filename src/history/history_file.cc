// The history file: its JSON layout, reading it back and replacing it whole.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include <linux/fs.h>

#include "base/byte_scan.h"
#include "base/file.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/temporary.h"
#include "base/utf8.h"
#include "history/history.h"
#include "json/json_reader.h"
#include "json/json_text.h"

namespace ruv::report {
namespace {

using namespace std::string_view_literals;

void appendNumber(std::string& out, double value) {
  char buf[kMaxJSONNumberBytes];
  out.append(buf, WriteJSONNumber(buf, value));
}

std::string hex64(uint64_t value) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(value));
  return buf;
}

void appendCount(std::string& out, uint64_t value) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, end);
}

void appendMethod(std::string& out, const MethodPast& m, size_t runs) {
  out += "{\"method\": "sv;
  AppendJSONString(out, m.name);
  if (m.nth > 0) {
    out += ", \"nth\": "sv;
    appendCount(out, m.nth);
  }
  out += ", \"outcomes\": \""sv;
  if (m.steady == 0 && m.outcomes().size() == runs) {
    out += m.outcomes();
  } else {
    for (size_t i = 0; i < runs; ++i) out += OutcomeAt(m, i);
  }
  out += '"';
  const std::vector<double>& durations = m.durations();
  if (!durations.empty()) {
    out += ", \"durations\": ["sv;
    for (size_t i = 0; i < durations.size(); ++i) {
      if (i > 0) out += ", "sv;
      if (std::isnan(durations[i])) {
        out += "null"sv;
      } else {
        appendNumber(out, durations[i]);
      }
    }
    out += ']';
  }
  if (const std::shared_ptr<const RunName>& since = m.since()) {
    out += ", \"sinceLabel\": "sv;
    AppendJSONString(out, since->first);
    out += ", \"sinceTime\": "sv;
    AppendJSONString(out, since->second);
  }
  out += '}';
}

// A steady method with neither a second of its name before it nor a failure
// streak to remember goes into its class's groups: its name once, nothing else.
bool grouped(const MethodPast& m) { return m.steady != 0 && m.nth == 0 && m.durations().empty() && !m.since(); }

// A group of steady methods: the runs they were in and their outcome.
struct SteadyGroup {
  uint32_t from, to;
  char outcome;
  bool operator==(const SteadyGroup&) const = default;
};

// The buffers appendClass works in, kept from class to class for reuse.
struct ClassScratch {
  std::vector<SteadyGroup> groups;
  std::vector<std::pair<uint32_t, const MethodPast*>> order;  // group, method; grouped ones only
};

void appendClass(std::string& out, const ClassPast& c, size_t runs, ClassScratch& scratch) {
  auto& [groups, order] = scratch;
  out += "{\"module\": "sv;
  AppendJSONString(out, c.module);
  out += ", \"class\": "sv;
  AppendJSONString(out, c.class_key);
  // Groups of steady methods alike, in the order their first methods stand:
  // each method's group found by a linear search of those found so far (a
  // class has a few), then the methods put in group order by a stable sort.
  groups.clear();
  order.clear();
  for (const MethodPast& m : c.methods) {
    if (!grouped(m)) continue;
    const SteadyGroup group{m.from, m.to, m.steady};
    const auto at = std::find(groups.begin(), groups.end(), group);
    order.emplace_back(static_cast<uint32_t>(at - groups.begin()), &m);
    if (at == groups.end()) groups.push_back(group);
  }
  if (groups.size() > 1)
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (!order.empty()) {
    out += ", \"steady\": ["sv;
    for (size_t i = 0; i < order.size(); ++i) {
      const MethodPast& m = *order[i].second;
      if (i == 0 || order[i - 1].first != order[i].first) {
        if (i > 0) out += "]}, "sv;
        out += "{\"from\": "sv;
        appendCount(out, m.from);
        out += ", \"to\": "sv;
        appendCount(out, m.to);
        out += ", \"outcome\": \""sv;
        out += m.steady;
        out += "\", \"methods\": ["sv;
      } else {
        out += ", "sv;
      }
      AppendJSONString(out, m.name);
    }
    out += "]}]"sv;
  }
  bool first = true;
  for (const MethodPast& m : c.methods) {
    if (grouped(m)) continue;
    out += first ? ", \"methods\": ["sv : ", "sv;
    first = false;
    appendMethod(out, m, runs);
  }
  if (!first) out += ']';
  out += '}';
}

// A text of the file as a message shows it: as it stands where it is all
// printable, so that the usual names read plainly, and quoted with escapes
// where it is empty or holds anything else, so that a message stays one
// line that shows what the file holds.
std::string shown(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const base::DecodedRune d = base::DecodeRune(text, at);
    if (!d.valid || !base::IsPrintable(d.rune)) return base::Quote(text);
    at += d.size;
  }
  return text.empty() ? base::Quote(text) : std::string(text);
}

// DocumentPath a value sits in the document, as a chain of frames on the decoder's
// stack; spelled out only when a message needs it.
struct DocumentPath {
  const DocumentPath* parent = nullptr;
  std::string_view key;  // a member's key or a map entry's; empty for an element
  size_t index = 0;
  bool entry = false;  // key names a map entry: "[key]"

  std::string text() const {
    std::string out = parent ? parent->text() : std::string();
    if (entry) {
      out += "[" + shown(key) + "]";
    } else if (!key.empty()) {
      if (parent) out += '.';
      out += key;
    } else {
      out += "[" + std::to_string(index) + "]";
    }
    return out;
  }
};

DocumentPath member(const DocumentPath& parent, std::string_view key) { return {&parent, key, 0, false}; }
DocumentPath element(const DocumentPath& parent, size_t index) { return {&parent, {}, index, false}; }

// What the layout cannot say by itself: lengths and ranges that must agree
// with the number of runs.
base::Status checkRuns(const History& h) {
  const size_t runs = h.runs.size();
  for (size_t c = 0; c < h.classes.size(); ++c) {
    for (const MethodPast& m : h.classes[c].methods) {
      const auto fail = [&](const std::string& what) {
        return base::Fail("bad classes[" + std::to_string(c) + "] method " + shown(m.name) + ": " + what);
      };
      if (m.steady != 0) {
        if (m.from > m.to || m.to >= runs) return fail("runs out of range");
      } else if (m.outcomes().size() != runs) {
        return fail(std::to_string(m.outcomes().size()) + " outcomes for " + std::to_string(runs) + " runs");
      }
      if (!m.durations().empty() && m.durations().size() != runs) {
        return fail(std::to_string(m.durations().size()) + " durations for " + std::to_string(runs) + " runs");
      }
    }
  }
  return {};
}

// Reads one history document, checking every value as it goes. The first
// failure is kept; the walk stops at it.
class HistoryDecoder {
 public:
  explicit HistoryDecoder(base::ByteSource& in) : r_(in) {}

  base::Result<History> Decode() {
    History h;
    h.names.push_back(names_);
    // A file with nothing to read is named as such, not as the reader's
    // bare end of input.
    uint64_t at = 0;
    if (r_.AtEnd(at)) return base::Fail(base::Error(at == 0 ? "the file is empty" : "the file holds only white space"));
    if (!readDocument(h) || !readEnd()) return base::Fail(error_ ? std::move(*error_) : r_.error());
    if (auto checked = checkRuns(h); !checked) return base::Fail(std::move(checked.error()));
    for (ClassPast& c : h.classes) {
      for (MethodPast& m : c.methods) MakeSteadyIfUniform(m);
    }
    return h;
  }

 private:
  bool bad(const DocumentPath& where, const std::string& what) {
    if (!error_) error_ = base::Error("bad " + where.text() + ": " + what);
    return false;
  }

  bool expect(JSONKind kind, const DocumentPath& where) {
    const std::optional<JSONKind> got = r_.Peek();
    if (!got) return false;
    if (*got != kind) {
      return bad(where, std::string(JSONKindName(*got)) + " where " + std::string(JSONKindName(kind)) + " belongs");
    }
    return true;
  }

  bool string(std::string& out, const DocumentPath& where) {
    return expect(JSONKind::kString, where) && r_.ReadString(out);
  }

  // An object or array begins here, or the walk stops with why not.
  bool object(const DocumentPath& where) { return expect(JSONKind::kObject, where) && r_.BeginObject(); }
  bool array(const DocumentPath& where) { return expect(JSONKind::kArray, where) && r_.BeginArray(); }

  bool integer(int64_t& out, const DocumentPath& where, int64_t least = 0) {
    if (!expect(JSONKind::kNumber, where) || !r_.ReadNumber(text_)) return false;
    const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), out);
    if (ec != std::errc() || end != text_.data() + text_.size() || out < least) {
      return bad(where, text_ + " is no count");
    }
    return true;
  }

  bool index(uint32_t& out, const DocumentPath& where) {
    int64_t n = 0;
    if (!integer(n, where)) return false;
    if (n > std::numeric_limits<uint32_t>::max()) return bad(where, "out of range");
    out = static_cast<uint32_t>(n);
    return true;
  }

  bool readDocument(History& h) {
    const DocumentPath root{nullptr, "history", 0, false};
    if (!object(root)) return false;
    std::string key;
    bool versioned = false;
    while (r_.NextMember(key)) {
      const DocumentPath at{nullptr, key, 0, false};
      if (key == "version") {
        int64_t version = 0;
        if (!integer(version, at, 1)) return false;
        if (version > kHistoryVersion) {
          error_ = base::Error("version " + std::to_string(version) + " is newer than this program reads (" +
                               std::to_string(kHistoryVersion) + ")");
          return false;
        }
        versioned = true;
      } else if (!versioned) {
        return bad(root, "no version before " + shown(key));
      } else if (key == "runs") {
        if (!array(at)) return false;
        while (r_.NextElement()) {
          const DocumentPath in = element(at, h.runs.size());
          if (!readRun(h.runs.emplace_back(), in)) return false;
        }
      } else if (key == "classes") {
        if (!array(at)) return false;
        while (r_.NextElement()) {
          const DocumentPath in = element(at, h.classes.size());
          if (!readClass(h.classes.emplace_back(), in)) return false;
        }
      } else if (!r_.SkipValue()) {
        return false;
      }
      if (r_.failed()) return false;
    }
    if (r_.failed()) return false;
    if (!versioned) return bad(root, "no version");
    return true;
  }

  // The document is the whole file: a second one, or anything else after
  // it, is a fault of the file, not text to pass over.
  bool readEnd() {
    uint64_t at = 0;
    if (r_.AtEnd(at)) return true;
    if (r_.failed()) return false;
    return bad(DocumentPath{nullptr, "history", 0, false}, "text after the document at offset " + std::to_string(at));
  }

  bool readRun(HistoryRun& run, const DocumentPath& where) {
    if (!object(where)) return false;
    std::string key;
    while (r_.NextMember(key)) {
      const DocumentPath at = member(where, key);
      bool ok = true;
      if (key == "time") {
        ok = string(run.time, at);
      } else if (key == "label") {
        ok = string(run.label, at);
      } else if (key == "digest") {
        std::string text;
        ok = string(text, at);
        if (ok) {
          const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), run.digest, 16);
          if (ec != std::errc() || end != text.data() + text.size()) ok = bad(at, shown(text) + " is no digest");
        }
      } else if (key == "passed") {
        ok = integer(run.counts.passed, at);
      } else if (key == "failed") {
        ok = integer(run.counts.failed, at);
      } else if (key == "skipped") {
        ok = integer(run.counts.skipped, at);
      } else if (key == "modules") {
        ok = object(at);
        std::string name;
        while (ok && r_.NextMember(name)) {
          auto& [module, counts] = run.modules.emplace_back(name, MethodCounts{});
          const DocumentPath in{&at, module, 0, true};
          ok = array(in);
          int64_t* const totals[] = {&counts.passed, &counts.failed, &counts.skipped};
          size_t i = 0;
          while (ok && r_.NextElement()) {
            if (i == 3) {
              ok = bad(in, "more than three totals");
            } else {
              ok = integer(*totals[i++], in);
            }
          }
          if (ok && !r_.failed() && i != 3) ok = bad(in, "fewer than three totals");
        }
      } else {
        ok = r_.SkipValue();
      }
      if (!ok || r_.failed()) return false;
    }
    return !r_.failed();
  }

  bool readClass(ClassPast& c, const DocumentPath& where) {
    if (!object(where)) return false;
    // Read into a buffer kept from class to class, then moved to a vector of
    // the class's size: growing each class's own vector would cost several
    // allocations a class.
    std::vector<MethodPast>& methods = methods_;
    methods.clear();
    std::string key;
    while (r_.NextMember(key)) {
      const DocumentPath at = member(where, key);
      bool ok = true;
      if (key == "module") {
        ok = string(text_, at);
        if (ok) c.module = names_->Copy(text_);
      } else if (key == "class") {
        ok = string(text_, at);
        if (ok) c.class_key = names_->Copy(text_);
      } else if (key == "steady") {
        ok = array(at);
        for (size_t g = 0; ok && r_.NextElement(); ++g) ok = readGroup(methods, element(at, g));
      } else if (key == "methods") {
        ok = array(at);
        for (size_t i = 0; ok && r_.NextElement(); ++i) ok = readMethod(methods.emplace_back(), element(at, i));
      } else {
        ok = r_.SkipValue();
      }
      if (!ok || r_.failed()) return false;
    }
    if (r_.failed()) return false;
    c.methods.reserve(c.methods.size() + methods.size());
    std::move(methods.begin(), methods.end(), std::back_inserter(c.methods));
    return true;
  }

  bool readGroup(std::vector<MethodPast>& methods, const DocumentPath& where) {
    if (!object(where)) return false;
    MethodPast model;
    model.steady = kPassed;
    const size_t first = methods.size();
    std::string key;
    while (r_.NextMember(key)) {
      const DocumentPath at = member(where, key);
      bool ok = true;
      if (key == "from") {
        ok = index(model.from, at);
      } else if (key == "to") {
        ok = index(model.to, at);
      } else if (key == "outcome") {
        std::string text;
        ok = string(text, at);
        if (ok && (text.size() != 1 || std::string_view("PFS").find(text[0]) == std::string_view::npos)) {
          ok = bad(at, shown(text) + " is no outcome");
        }
        if (ok) model.steady = text[0];
      } else if (key == "methods") {
        ok = array(at);
        while (ok && r_.NextElement()) {
          ok = string(text_, at);
          if (ok) methods.emplace_back().name = names_->Copy(text_);
        }
      } else {
        ok = r_.SkipValue();
      }
      if (!ok || r_.failed()) return false;
    }
    if (r_.failed()) return false;
    for (size_t i = first; i < methods.size(); ++i) {
      MethodPast& m = methods[i];
      m.steady = model.steady;
      m.from = model.from;
      m.to = model.to;
    }
    return true;
  }

  bool readMethod(MethodPast& m, const DocumentPath& where) {
    if (!object(where)) return false;
    std::string key;
    std::string since_label;
    std::string since_time;
    bool has_since = false;
    while (r_.NextMember(key)) {
      const DocumentPath at = member(where, key);
      bool ok = true;
      if (key == "method") {
        ok = string(text_, at);
        if (ok) m.name = names_->Copy(text_);
      } else if (key == "nth") {
        ok = index(m.nth, at);
      } else if (key == "outcomes") {
        std::string& outcomes = m.Edit().outcomes;
        ok = string(outcomes, at);
        if (ok && outcomes.find_first_not_of("PFS-") != std::string::npos)
          ok = bad(at, shown(outcomes) + " holds no outcome");
      } else if (key == "durations") {
        ok = array(at);
        while (ok && r_.NextElement()) ok = duration(m.Edit().durations.emplace_back(), at);
      } else if (key == "sinceLabel") {
        ok = string(since_label, at);
        has_since = true;
      } else if (key == "sinceTime") {
        ok = string(since_time, at);
        has_since = true;
      } else {
        ok = r_.SkipValue();
      }
      if (!ok || r_.failed()) return false;
    }
    if (has_since) m.Edit().since = std::make_shared<const RunName>(std::move(since_label), std::move(since_time));
    return !r_.failed();
  }

  bool duration(double& out, const DocumentPath& where) {
    const std::optional<JSONKind> kind = r_.Peek();
    if (!kind) return false;
    if (*kind == JSONKind::kNull) {
      out = std::numeric_limits<double>::quiet_NaN();
      return r_.ReadNull();
    }
    if (!expect(JSONKind::kNumber, where) || !r_.ReadNumber(text_)) return false;
    const auto [end, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), out);
    if (ec != std::errc() || end != text_.data() + text_.size() || !(out >= 0) || !std::isfinite(out)) {
      return bad(where, text_ + " is no duration");
    }
    if (out == 0) out = 0;  // "-0" is 0, as the fast reader reads it and the writer writes it
    return true;
  }

  JSONReader r_;
  std::string text_;                 // a number's text, or a name's
  std::vector<MethodPast> methods_;  // of the class being read
  std::shared_ptr<TextArena> names_ = std::make_shared<TextArena>();
  std::optional<base::Error> error_;
};

// Reads the classes of a history file laid out as WriteHistory writes it, a
// line per class, without the general reader: most of a large history is
// the names of steady methods, and this takes each at the cost of a copy.
// It accepts only that layout, with no escapes in its strings; given
// anything else it refuses, and the general reader reads the document,
// with its messages.
class WrittenClasses {
 public:
  explicit WrittenClasses(TextArena& names) : names_(names) {}

  // Reads one class's line, its final comma taken off.
  bool Read(std::string_view line, ClassPast& c) {
    p_ = line.data();
    end_ = line.data() + line.size();
    return readClass(c) && p_ == end_;
  }

 private:
  // Of a literal's size known at compile time, so that each compare is a
  // few instructions in place.
  template <size_t N>
  bool lit(const char (&bytes)[N]) {
    constexpr size_t size = N - 1;
    if (static_cast<size_t>(end_ - p_) < size || std::memcmp(p_, bytes, size) != 0) return false;
    p_ += size;
    return true;
  }

  // A string with no escape, no control byte and only valid UTF-8; its body.
  bool str(std::string_view& out) {
    if (p_ == end_ || *p_ != '"') return false;
    const char* begin = ++p_;
    const void* quote = std::memchr(p_, '"', static_cast<size_t>(end_ - p_));
    if (!quote) return false;
    const char* close = static_cast<const char*>(quote);
    while (close - p_ >= 8) {
      const uint64_t word = base::Load8(p_);
      if ((word & base::kEachHighBit) != 0 || base::BytesBelow(word, 0x20) != 0 || base::BytesEqual(word, '\\') != 0)
        break;
      p_ += 8;
    }
    while (p_ < close) {
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c >= 0x20 && c < 0x80 && c != '\\') {
        ++p_;
        continue;
      }
      if (c < 0x80) return false;
      const base::DecodedRune d = base::DecodeRune(std::string_view(p_, static_cast<size_t>(close - p_)), 0);
      if (!d.valid) return false;
      p_ += d.size;
    }
    out = std::string_view(begin, static_cast<size_t>(close - begin));
    p_ = close + 1;
    return true;
  }

  bool str(std::string& out) {
    std::string_view body;
    if (!str(body)) return false;
    out.assign(body);
    return true;
  }

  // A count as JSON writes it: no sign, no leading zero.
  bool count(uint32_t& out) {
    const char* begin = p_;
    uint64_t n = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9' && p_ - begin < 11) n = n * 10 + static_cast<uint64_t>(*p_++ - '0');
    const size_t digits = static_cast<size_t>(p_ - begin);
    if (digits == 0 || digits > 10 || (digits > 1 && *begin == '0') || n > std::numeric_limits<uint32_t>::max()) {
      return false;
    }
    out = static_cast<uint32_t>(n);
    return true;
  }

  // A duration: null, or a number of JSON's syntax that is finite and not
  // negative.
  bool duration(double& out) {
    if (lit("null")) {
      out = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    const char* begin = p_;
    const auto digits = [&] {
      const char* at = p_;
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ > at;
    };
    if (p_ < end_ && *p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (p_ < end_ && *p_ == '.' && (++p_, !digits())) return false;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    const auto [end, ec] = std::from_chars(begin, p_, out);
    return ec == std::errc() && end == p_ && std::isfinite(out);
  }

  bool readClass(ClassPast& c) {
    std::string_view module;
    std::string_view class_key;
    if (!lit("{\"module\": ") || !str(module) || !lit(", \"class\": ") || !str(class_key)) return false;
    // A module's name is held once for its classes: they come by module.
    if (module != last_module_) last_module_ = names_.Copy(module);
    c.module = last_module_;
    c.class_key = names_.Copy(class_key);
    // Read into a buffer kept from class to class, then moved to a vector of
    // the class's size, as the general reader does.
    methods_.clear();
    if (lit(", \"steady\": [")) {
      do {
        if (!readGroup(methods_)) return false;
      } while (lit(", "));
      if (!lit("]")) return false;
    }
    if (lit(", \"methods\": [")) {
      do {
        if (!readMethod(methods_.emplace_back())) return false;
      } while (lit(", "));
      if (!lit("]")) return false;
    }
    c.methods.reserve(methods_.size());
    std::move(methods_.begin(), methods_.end(), std::back_inserter(c.methods));
    return lit("}");
  }

  bool readGroup(std::vector<MethodPast>& methods) {
    MethodPast model;
    std::string_view outcome;
    if (!lit("{\"from\": ") || !count(model.from) || !lit(", \"to\": ") || !count(model.to) ||
        !lit(", \"outcome\": ") || !str(outcome) || outcome.size() != 1 ||
        std::string_view("PFS").find(outcome[0]) == std::string_view::npos || !lit(", \"methods\": [")) {
      return false;
    }
    model.steady = outcome[0];
    if (!lit("]")) {
      do {
        std::string_view name;
        if (!str(name)) return false;
        MethodPast& m = methods.emplace_back();
        m.name = names_.Copy(name);
        m.steady = model.steady;
        m.from = model.from;
        m.to = model.to;
      } while (lit(", "));
      if (!lit("]")) return false;
    }
    return lit("}");
  }

  bool readMethod(MethodPast& m) {
    std::string_view name;
    if (!lit("{\"method\": ") || !str(name)) return false;
    m.name = names_.Copy(name);
    if (lit(", \"nth\": ") && !count(m.nth)) return false;
    std::string_view outcomes;
    if (!lit(", \"outcomes\": ") || !str(outcomes) || outcomes.find_first_not_of("PFS-") != std::string_view::npos) {
      return false;
    }
    m.Edit().outcomes.assign(outcomes);
    if (lit(", \"durations\": [")) {
      std::vector<double>& durations = m.Edit().durations;
      if (!lit("]")) {
        do {
          if (!duration(durations.emplace_back())) return false;
        } while (lit(", "));
        if (!lit("]")) return false;
      }
    }
    if (lit(", \"sinceLabel\": ")) {
      std::string label;
      std::string time;
      if (!str(label) || !lit(", \"sinceTime\": ") || !str(time)) return false;
      m.Edit().since = std::make_shared<const RunName>(std::move(label), std::move(time));
    }
    return lit("}");
  }

  const char* p_ = nullptr;
  const char* end_ = nullptr;
  TextArena& names_;
  std::vector<MethodPast> methods_;  // of the class being read
  std::string_view last_module_;     // held by names_
};

// Reads a history laid out as WriteHistory writes it, a piece at a time so
// that the file's text is never held whole: the runs by the general reader
// (they are few), then the classes by WrittenClasses. Returns nullopt for
// any other layout, and where the source fails, with its error.
std::optional<base::Result<History>> readWritten(base::ByteSource& in) {
  constexpr size_t kPiece = size_t{1} << 20;
  constexpr std::string_view kClassesLine = "], \"classes\": [";
  constexpr std::string_view kLastLine = "]}";
  enum { kRuns, kClasses, kClassesOrEnd, kEnd, kAfter } at = kRuns;
  std::string head;  // the lines before the classes
  History h;
  auto names = std::make_shared<TextArena>();
  WrittenClasses reader(*names);
  const auto line = [&](std::string_view text) {
    switch (at) {
      case kRuns: {
        if (text != kClassesLine) {
          head.append(text);
          head += '\n';
          return true;
        }
        head += "], \"classes\": []}\n";
        base::StringSource bytes(head);
        auto runs = HistoryDecoder(bytes).Decode();
        if (!runs || !runs->classes.empty()) return false;
        h.runs = std::move(runs->runs);
        at = kClassesOrEnd;
        return true;
      }
      case kClasses:
      case kClassesOrEnd:
        if (at == kClassesOrEnd && text == kLastLine) {
          at = kAfter;
          return true;
        }
        // A class's line ends in a comma where another follows; the last
        // one is followed by the closing line.
        at = text.ends_with(',') ? kClasses : kEnd;
        if (at == kClasses) text.remove_suffix(1);
        if (!reader.Read(text, h.classes.emplace_back())) return false;
        return true;
      case kEnd:
        if (text != kLastLine) return false;
        at = kAfter;
        return true;
      case kAfter: return false;
    }
    return false;
  };
  std::unique_ptr<char[]> buf = std::make_unique_for_overwrite<char[]>(kPiece);
  size_t have = 0;
  for (;;) {
    if (have == kPiece) {
      // A line longer than the buffer: the general reader takes it.
      return std::nullopt;
    }
    auto got = in.Read(buf.get() + have, kPiece - have);
    if (!got) return base::Result<History>(base::Fail(std::move(got.error())));
    if (*got == 0) break;
    have += *got;
    size_t done = 0;
    for (;;) {
      const void* eol = std::memchr(buf.get() + done, '\n', have - done);
      if (!eol) break;
      const size_t end = static_cast<size_t>(static_cast<const char*>(eol) - buf.get());
      if (!line(std::string_view(buf.get() + done, end - done))) return std::nullopt;
      done = end + 1;
    }
    std::memmove(buf.get(), buf.get() + done, have - done);
    have -= done;
  }
  // The text ends with a line feed: nothing may follow the last one.
  if (have != 0 || at != kAfter) return std::nullopt;
  if (!checkRuns(h)) return std::nullopt;
  for (ClassPast& c : h.classes) {
    for (MethodPast& m : c.methods) MakeSteadyIfUniform(m);
  }
  h.names.push_back(std::move(names));
  return base::Result<History>(std::move(h));
}

}  // namespace

std::optional<base::Result<History>> ReadWrittenHistory(base::ByteSource& in) { return readWritten(in); }

base::Result<History> DecodeHistory(base::ByteSource& in) { return HistoryDecoder(in).Decode(); }

base::Result<History> ReadHistoryFile(std::string_view path) {
  auto file = base::File::OpenForReading(path);
  if (!file) {
    if (file.error().errnum() == ENOENT) return History{};
    return base::Fail(std::move(file.error()));
  }
  if (auto h = readWritten(*file)) return std::move(*h);
  // Not the layout the program writes: read again from the start, by the
  // general reader, which words what it finds wrong.
  auto again = base::File::OpenForReading(path);
  if (!again) return base::Fail(std::move(again.error()));
  return HistoryDecoder(*again).Decode();
}

base::Status WriteHistory(base::ByteSink& sink, const History& history) {
  // Written a piece at a time: the whole text of a large history would cost
  // as much memory again as the history itself.
  constexpr size_t kPiece = 1 << 20;
  std::string out = "{\"version\": " + std::to_string(kHistoryVersion) + ", \"runs\": [";
  for (size_t i = 0; i < history.runs.size(); ++i) {
    out += i > 0 ? ",\n" : "\n";
    AppendRunJSON(out, history.runs[i], true);
  }
  out += "\n], \"classes\": [";
  ClassScratch scratch;
  for (size_t i = 0; i < history.classes.size(); ++i) {
    out += i > 0 ? ",\n"sv : "\n"sv;
    appendClass(out, history.classes[i], history.runs.size(), scratch);
    if (out.size() >= kPiece) {
      if (auto written = sink.Write(out); !written) return written;
      out.clear();
    }
  }
  out += "\n]}\n";
  return sink.Write(out);
}

namespace {

// How many links a history path may pass through, as the kernel allows.
constexpr int kMostLinks = 40;

// The directory part of path, as a prefix to put before a name: "" for a
// name alone, "/" for a name in the root.
std::string_view dirPart(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::string_view namePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool hasParentElement(std::string_view path) {
  for (size_t at = path.find(".."); at != std::string_view::npos; at = path.find("..", at + 1)) {
    if ((at == 0 || path[at - 1] == '/') && (at + 2 == path.size() || path[at + 2] == '/')) return true;
  }
  return false;
}

// The file path's links lead to, which may not exist. A relative link is
// taken from the link's own directory; the paths are joined as they are,
// not cleaned, since ".." after a directory that is itself a link leads
// where the link leads, not back up the path.
base::Result<std::string> followLinks(std::string_view path) {
  std::string at(path);
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno == ENOENT) return at;
      return base::Fail(base::Error::FromErrno("replace", at, errno));
    }
    if (!S_ISLNK(st.st_mode)) return at;
    if (links == kMostLinks) return base::Fail(base::Error::FromErrno("replace", path, ELOOP));
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
    if (n < 0) return base::Fail(base::Error::FromErrno("replace", at, errno));
    if (static_cast<size_t>(n) == target.size()) continue;  // changed since the lstat: read it again
    target.resize(static_cast<size_t>(n));
    const std::string_view dir = dirPart(at);
    if (target.starts_with('/') || dir.empty()) {
      at = std::move(target);
    } else {
      at = std::string(dir) + (dir == "/" ? "" : "/") + target;
    }
  }
}

// Whether the file at path, a regular file, may be replaced by this user:
// EACCES or EPERM when not, 0 when it may. The system lets a privileged user
// write a file without write bits, and would let anyone rename over one that
// the directory lets them replace: a history whose owner took its write bits
// away is refused all the same, as are files marked immutable or append-only
// and, in a directory with the sticky bit, another user's file.
int replaceRefusal(const std::string& path, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return EACCES;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  if (const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
    int flags = 0;
    const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    ::close(fd);
    if (known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0) return EPERM;
  }
  const std::string_view dir = dirPart(path);
  struct stat dir_st {};
  const uid_t user = ::geteuid();
  if (user != 0 && ::stat(dir.empty() ? "." : std::string(dir).c_str(), &dir_st) == 0 &&
      (dir_st.st_mode & S_ISVTX) != 0 && st.st_uid != user && dir_st.st_uid != user) {
    return EPERM;
  }
  return 0;
}

// Removes the temporary file at path that fd holds open, if the name still
// stands for it.
void removeTemporary(const std::string& path, int fd) {
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::lstat(path.c_str(), &named) != 0) return;
  if (held.st_dev == named.st_dev && held.st_ino == named.st_ino) ::unlink(path.c_str());
}

}  // namespace

base::Result<HistoryReplacement> HistoryReplacement::Begin(std::string_view path) {
  auto target = followLinks(path);
  if (!target) return base::Fail(std::move(target.error()));
  const std::string name(namePart(*target));
  if (name.empty()) return base::Fail(base::Error::FromErrno("replace", *target, EISDIR));
  std::string dir(dirPart(*target));
  // The temporary file's path is cleaned, which folds ".." into the
  // element before it, where the system goes up from wherever a link there
  // led: a directory whose path has ".." is named by its real path instead.
  if (hasParentElement(dir)) {
    if (char* real = ::realpath(dir.c_str(), nullptr)) {
      dir = real;
      ::free(real);
      *target = base::JoinPath(dir, name);
    }
  }
  mode_t mode = 0;
  struct stat st {};
  if (::stat(target->c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return base::Fail(base::Error::FromErrno("replace", *target, EISDIR));
    if (!S_ISREG(st.st_mode)) return base::Fail(base::Error("replace " + *target + ": not a regular file"));
    if (const int refusal = replaceRefusal(*target, st); refusal != 0) {
      return base::Fail(base::Error::FromErrno("replace", *target, refusal));
    }
    mode = st.st_mode & 0777;
  } else if (errno == ENOENT) {
    mode = 0666 & ~base::CurrentUmask();
  } else {
    return base::Fail(base::Error::FromErrno("replace", *target, errno));
  }
  base::RemoveLeftoverFiles(dir, name);
  auto temporary = base::CreateTemporaryFile(dir, name);
  if (!temporary) return base::Fail(std::move(temporary.error()));
  return HistoryReplacement(std::move(*target), std::move(*temporary), mode);
}

HistoryReplacement::HistoryReplacement(HistoryReplacement&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, std::nullopt)),
      mode_(other.mode_) {}

HistoryReplacement::~HistoryReplacement() {
  if (temporary_) removeTemporary(temporary_->path, temporary_->handle.fd());
}

base::Status HistoryReplacement::Commit(const History& history) {
  base::Temporary temporary = std::move(*std::exchange(temporary_, std::nullopt));
  const auto fail = [&](int fd, base::Error error) {
    removeTemporary(temporary.path, fd);
    return base::Fail(std::move(error));
  };
  base::File& file = temporary.handle;
  if (auto written = WriteHistory(file, history); !written) {
    return fail(file.fd(), base::Error::Wrap("writing " + temporary.path, written.error()));
  }
  if (::fchmod(file.fd(), mode_) != 0) {
    return fail(file.fd(), base::Error::FromErrno("chmod", temporary.path, errno));
  }
  // Closing may be when a lost write is reported, so it comes before the
  // rename; a second descriptor keeps the lock meanwhile, so that no other
  // run takes the file for one a killed run left.
  const int kept_fd = ::dup(file.fd());
  if (kept_fd < 0) return fail(file.fd(), base::Error::FromErrno("open", temporary.path, errno));
  const base::File kept = base::File::Adopt(kept_fd, temporary.path);
  if (auto closed = file.Close(); !closed) {
    return fail(kept.fd(), base::Error::Wrap("closing " + temporary.path, closed.error()));
  }
  if (::rename(temporary.path.c_str(), target_.c_str()) != 0) {
    return fail(kept.fd(), base::Error::FromErrno("rename", temporary.path, errno));
  }
  return {};
}

base::Status WriteHistoryFile(std::string_view path, const History& history) {
  auto replacement = HistoryReplacement::Begin(path);
  if (!replacement) return base::Fail(std::move(replacement.error()));
  return replacement->Commit(history);
}

void AppendRunJSON(std::string& out, const HistoryRun& run, bool with_digest) {
  AppendJSONParts(out, "{\"time\": ", JSONLiteral{run.time}, ", \"label\": ");
  AppendJSONString(out, run.label);
  if (with_digest) out += ", \"digest\": \"" + hex64(run.digest) + "\"";
  out += ", \"passed\": " + std::to_string(run.counts.passed) + ", \"failed\": " + std::to_string(run.counts.failed) +
         ", \"skipped\": " + std::to_string(run.counts.skipped) + ", \"modules\": {";
  for (size_t i = 0; i < run.modules.size(); ++i) {
    if (i > 0) out += ", ";
    AppendJSONString(out, run.modules[i].first);
    const MethodCounts& c = run.modules[i].second;
    out += ": [" + std::to_string(c.passed) + ", " + std::to_string(c.failed) + ", " + std::to_string(c.skipped) + "]";
  }
  out += "}}";
}

}  // namespace ruv::report
