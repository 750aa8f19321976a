#include "junit/xml_text_filter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/text.h"
#include "base/utf8.h"

namespace ruv::junit {
namespace {

// U+E000, which starts every escape.
constexpr std::string_view kEscape = "\xEE\x80\x80";

// U+E000 followed by U+E100 plus b.
void appendEscapedByte(std::string& out, unsigned char b) {
  // Byte 0x1B becomes U+E000 U+E11B, the bytes EE 80 80 EE 84 9B; byte 0xFF ends in U+E1FF, EE 87
  // BF. UnescapeXmlText relies on this layout.
  out += kEscape;
  out.push_back('\xEE');
  out.push_back(static_cast<char>(0x84 + (b >> 6)));
  out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
}

void appendEscapedBytes(std::string& out, std::string_view bytes) {
  for (const char b : bytes) appendEscapedByte(out, static_cast<unsigned char>(b));
}

constexpr bool isForbiddenControl(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// The surrogates matter for references such as "&#xD800;", which can name a value that no valid
// UTF-8 holds.
bool isForbidden(char32_t c) {
  return (c < 0x20 && isForbiddenControl(static_cast<unsigned char>(c))) || (c >= 0xD800 && c <= 0xDFFF) ||
         c == 0xFFFE || c == 0xFFFF;
}

// A byte that must be examined in text, CDATA and attribute values.
constexpr bool isSpecial(unsigned char c) { return isForbiddenControl(c) || c >= 0x80; }

// The bytes that end a run of bytes copied as they are, one bit per state;
// a table, since the filter looks at every byte of the document.
enum : uint8_t { kStopText = 1, kStopCdata = 2, kStopTag = 4, kStopDoubleQuoted = 8, kStopSingleQuoted = 16 };
constexpr std::array<uint8_t, 256> kStops = [] {
  std::array<uint8_t, 256> stops{};
  for (unsigned c = 0; c < stops.size(); ++c) {
    const bool special = isSpecial(static_cast<unsigned char>(c));
    if (special || c == '<' || c == '&' || c == ']') stops[c] |= kStopText;
    if (special || c == ']') stops[c] |= kStopCdata;
    if (c == '>' || c == '"' || c == '\'') stops[c] |= kStopTag;
    if (special || c == '&' || c == '"') stops[c] |= kStopDoubleQuoted;
    if (special || c == '&' || c == '\'') stops[c] |= kStopSingleQuoted;
  }
  return stops;
}();

#if defined(__SSE2__)
// One bit for each of the 16 bytes of v whose stops hold stop: the stops
// of kStops, found 16 bytes at a time.
template <uint8_t stop>
unsigned stopMask(__m128i v) {
  auto eq = [&](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  __m128i hit = _mm_setzero_si128();
  if constexpr (stop != kStopTag) {
    // Signed, bytes from 0x80 on are below 0x20 too.
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    hit = _mm_andnot_si128(_mm_or_si128(_mm_or_si128(eq('\t'), eq('\n')), eq('\r')), low);
  }
  if constexpr (stop == kStopText) hit = _mm_or_si128(hit, _mm_or_si128(_mm_or_si128(eq('<'), eq('&')), eq(']')));
  if constexpr (stop == kStopCdata) hit = _mm_or_si128(hit, eq(']'));
  if constexpr (stop == kStopTag) hit = _mm_or_si128(_mm_or_si128(eq('>'), eq('"')), eq('\''));
  if constexpr (stop == kStopDoubleQuoted) hit = _mm_or_si128(hit, _mm_or_si128(eq('&'), eq('"')));
  if constexpr (stop == kStopSingleQuoted) hit = _mm_or_si128(hit, _mm_or_si128(eq('&'), eq('\'')));
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// Where the first byte of s from i on whose stops hold stop is, or the
// size of s.
template <uint8_t stop>
size_t findStop(std::string_view s, size_t i) {
  const size_t n = s.size();
#if defined(__SSE2__)
  // Takes whole blocks of 16 only, so nothing past the end of s is read; the table finishes the
  // last bytes one at a time.
  for (; i + 16 <= n; i += 16) {
    const unsigned mask = stopMask<stop>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i)));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  while (i < n && (kStops[static_cast<unsigned char>(s[i])] & stop) == 0) ++i;
  return i;
}

// The bytes a UTF-8 sequence with this first byte should have; 1 for a
// byte that cannot start one.
size_t sequenceLength(unsigned char lead) {
  // Below 0xC2 are ASCII, continuation bytes, and 0xC0 and 0xC1, which could only start overlong
  // forms; from 0xF5 on, values would pass U+10FFFF.
  if (lead < 0xC2) return 1;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF5) return 4;
  return 1;
}

// The value of a character reference "&#N;" or "&#xH;" up to U+10FFFF.
bool parseCharReference(std::string_view ref, char32_t& value) {
  if (ref.size() < 4 || !ref.starts_with("&#")) return false;
  std::string_view digits = ref.substr(2, ref.size() - 3);
  const bool hex = digits.starts_with('x');
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return false;
  value = 0;
  for (const char d : digits) {
    const auto u = static_cast<unsigned char>(d);
    const int digit = hex ? base::HexValue(u) : std::isdigit(u) ? u - '0' : -1;
    if (digit < 0) return false;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    // Checked after each digit, so that a long run of digits cannot overflow value.
    if (value > 0x10FFFF) return false;
  }
  return true;
}

bool isUtf8Name(std::string_view name) {
  std::string lower;
  for (const char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower == "utf-8" || lower == "utf8";
}

// Whether the XML declaration names UTF-8 or no encoding.
bool declaresUtf8(std::string_view declaration) {
  size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return true;
  at = declaration.find_first_of("\"'", at);
  if (at == std::string_view::npos) return false;
  const size_t end = declaration.find(declaration[at], at + 1);
  if (end == std::string_view::npos) return false;
  return isUtf8Name(declaration.substr(at + 1, end - at - 1));
}

constexpr bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether markup at the start of rest, outside the root once it has ended,
// starts another document: an XML declaration or an element. 0 when more
// bytes are needed to tell, else 1 for yes and 2 for no.
int startsDocument(std::string_view rest, bool last) {
  constexpr std::string_view kDeclaration = "<?xml";
  if (rest.size() <= kDeclaration.size() && !last) return 0;
  if (rest.starts_with(kDeclaration)) return rest.size() > kDeclaration.size() && isXmlSpace(rest[5]) ? 1 : 2;
  if (rest.size() < 2) return 2;
  const auto c = static_cast<unsigned char>(rest[1]);
  return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80 ? 1 : 2;
}

// No construct that passes only whole is open.
constexpr size_t kNone = std::string_view::npos;

}  // namespace

void XmlTextFilter::Position::Advance(std::string_view bytes) {
  // A character is counted at its first byte: every byte but 0x80 to 0xBF.
  auto isLead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const auto lines = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
    // Signed, 0x80 to 0xBF are the bytes below -64.
    const auto leads = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)))) & 0xFFFFu;
    if (lines == 0) {
      column += static_cast<uint64_t>(std::popcount(leads));
      continue;
    }
    line += static_cast<uint64_t>(std::popcount(lines));
    const int after = 32 - std::countl_zero(lines);  // the bits after the last line feed
    column = 1 + static_cast<uint64_t>(std::popcount(leads >> after));
  }
