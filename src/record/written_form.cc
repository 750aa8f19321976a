#include "record/written_form.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "base/byte_scan.h"
#include "base/utf8.h"
#include "json/json_text.h"
#include "record/per_class_members.h"

namespace ruv::report {
namespace {

// Bytes that the writer puts into a string as they are: printable ASCII
// other than " \ < > & (DEL included). Bytes from 0x80 on stand as they are
// only within valid UTF-8.
constexpr std::array<bool, 256> plainTable() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return t;
}
constexpr std::array<bool, 256> kPlain = plainTable();

// Whether a byte of word is not one of kPlain.
constexpr bool hasSpecialByte(uint64_t word) {
  return ((word & base::kEachHighBit) | base::BytesBelow(word, 0x20) | base::BytesEqual(word, '"') |
          base::BytesEqual(word, '\\') | base::BytesEqual(word, '<') | base::BytesEqual(word, '>') |
          base::BytesEqual(word, '&')) != 0;
}

// A lowercase hexadecimal digit's value, -1 for anything else: the writer
// writes its escapes with lowercase digits only.
int lowerHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Walks the text along the writer's layout: every member at its place, its
// line at its indentation, every string escaped as the writer escapes it.
// Each step returns false as soon as the text leaves that form.
class WrittenFormReader {
 public:
  WrittenFormReader(std::string_view text, RenderedClass& rendered, DecodedNames& names)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), r_(rendered), names_(names) {}

  bool Class() {
    r_.Counts = {};
    if (!literal("{") || !member(1, members::kPackageName.written) || !name(r_.PackageName, names_.Package) ||
        !next(1, members::kClassName.written) || !name(r_.ClassName, names_.Class) ||
        !next(1, members::kDisplayName.written) || !name(r_.DisplayName, names_.Display)) {
      return false;
    }
    if (next(1, members::kSuccess.written) && !boolean(nullptr)) return false;
    if (next(1, members::kDurationMs.written) && !duration()) return false;
    if (next(1, members::kExceptionText.written) && !nonEmptyString()) return false;
    if (next(1, members::kSetupData.written) && !setupData()) return false;
    if (!next(1, members::kMethods.written)) return false;
    if (!literal("null") && !list(1, /*empty=*/true, [this] { return method(); })) return false;
    if (!newline(0) || !literal("}")) return false;
    r_.JSON = std::string_view(begin_, static_cast<size_t>(p_ - begin_));
    r_.LineFeeds = line_feeds_;
    return true;
  }

