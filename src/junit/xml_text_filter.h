// Carries characters that XML 1.0 forbids through the XML parser. Test
// output holds control characters (ANSI colour codes above all) and bytes
// that are not UTF-8, and JUnit writers put them into the file raw or as
// character references such as "&#27;", which the parser refuses. The
// filter rewrites them into private-use characters the parser accepts, and
// UnescapeXmlText turns those back into the original bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ruv::junit {

// Bounds on markup that no test runner comes near, so that a hostile
// document fails at once rather than costing the parser time or memory
// that grows faster than the document: libxml2 compares each attribute of
// an element with every other one, and holds a whole start tag until it
// ends. A failure message may be long, so the bound on values is generous.
inline constexpr size_t kMostAttributes = 1000;             // of one element
inline constexpr size_t kLongestName = 1024;                // bytes of an element or attribute name
inline constexpr size_t kLongestAttributeValue = 16 << 20;  // bytes of one value as written

// Rewrites a UTF-8 document on its way to the parser. In character data,
// CDATA sections and attribute values, each byte of a forbidden character
// (a C0 control other than tab, line feed and carriage return, U+FFFE,
// U+FFFF, a surrogate) or of an invalid UTF-8 sequence, whether raw or
// named by a character reference (outside CDATA), becomes U+E000 followed
// by U+E100 plus the byte; a genuine U+E000 there is doubled. Markup,
// comments, processing instructions, the document type declaration and
// text outside the root element pass unchanged, so what is malformed there
// still fails; a comment or the document type declaration outside the root
// passes only once it has arrived whole, since the parser would read a part
// of it as if it were all. Line feeds are never added or removed. A
// document in another encoding passes unchanged, and Rewrote() stays false.
//
// In a UTF-8 document the filter also refuses what the parser would pay
// too much for (an element with more than kMostAttributes attributes, a
// name longer than kLongestName, a value longer than kLongestAttributeValue)
// and "]]>" in text, which XML forbids and the parser finds only when the
// three bytes reach it in one piece. Feed then passes the bytes before the
// fault and nothing after, and Fault() says where and why.
class XmlTextFilter {
 public:
  // The rewritten form of in: a part of in itself when nothing in it is
  // rewritten (nor held back from the piece before), so that most pieces
  // are never copied, and otherwise what was appended to out. Valid while
  // in and out are. Bytes that may begin a construct completed by the next
  // piece are held back until then; last is true when no piece follows.
  std::string_view Feed(std::string_view in, bool last, std::string& out);

  // Whether a character has been rewritten so far. Until one is, no text
  // taken from what Feed returned needs UnescapeXmlText.
  bool Rewrote() const { return rewrote_; }

  // The fault that stopped the filter, as "line L, column C: reason", the
  // place counted as the parser counts it (see Position); once set, Feed
  // passes nothing more.
  const std::optional<base::Error>& Fault() const { return fault_; }

  // Several documents may follow one another (cargo's libtest writes one a
  // test binary): once the root element has ended, an XML declaration or
  // an element that starts another document stops the filter there. Feed
  // then passes the bytes before it, AtNextDocument() is true, and the
  // bytes of in from NextDocumentAt() on belong to the next document: they
  // are fed again after StartNextDocument(), which reads it as a document
  // of its own (its encoding too). Only a UTF-8 document is looked into.
  bool AtNextDocument() const { return next_document_; }
  size_t NextDocumentAt() const { return next_from_; }
  void StartNextDocument();
  // Where the next document starts, in the whole input, as Fault() counts.
  uint64_t NextDocumentLine() const { return passed_.line; }
  uint64_t NextDocumentColumn() const { return passed_.column; }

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

  // A place in what Feed passed: lines counted by line feeds, columns by
  // characters, a byte order mark not counted.
  struct Position {
    uint64_t line = 1;
    uint64_t column = 1;
    // Moves past bytes.
    void Advance(std::string_view bytes);
  };

  struct Piece;