#endif
  for (; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      ++line;
      column = 1;
    } else if (isLead(bytes[i])) {
      ++column;
    }
  }
}

void XmlTextFilter::countPassed(std::string_view passed) {
  if (!counted_ && !passed.empty()) {
    counted_ = true;
    // The parser does not count a byte order mark.
    if (passed.starts_with("\xEF\xBB\xBF")) {
      passed.remove_prefix(3);
      if (mark_in_piece_) mark_output_ -= std::min<size_t>(mark_output_, 3);
    }
  }
  if (mark_in_piece_) {
    mark_in_piece_ = false;
    mark_place_ = passed_;
    mark_place_.Advance(passed.substr(0, mark_output_));
    passed_ = mark_place_;
    passed_.Advance(passed.substr(mark_output_));
    return;
  }
  passed_.Advance(passed);
}

XmlTextFilter::Position XmlTextFilter::markPlace(std::string_view passed) const {
  if (!mark_in_piece_) return mark_place_;
  Position place = passed_;
  size_t mark = mark_output_;
  if (!counted_ && passed.starts_with("\xEF\xBB\xBF")) {
    passed.remove_prefix(3);
    mark -= std::min<size_t>(mark, 3);
  }
  place.Advance(passed.substr(0, mark));
  return place;
}

// Settles mode_ from the document's first bytes and returns true, or returns false when more bytes
// are needed. With last set it always settles. A declaration whose end or encoding cannot be made
// out leaves the document unchanged.
bool XmlTextFilter::decideMode(std::string_view work, bool last) {
  // A declaration longer than this is not read for its encoding.
  constexpr size_t kLongestDeclaration = 1024;
  constexpr std::string_view kDeclarationStart = "<?xml";
  std::string_view s = work;
  if (s.size() < 4 && !last) return false;
  if (s.starts_with("\xEF\xBB\xBF")) {
    s.remove_prefix(3);
  } else if (s.starts_with("\xFE\xFF") || s.starts_with("\xFF\xFE") || (s.size() >= 2 && (s[0] == 0 || s[1] == 0))) {
    mode_ = Mode::kUnchanged;  // UTF-16 or UTF-32
    return true;
  }
  // "<?xm" may still grow into a declaration with the next chunk.
  if (s.size() < kDeclarationStart.size() && kDeclarationStart.starts_with(s) && !last) return false;
  if (!s.starts_with(kDeclarationStart)) {
    mode_ = Mode::kUtf8;
    return true;
  }
  const size_t end = s.find("?>");
  if (end == std::string_view::npos) {
    if (!last && s.size() < kLongestDeclaration) return false;
    mode_ = Mode::kUnchanged;
    return true;
  }
  mode_ = declaresUtf8(s.substr(0, end)) ? Mode::kUtf8 : Mode::kUnchanged;
  return true;
}

