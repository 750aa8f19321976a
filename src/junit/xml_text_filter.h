// Carries characters that XML 1.0 forbids through the XML parser. Test
// output holds control characters (ANSI colour codes above all) and bytes
// that are not UTF-8, and JUnit writers put them into the file raw or as
// character references such as "&#27;", which the parser refuses. The
// filter rewrites them into private-use characters the parser accepts, and
// UnescapeXmlText turns those back into the original bytes.
#pragma once

#include <string>
#include <string_view>

namespace ruv::junit {

// Rewrites a UTF-8 document on its way to the parser. In character data,
// CDATA sections and attribute values, each byte of a forbidden character
// (a C0 control other than tab, line feed and carriage return, U+FFFE,
// U+FFFF, a surrogate) or of an invalid UTF-8 sequence, whether raw or
// named by a character reference (outside CDATA), becomes U+E000 followed
// by U+E100 plus the byte; a genuine U+E000 there is doubled. Markup,
// comments, processing instructions, the document type declaration and
// text outside the root element pass unchanged, so what is malformed there
// still fails. Line feeds are never added or removed. A document in another
// encoding passes unchanged, and Rewrote() stays false.
class XmlTextFilter {
 public:
  // The rewritten form of in: a part of in itself when nothing in it is
  // rewritten (nor held back from the piece before), so that most pieces
  // are never copied, and otherwise what was appended to out. Valid while
  // in and out are. Bytes that may begin a construct completed by the next
  // piece are held back until then; last says no piece follows.
  std::string_view Feed(std::string_view in, bool last, std::string& out);

  // Whether a character has been rewritten so far. Until one is, no text
  // taken from what Feed returned needs UnescapeXmlText.
  bool Rewrote() const { return rewrote_; }

 private:
  enum class Mode { kUndecided, kUtf8, kUnchanged };
  enum class State { kText, kTag, kAttribute, kComment, kCdata, kInstruction, kDeclaration };

  // What Feed appends to: the bytes of the piece pass unchanged but where
  // they are rewritten, and each run between rewrites is copied in one go.
  struct Output {
    std::string& text;
    std::string_view work;  // the piece
    bool& rewrote;          // set by the first Replace
    size_t copied = 0;      // the bytes of work before this are in text
    bool replaced = false;  // Replace was called on this piece
    // Appends the bytes before at.
    void CopyUpTo(size_t at) {
      text.append(work.data() + copied, at - copied);
      copied = at;
    }
    // Appends the bytes before at, passes over size bytes from at, and
    // returns text for what stands for them.
    std::string& Replace(size_t at, size_t size) {
      CopyUpTo(at);
      copied = at + size;
      rewrote = true;
      replaced = true;
      return text;
    }
  };

  bool decideMode(std::string_view work, bool last);
  // Each returns how many bytes of work from i it consumed, or 0 when it
  // needs bytes that have not arrived yet; bytes it does not rewrite in
  // out pass unchanged.
  size_t special(std::string_view work, size_t i, bool last, bool references, Output& out);
  size_t markup(std::string_view work, size_t i, bool last);
  size_t reference(std::string_view work, size_t i, bool last, Output& out);

  Mode mode_ = Mode::kUndecided;
  State state_ = State::kText;
  std::string held_;        // bytes held back from the previous piece
  size_t depth_ = 0;        // open elements
  bool end_tag_ = false;    // the open tag is an end tag
  char last_tag_byte_ = 0;  // the last byte of the open tag outside values
  char quote_ = 0;          // the quote of the open attribute value or declaration literal
  int brackets_ = 0;        // open "[" of the document type declaration
  bool rewrote_ = false;    // a character has been rewritten
};

// Turns what XmlTextFilter made of a text or attribute value back into the
// original bytes.
void UnescapeXmlText(std::string& text);

// Whether UnescapeXmlText may change text; most texts it leaves alone.
bool HoldsXmlTextEscapes(std::string_view text);

}  // namespace ruv::junit