  bool decideMode(std::string_view work, bool last);
  // Filters a piece of a UTF-8 document from i on (the held bytes before i
  // are read already) and returns what passes.
  std::string_view filterUtf8(Piece& piece, size_t i);
  // The steps of filterUtf8, one for each state: each returns how many
  // bytes of the piece from i it consumed, or 0 when it needs bytes that
  // have not arrived yet, when it stopped at a fault, or when a scan moved
  // i to the end of the piece. The four that run for every run of text and
  // every byte of a tag are inlined into the loop: called, they made the
  // filter half as slow again.
  [[gnu::always_inline]] inline size_t scanText(Piece& piece, size_t& i);
  [[gnu::always_inline]] inline size_t scanAttributeValue(Piece& piece, size_t& i);
  [[gnu::always_inline]] inline size_t scanCdata(Piece& piece, size_t& i);
  [[gnu::always_inline]] inline size_t scanTag(Piece& piece, size_t i);
  size_t scanDeclaration(const Piece& piece, size_t i);
  // Up to the end of close, in a comment or processing instruction.
  size_t passUntil(const Piece& piece, size_t i, std::string_view close);
  // The open name or value starts at i.
  void mark(Piece& piece, size_t i);
  // Passes the bytes before i and stops, the fault's place at i or at the
  // mark.
  void stopAt(Piece& piece, size_t i, bool at_mark, std::string_view reason);
  // Passes the bytes before i, where another document starts, and stops.
  void endDocument(Piece& piece, size_t i);
  // Passes the bytes before from and holds back the rest for the next
  // piece, those before read having been read already.
  std::string_view holdFrom(Piece& piece, size_t from, size_t read);
  // Counts the lines and columns of what a piece passed, and places a mark
  // made in it.
  void countPassed(std::string_view passed);
  // Where the open name or value starts, in a piece that passed passed.
  Position markPlace(std::string_view passed) const;
  // Each returns how many bytes of work from i it consumed, or 0 when it
  // needs bytes that have not arrived yet; bytes it does not rewrite in
  // out pass unchanged.
  size_t special(std::string_view work, size_t i, bool last, bool references, Output& out);
  size_t markup(std::string_view work, size_t i, bool last);
  size_t reference(std::string_view work, size_t i, bool last, Output& out);

  Mode mode_ = Mode::kUndecided;
  State state_ = State::kText;
  std::string held_;            // bytes held back from the previous piece
  size_t held_read_ = 0;        // the first bytes of held_ the filter has read already
  bool whole_open_ = false;     // held_ starts with a construct that passes only whole
  bool in_subset_ = false;      // the open comment or instruction is in the document type declaration
  size_t depth_ = 0;            // open elements
  bool root_closed_ = false;    // the root element has ended
  bool next_document_ = false;  // stopped where another document starts
  size_t next_from_ = 0;        // the bytes of the last in before it
  bool end_tag_ = false;        // the open tag is an end tag
  char last_tag_byte_ = 0;      // the last byte of the open tag outside values
  char quote_ = 0;              // the quote of the open attribute value or declaration literal
  int brackets_ = 0;            // open "[" of the document type declaration
  bool rewrote_ = false;        // a character has been rewritten

  std::optional<base::Error> fault_;
  bool counted_ = false;      // the first bytes passed have been counted
  Position passed_;           // the place after what Feed has passed
  uint64_t work_begin_ = 0;   // the offset in the input of the piece's first byte, held bytes included
  bool in_name_ = false;      // in the open tag, inside a name
  size_t names_ = 0;          // the names of the open tag so far, its element's included
  size_t name_bytes_ = 0;     // the bytes of the open name so far
  uint64_t value_begin_ = 0;  // the offset in the input of the open value's first byte
  // The start of the open name or value: where in what this piece passed
  // (mark_output_), until the piece ends and its place is counted
  // (mark_place_).
  bool mark_in_piece_ = false;
  size_t mark_output_ = 0;
  Position mark_place_;
};

// Turns what XmlTextFilter made of a text or attribute value back into the
// original bytes.
void UnescapeXmlText(std::string& text);

// Whether UnescapeXmlText may change text; most texts it leaves alone.
bool HoldsXmlTextEscapes(std::string_view text);

}  // namespace ruv::junit