// Handles the byte at i that findStop stopped at and returns how many bytes of work it used up, or
// 0 when the next chunk is needed to decide. What it does not replace passes as it is.
size_t XmlTextFilter::special(std::string_view work, size_t i, bool last, bool references, Output& out) {
  const auto c = static_cast<unsigned char>(work[i]);
  if (c == '&') return references ? reference(work, i, last, out) : 1;
  if (c < 0x80) {
    appendEscapedByte(out.Replace(i, 1), c);
    return 1;
  }
  // A character cut off by the chunk's end is held; at the document's end no more bytes can come,
  // and it is judged as it stands.
  if (work.size() - i < sequenceLength(c) && !last) return 0;
  const base::DecodedRune d = base::DecodeRune(work, i);
  if (!d.valid) {
    // One byte is used up, so the scan resumes at the next byte, which may start a valid
    // character.
    appendEscapedByte(out.Replace(i, 1), c);
    return 1;
  }
  const std::string_view bytes = work.substr(i, d.size);
  if (bytes == kEscape) {
    // A U+E000 of the document itself is doubled, so that UnescapeXmlText can tell it from the
    // start of an escape.
    out.Replace(i, d.size) += kEscape;
    out.text += kEscape;
  } else if (isForbidden(d.rune)) {
    appendEscapedBytes(out.Replace(i, d.size), bytes);
  }
  return d.size;
}