 private:
  bool literal(std::string_view s) {
    if (static_cast<size_t>(end_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0) return false;
    p_ += s.size();
    return true;
  }

  // A line feed and the indentation of a line depth levels deep.
  bool newline(size_t depth) {
    const size_t spaces = 2 * depth;
    if (static_cast<size_t>(end_ - p_) < spaces + 1 || *p_ != '\n') return false;
    for (size_t i = 1; i <= spaces; ++i) {
      if (p_[i] != ' ') return false;
    }
    p_ += spaces + 1;
    ++line_feeds_;
    return true;
  }

  // A member's line up to its value: its indentation and its key.
  bool member(size_t depth, std::string_view key) { return newline(depth) && literal(key); }

  // The member after another: consumed only when it is the one named, so
  // that a member the writer may leave out can be looked for.
  bool next(size_t depth, std::string_view key) {
    const char* at = p_;
    const size_t line_feeds = line_feeds_;
    if (literal(",") && member(depth, key)) return true;
    p_ = at;
    line_feeds_ = line_feeds;
    return false;
  }

  // An array whose opening bracket stands on a line depth levels deep, its
  // elements one level deeper; "[]" only where empty allows it.
  template <typename Element>
  bool list(size_t depth, bool empty, Element element) {
    if (literal("[]")) return empty;
    if (!literal("[")) return false;
    do {
      if (!newline(depth + 1) || !element()) return false;
    } while (literal(","));
    return newline(depth) && literal("]");
  }

  // A list of strings that is written null when there is none.
  bool strings(size_t depth) {
    return literal("null") || list(depth, true, [this] { return string(nullptr); });
  }

  bool boolean(std::optional<bool>* value) {
    bool got;
    if (literal("true")) {
      got = true;
    } else if (literal("false")) {
      got = false;
    } else {
      return false;
    }
    if (value) *value = got;
    return true;
  }

  // A duration as the writer writes it: the text that WriteJSONNumber gives
  // for the number that the text reads as, so digits and a decimal point
  // only, and no digit that the double does not need.
  bool duration() {
    const char* const start = p_;
    while (p_ < end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.')) ++p_;
    const size_t size = static_cast<size_t>(p_ - start);
    if (size == 0 || size > kMaxJSONNumberBytes) return false;
    double value;
    const auto parsed = std::from_chars(start, p_, value, std::chars_format::fixed);
    if (parsed.ec != std::errc() || parsed.ptr != p_) return false;
    char again[kMaxJSONNumberBytes];
    return static_cast<size_t>(WriteJSONNumber(again, value) - again) == size && std::memcmp(again, start, size) == 0;
  }

  // A string that aggregation needs: its text in place when it holds no
  // escape, else decoded into storage.
  bool name(std::string_view& value, std::string& storage) {
    const char* text = p_ + 1;
    if (!string(nullptr)) return false;
    value = std::string_view(text, static_cast<size_t>(p_ - 1 - text));
    if (value.find('\\') == std::string_view::npos) return true;
    p_ = text - 1;
    if (!string(&storage)) return false;
    value = storage;
    return true;
  }

  // The writer leaves an empty string out; any escape decodes to a byte.
  bool nonEmptyString() { return !literal("\"\"") && string(nullptr); }

  // A string as the writer escapes it, decoded into out when out is given.
  bool string(std::string* out) {
    if (!literal("\"")) return false;
    if (out) out->clear();
    const char* run = p_;
    for (;;) {
      while (end_ - p_ >= 8 && !hasSpecialByte(base::Load8(p_))) p_ += 8;
      while (p_ < end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
      if (p_ == end_) return false;
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        if (out) out->append(run, static_cast<size_t>(p_ - run));
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (out) out->append(run, static_cast<size_t>(p_ - run));
        if (!escape(out)) return false;
        run = p_;
        continue;
      }
      // Control bytes and < > & are always escaped; U+2028 and U+2029 too.
      if (c < 0x80) return false;
      const base::DecodedRune d = base::DecodeRune(std::string_view(p_, static_cast<size_t>(end_ - p_)), 0);
      if (!d.valid || d.rune == 0x2028 || d.rune == 0x2029) return false;
      p_ += d.size;
    }
  }

  // One of the escapes the writer writes, at p_ (a backslash).
  bool escape(std::string* out) {
    if (end_ - p_ < 2) return false;
    char plain = 0;
    switch (p_[1]) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': return unicodeEscape(out);
      default: return false;
    }
    if (out) out->push_back(plain);
    p_ += 2;
    return true;
  }

  // \u00XX for a control byte that has no short escape and for < > &;
  // \u2028 and \u2029.
  bool unicodeEscape(std::string* out) {
    if (end_ - p_ < 6) return false;
    char32_t value = 0;
    for (int i = 2; i < 6; ++i) {
      const int digit = lowerHex(p_[i]);
      if (digit < 0) return false;
      value = value << 4 | static_cast<char32_t>(digit);
    }
    const bool short_escape = value == '\b' || value == '\f' || value == '\n' || value == '\r' || value == '\t';
    const bool byte = (value < 0x20 && !short_escape) || value == '<' || value == '>' || value == '&';
    if (!byte && value != 0x2028 && value != 0x2029) return false;
    if (out) {
      if (byte) {
        out->push_back(static_cast<char>(value));
      } else {
        base::AppendRune(*out, value);
      }
    }
    p_ += 6;
    return true;
  }

  // The set-up values, never empty, keys ascending by bytes and none twice.
  // A key with an escape is compared by its text, which is not its order,
  // so such a map is left to the decoder.
  bool setupData() {
    if (!literal("{")) return false;
    std::string_view previous;
    bool first = true;
    do {
      if (!newline(2)) return false;
      const char* key = p_ + 1;
      if (!string(nullptr)) return false;
      const std::string_view name(key, static_cast<size_t>(p_ - 1 - key));
      if (name.find('\\') != std::string_view::npos || (!first && !(previous < name))) return false;
      previous = name;
      first = false;
      if (!literal(": ") || !string(nullptr)) return false;
    } while (literal(","));
    return newline(1) && literal("}");
  }

  // A method: an element of "methods", its brace two levels deep.
  bool method() {
    if (!literal("{") || !member(3, members::kMethodName.written) || !string(nullptr) ||
        !next(3, members::kDisplayName.written) || !string(nullptr)) {
      return false;
    }
    std::optional<bool> success;
    if (next(3, members::kSuccess.written) && !boolean(&success)) return false;
    r_.Counts.Count(success);
    if (next(3, members::kDurationMs.written) && !duration()) return false;
    if (next(3, members::kExceptionText.written) && !nonEmptyString()) return false;
    if (next(3, members::kLabels.written) && !list(3, /*empty=*/false, [this] { return label(); })) return false;
    if (next(3, members::kSampleData.written) && !sampleData()) return false;
    return newline(2) && literal("}");
  }

  // A step: an element of "labels", its brace four levels deep.
  bool label() {
    if (!literal("{") || !member(5, members::kType.written) || !string(nullptr) || !next(5, members::kText.written) ||
        !string(nullptr)) {
      return false;
    }
    if (next(5, members::kDetails.written) && !list(5, /*empty=*/false, [this] { return string(nullptr); }))
      return false;
    return newline(4) && literal("}");
  }

  // The value of "sampleData", whose key stands three levels deep.
  bool sampleData() {
    return literal("{") && member(4, members::kColumns.written) && strings(4) && next(4, members::kRows.written) &&
           (literal("null") || list(4, /*empty=*/true, [this] { return strings(5); })) && newline(3) && literal("}");
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  RenderedClass& r_;
  DecodedNames& names_;
  size_t line_feeds_ = 0;
};

}  // namespace

bool ScanWrittenForm(std::string_view text, RenderedClass& rendered, DecodedNames& names) {
  return WrittenFormReader(text, rendered, names).Class();
}

}  // namespace ruv::report
