// A pull parser that reads one JSON value from a byte stream, validating as
// it goes, for decoders that store what they read straight into records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"

namespace ruv::report {

// What a value is, told by its first byte.
enum class JSONKind : uint8_t { kObject, kArray, kString, kNumber, kTrue, kFalse, kNull };

// "object", "array", "string", "number", "boolean" or "null", as messages name them.
std::string_view JSONKindName(JSONKind kind);

// Reads the stream in large chunks and hands out one value at a time. Every
// operation returns false once the read has failed, and the first failure is
// kept: a syntax error, "unexpected EOF" for a stream cut inside the value,
// "EOF" when the stream holds no value at all, or the stream's own error.
// Nothing after the last byte of the first value is interpreted.
//
// Containers are walked by the caller:
//   r.BeginObject();
//   while (r.NextMember(key)) { ...read or skip the value... }
//   if (r.failed()) ...
class JSONReader {
 public:
  // Deeper nesting fails instead of exhausting the stack of a decoder.
  static constexpr size_t kMaxDepth = 10000;

  explicit JSONReader(base::ByteSource& in);
  ~JSONReader();
  JSONReader(const JSONReader&) = delete;
  JSONReader& operator=(const JSONReader&) = delete;

  // Skips white space and tells what the next value is, consuming nothing.
  std::optional<JSONKind> Peek();

  // Consume the opening bracket that Peek reported.
  bool BeginObject();
  bool BeginArray();
  // Moves to the next member of the innermost open object: true with its key
  // decoded into key and the colon consumed, false at the closing brace (or
  // on failure; see failed()).
  bool NextMember(std::string& key);
  // Moves to the next element of the innermost open array: true when one
  // follows, false at the closing bracket (or on failure).
  bool NextElement();

  // Read the value that Peek reported. ReadString replaces out's content;
  // bytes outside valid UTF-8 and lone surrogate escapes become U+FFFD.
  bool ReadString(std::string& out);
  bool ReadBool(bool& value);
  // Replaces text with the number's bytes, as they stand in the stream.
  bool ReadNumber(std::string& text);
  bool ReadNull();
  // Validates and discards the next value, however deeply it nests.
  bool SkipValue();
  // Skips white space and tells whether the stream ends there, with offset
  // the stream offset reached: where the stream ends, or where the text
  // that follows begins. For a document that must be the whole stream,
  // before and after its value. False, too, on a failed read (failed()).
  bool AtEnd(uint64_t& offset);

  bool failed() const { return error_.has_value(); }
  // The first failure; only after an operation returned false.
  const base::Error& error() const { return *error_; }

 private:
  bool fill(size_t n);
  int peekByte();
  int peekNonSpace();
  uint64_t offset() const { return base_offset_ + static_cast<uint64_t>(p_ - buf_.get()); }

  bool fail(base::Error error);
  bool failSyntax(int c, std::string_view context);
  bool failEof();

  bool open();
  void close();
  bool literal(std::string_view word);
  void take(std::string* text);
  int skipDigits(std::string* text);
  bool number(std::string* text);
  template <bool kStore>
  bool stringBody(std::string* out);
  template <bool kStore>
  bool escape(std::string* out);
  bool hex4(size_t at, char32_t& value);
  bool memberKey(int c, std::string* key);

  base::ByteSource& in_;
  std::unique_ptr<char[]> buf_;
  const char* p_;             // next unread byte
  char* end_;                 // end of the bytes read so far
  uint64_t base_offset_ = 0;  // stream offset of buf_[0]
  bool eof_ = false;
  std::optional<base::Error> read_error_;  // a failed read not yet needed
  bool started_ = false;                   // a value has begun: its end is "unexpected EOF"
  bool first_ = false;                     // the innermost container has not been stepped into
  size_t depth_ = 0;
  std::string skip_stack_;  // the brackets SkipValue has open
  std::optional<base::Error> error_;
};

}  // namespace ruv::report