size_t XmlTextFilter::reference(std::string_view work, size_t i, bool last, Output& out) {
  // Longer references (leading zeros) pass unchanged.
  constexpr size_t kLongest = 64;
  const std::string_view rest = work.substr(i, kLongest);
  const size_t semicolon = rest.find(';');
  // The semicolon may come with the next chunk; once kLongest bytes are there without one, waiting
  // ends.
  if (semicolon == std::string_view::npos && !last && rest.size() < kLongest) return 0;
  char32_t value = 0;
  if (semicolon == std::string_view::npos || !parseCharReference(rest.substr(0, semicolon + 1), value)) {
    return 1;  // the ampersand passes; what follows is scanned as usual
  }
  const size_t size = semicolon + 1;
  if (value == 0xE000) {
    out.Replace(i, size) += kEscape;
    out.text += kEscape;
  } else if (isForbidden(value)) {
    // The parser would refuse the reference, so the bytes it stands for are escaped, in the form
    // raw bytes get.
    std::string bytes;
    base::AppendUTF8Pattern(bytes, value);
    appendEscapedBytes(out.Replace(i, size), bytes);
  }
  return size;
}

size_t XmlTextFilter::markup(std::string_view work, size_t i, bool last) {
  constexpr std::string_view kCommentStart = "<!--";
  constexpr std::string_view kCdataStart = "<![CDATA[";
  const std::string_view rest = work.substr(i);
  // Nine bytes are needed to tell "<![CDATA[" from other declarations, so any shorter rest waits.
  if (rest.size() < kCdataStart.size() && !last) return 0;
  size_t size = 1;
  if (rest.starts_with(kCommentStart)) {
    state_ = State::kComment;
    size = kCommentStart.size();
  } else if (rest.starts_with(kCdataStart)) {
    state_ = State::kCdata;
    size = kCdataStart.size();
  } else if (rest.starts_with("<?")) {
    state_ = State::kInstruction;
    size = 2;
  } else if (rest.starts_with("<!")) {
    state_ = State::kDeclaration;
    quote_ = 0;
    brackets_ = 0;
    size = 2;
  } else {
    state_ = State::kTag;
    end_tag_ = rest.starts_with("</");
    last_tag_byte_ = 0;
    size = end_tag_ ? 2 : 1;
  }
  return size;
}

// One call of Feed: the bytes it filters, the held ones first, and what it
// has passed of them.
struct XmlTextFilter::Piece {
  Piece(std::string& out, std::string& held, std::string_view in, bool last, bool& rewrote)
      : work(in), last(last), start(out.size()), rewritten{out, in, rewrote} {
    if (held.empty()) return;
    held_size = held.size();
    joined = std::move(held);
    held.clear();
    joined += in;
    work = joined;
    rewritten.work = joined;
    in_place = false;  // joined goes with this call
  }
  // Not copied or moved: work may point into joined.
  Piece(const Piece&) = delete;
  Piece& operator=(const Piece&) = delete;

  // The bytes of work up to end, or what they became.
  std::string_view Passed(size_t end) {
    if (in_place && !rewritten.replaced) return work.substr(0, end);
    rewritten.CopyUpTo(end);
    return std::string_view(rewritten.text).substr(start);
  }

  // Where the byte of work at i goes in what this piece passes.
  size_t PassedAt(size_t i) const { return rewritten.text.size() - start + (i - rewritten.copied); }

  std::string joined;     // the held bytes and in, where bytes were held
  size_t held_size = 0;   // the held bytes at the start of work
  std::string_view work;  // in, or joined
  const bool last;        // no piece follows
  bool in_place = true;   // what passes unchanged is returned as a part of in
  const size_t start;     // the size of out before the call
  Output rewritten;
  // Where in work the construct starts that passes only whole, if one is
  // open: a comment or document type declaration outside the root.
  size_t whole_from = kNone;
  std::string_view stopped;  // what passed before the fault, once there is one
};

std::string_view XmlTextFilter::Feed(std::string_view in, bool last, std::string& out) {
  if (fault_ || next_document_) return {};
  Piece piece(out, held_, in, last, rewrote_);
  if (mode_ == Mode::kUndecided && !decideMode(piece.work, last)) {
    held_ = piece.work;
    return {};
  }
  // Held bytes already read stay read: a long construct held whole is
  // scanned once, not again with every piece.
  const size_t resume = held_read_;
  held_read_ = 0;
  if (mode_ == Mode::kUnchanged) return piece.Passed(piece.work.size());
  if (whole_open_) piece.whole_from = 0;
  return filterUtf8(piece, resume);
}

// The loop over the bytes of a piece of a UTF-8 document: each step
// looks at the bytes from i in its state, and most bytes of text pass
// within the scan of the first.
std::string_view XmlTextFilter::filterUtf8(Piece& piece, size_t i) {
  const size_t n = piece.work.size();
  while (i < n) {
    size_t used = 0;
    switch (state_) {
      case State::kText: used = scanText(piece, i); break;
      case State::kAttribute: used = scanAttributeValue(piece, i); break;
      case State::kCdata: used = scanCdata(piece, i); break;
      case State::kTag: used = scanTag(piece, i); break;
      case State::kComment: used = passUntil(piece, i, "-->"); break;
      case State::kInstruction: used = passUntil(piece, i, "?>"); break;
      case State::kDeclaration: used = scanDeclaration(piece, i); break;
    }
    if (used == 0) {
      if (fault_ || next_document_) return piece.stopped;
      if (i == n) break;  // the scan reached the end of the piece
      return holdFrom(piece, std::min(i, piece.whole_from), i);
    }
    i += used;
    if (state_ == State::kText) piece.whole_from = kNone;
  }
  if (piece.whole_from != kNone && !piece.last) return holdFrom(piece, piece.whole_from, n);
  whole_open_ = false;
  work_begin_ += n;
  const std::string_view done = piece.Passed(n);
  countPassed(done);
  return done;
}

size_t XmlTextFilter::scanText(Piece& piece, size_t& i) {
  const std::string_view work = piece.work;
  const size_t n = work.size();
  i = findStop<kStopText>(work, i);
  if (i == n) return 0;
  if (work[i] == '<') {
    if (depth_ == 0 && root_closed_) {
      const int starts = startsDocument(work.substr(i), piece.last);
      if (starts == 0) return 0;
      if (starts == 1) {
        endDocument(piece, i);
        return 0;
      }
    }
    const size_t used = markup(work, i, piece.last);
    if (state_ == State::kTag) {
      in_name_ = false;
      names_ = 0;
    }
    // libxml2 looks for the end of these from their "<" where they
    // stand outside the root, and meets a false one in "<!-->",
    // "<!--->", a quoted ">" or "]>" in the declaration's comments:
    // given only a part, it parses that part and fails where the
    // piece ended. Given whole, it parses them as in a whole document.
    if (depth_ == 0 && (state_ == State::kComment || state_ == State::kDeclaration)) piece.whole_from = i;
    return used;
  }
  if (depth_ == 0) return 1;  // outside the root nothing is carried
  if (work[i] != ']') return special(work, i, piece.last, true, piece.rewritten);
  if (n - i < 3 && !piece.last) return 0;
  if (work.substr(i).starts_with("]]>")) {
    stopAt(piece, i, false, "\"]]>\" is not allowed in text");
    return 0;
  }
  return 1;
}

size_t XmlTextFilter::scanAttributeValue(Piece& piece, size_t& i) {
  const std::string_view work = piece.work;
  const size_t from = i;
  i = quote_ == '"' ? findStop<kStopDoubleQuoted>(work, i) : findStop<kStopSingleQuoted>(work, i);
  if (work_begin_ + i - value_begin_ > kLongestAttributeValue) {
    // The first byte past the limit, unless that came in a piece before.
    const uint64_t end = value_begin_ + kLongestAttributeValue;
    const size_t limit = end > work_begin_ ? static_cast<size_t>(end - work_begin_) : 0;
    stopAt(piece, std::max(from, limit), true,
           "an attribute value longer than " + std::to_string(kLongestAttributeValue >> 20) + " MiB is not accepted");
    return 0;
  }
  if (i == work.size()) return 0;
  if (work[i] == quote_) {
    last_tag_byte_ = quote_;
    state_ = State::kTag;
    return 1;
  }
  return special(work, i, piece.last, true, piece.rewritten);
}

size_t XmlTextFilter::scanCdata(Piece& piece, size_t& i) {
  const std::string_view work = piece.work;
  const size_t n = work.size();
  i = findStop<kStopCdata>(work, i);
  if (i == n) return 0;
  if (work[i] != ']') return special(work, i, piece.last, false, piece.rewritten);
  if (n - i < 3 && !piece.last) return 0;
  if (work.substr(i).starts_with("]]>")) {
    state_ = State::kText;
    return 3;
  }
  return 1;
}

size_t XmlTextFilter::scanTag(Piece& piece, size_t i) {
  // Byte by byte, to count and measure the names; a tag is short.
  const char c = piece.work[i];
  if (c == '>') {
    if (end_tag_) {
      if (depth_ > 0) --depth_;
      root_closed_ = depth_ == 0;
    } else if (last_tag_byte_ != '/') {
      ++depth_;
    } else if (depth_ == 0) {
      root_closed_ = true;
    }
    state_ = State::kText;
    return 1;
  }
  if (c == '"' || c == '\'') {
    in_name_ = false;
    quote_ = c;
    state_ = State::kAttribute;
    value_begin_ = work_begin_ + i + 1;
    mark(piece, i);
    return 1;
  }
  last_tag_byte_ = c;
  if (isXmlSpace(c) || c == '=' || c == '/') {
    in_name_ = false;
    return 1;
  }
  if (!in_name_) {
    in_name_ = true;
    name_bytes_ = 0;
    // The first name is the element's.
    if (++names_ > kMostAttributes + 1) {
      stopAt(piece, i, false,
             "an element with more than " + std::to_string(kMostAttributes) + " attributes is not accepted");
      return 0;
    }
    mark(piece, i);
  }
  if (++name_bytes_ > kLongestName) {
    stopAt(piece, i, true, "a name longer than " + std::to_string(kLongestName) + " bytes is not accepted");
    return 0;
  }
  return 1;
}

size_t XmlTextFilter::scanDeclaration(const Piece& piece, size_t i) {
  // The comments and processing instructions of an internal subset are
  // told apart, so that their quotes and brackets do not end it early.
  const char c = piece.work[i];
  if (quote_ != 0) {
    if (c == quote_) quote_ = 0;
  } else if (c == '<' && brackets_ > 0) {
    const std::string_view rest = piece.work.substr(i);
    if (rest.size() < 4 && !piece.last) return 0;
    if (rest.starts_with("<!--")) {
      state_ = State::kComment;
      in_subset_ = true;
      return 4;
    }
    if (rest.starts_with("<?")) {
      state_ = State::kInstruction;
      in_subset_ = true;
      return 2;
    }
  } else if (c == '"' || c == '\'') {
    quote_ = c;
  } else if (c == '[') {
    ++brackets_;
  } else if (c == ']') {
    --brackets_;
  } else if (c == '>' && brackets_ <= 0) {
    state_ = State::kText;
  }
  return 1;
}

size_t XmlTextFilter::passUntil(const Piece& piece, size_t i, std::string_view close) {
  const size_t n = piece.work.size();
  const size_t at = piece.work.find(close, i);
  if (at != std::string_view::npos) {
    state_ = in_subset_ ? State::kDeclaration : State::kText;
    in_subset_ = false;
    return at + close.size() - i;
  }
  // The last bytes may begin the closing sequence.
  const size_t keep = piece.last ? 0 : std::min(n - i, close.size() - 1);
  return n - i - keep;
}

void XmlTextFilter::mark(Piece& piece, size_t i) {
  mark_in_piece_ = true;
  mark_output_ = piece.PassedAt(i);
}

void XmlTextFilter::stopAt(Piece& piece, size_t i, bool at_mark, std::string_view reason) {
  const std::string_view passed = piece.Passed(i);
  Position place = passed_;
  if (at_mark) {
    place = markPlace(passed);
  } else {
    place.Advance(counted_ || !passed.starts_with("\xEF\xBB\xBF") ? passed : passed.substr(3));
  }
  fault_ = base::Error("line " + std::to_string(place.line) + ", column " + std::to_string(place.column) + ": " +
                       std::string(reason));
  held_.clear();
  piece.stopped = passed;
}

void XmlTextFilter::endDocument(Piece& piece, size_t i) {
  const std::string_view passed = piece.Passed(i);
  countPassed(passed);
  work_begin_ += i;
  held_.clear();
  // The next document may start in the bytes held from the piece before:
  // those are held again, and in is fed again whole.
  if (i < piece.held_size) held_ = piece.work.substr(i, piece.held_size - i);
  next_from_ = i < piece.held_size ? 0 : i - piece.held_size;
  held_read_ = 0;
  whole_open_ = false;
  next_document_ = true;
  piece.stopped = passed;
}

void XmlTextFilter::StartNextDocument() {
  mode_ = Mode::kUndecided;
  state_ = State::kText;
  depth_ = 0;
  root_closed_ = false;
  next_document_ = false;
  next_from_ = 0;
  in_subset_ = false;
  end_tag_ = false;
  last_tag_byte_ = 0;
  quote_ = 0;
  brackets_ = 0;
  in_name_ = false;
  names_ = 0;
  name_bytes_ = 0;
  mark_in_piece_ = false;
}

std::string_view XmlTextFilter::holdFrom(Piece& piece, size_t from, size_t read) {
  const std::string_view done = piece.Passed(from);
  if (from == 0 && !piece.in_place) {
    held_ = std::move(piece.joined);  // work is joined: no copy
  } else {
    held_ = piece.work.substr(from);
  }
  held_read_ = read - from;
  whole_open_ = piece.whole_from != kNone;
  work_begin_ += from;
  countPassed(done);
  return done;
}

bool HoldsXmlTextEscapes(std::string_view text) { return text.find(kEscape) != std::string_view::npos; }

void UnescapeXmlText(std::string& text) {
  size_t at = text.find(kEscape);
  if (at == std::string::npos) return;
  // In place: what an escape stands for is never longer than the escape,
  // so the bytes written never overtake those still to be read.
  const std::string_view all(text);
  char* const data = text.data();
  size_t to = at;
  size_t from = at;
  auto move = [&](size_t end) {
    std::memmove(data + to, data + from, end - from);
    to += end - from;
    from = end;
  };
  auto putEscape = [&] {
    std::memmove(data + to, kEscape.data(), kEscape.size());
    to += kEscape.size();
  };
  while (at != std::string::npos) {
    move(at);
    const std::string_view next = all.substr(at + kEscape.size(), kEscape.size());
    const auto b1 = next.size() == 3 ? static_cast<unsigned char>(next[1]) : 0;
    const auto b2 = next.size() == 3 ? static_cast<unsigned char>(next[2]) : 0;
    if (next == kEscape) {
      putEscape();
      from = at + 2 * kEscape.size();
    } else if (next.size() == 3 && next[0] == '\xEE' && b1 >= 0x84 && b1 <= 0x87 && b2 >= 0x80 && b2 <= 0xBF) {
      data[to++] = static_cast<char>(((b1 - 0x84) << 6) | (b2 & 0x3F));
      from = at + 2 * kEscape.size();
    } else {
      putEscape();  // not made by the filter: kept as it is
      from = at + kEscape.size();
    }
    at = all.find(kEscape, from);
  }
  move(text.size());
  text.resize(to);
}

}  // namespace ruv::junit
