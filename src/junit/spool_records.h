// The spool form of a class's records: how the importer keeps the set-up
// values and methods it has read, in its spool file and in the class files
// it hands to its writing threads, until the class's file is written. The form is the
// importer's own and never outlives a run, so its records are read back
// whole and unchecked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/name_table.h"
#include "record/records.h"

namespace ruv::junit {

// Appends a size: seven bits a byte, low bits first, the high bit set on all
// but the last byte. Most sizes are below 128 and take one byte, which
// keeps the spool short.
void PutSize(std::string& out, uint64_t n);
// Appends a string's size, then its bytes.
void PutString(std::string& out, std::string_view s);

// Appends the record of a set-up value.
void AppendSetupRecord(std::string& out, std::string_view name, std::string_view value);
// Appends the record of time the class took itself, in milliseconds.
void AppendClassDurationRecord(std::string& out, double ms);
// Appends the record of a method, with its name as written, in one piece.
void AppendMethodRecord(std::string& out, const report::MethodJSON& method);
// The bytes of the method's record, as AppendMethodRecord appends them.
size_t MethodRecordBytes(const report::MethodJSON& method);
// Hands each text of the method (its failure text, its steps' texts and
// details) of at least large bytes to place, which keeps it outside the
// record, unmoved, and returns where; then hands the bytes of the record,
// which names those places instead, to put in order, in pieces of about
// large bytes. A record far larger than usual so goes to the spool without
// a copy of it in memory, and its class file is written without reading its
// huge texts back whole.
void WriteMethodRecord(const report::MethodJSON& method, size_t large,
                       const std::function<uint64_t(std::string_view)>& place,
                       const std::function<void(std::string_view)>& put);

// Reads back what the functions above appended.
class SpoolReader {
 public:
  explicit SpoolReader(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return bytes_.empty(); }
  char tag() {
    const char c = bytes_.front();
    bytes_.remove_prefix(1);
    return c;
  }
  uint64_t size();
  // What AppendClassDurationRecord and AppendMethodRecord wrote of a time.
  double number();
  std::string_view view() { return take(size()); }
  std::string string() { return std::string(view()); }
  // A text of a method record: its bytes, or false and where WriteMethodRecord
  // placed it (offset) and its size.
  bool text(std::string_view& bytes, uint64_t& offset, uint64_t& size);

 private:
  std::string_view take(uint64_t n) {
    const std::string_view s = bytes_.substr(0, n);
    bytes_.remove_prefix(n);
    return s;
  }

  std::string_view bytes_;
};

// A text of a decoded class kept outside its records: where it was placed,
// and which string of the record stands for it (left empty), by method,
// step (none for the failure text) and detail (none for the step's text).
struct OutsideText {
  uint64_t offset;
  uint64_t size;
  size_t method;
  std::optional<size_t> label;
  std::optional<size_t> detail;
};

// A class's record decoded from its records, and what the next decode
// reuses: with their strings and lists kept, the records of most classes
// fit where the last one's were.
struct DecodedClass {
  std::string bytes;  // room for the caller to read records into
  report::PerClassJSON record;
  std::vector<report::MethodJSON> spare_methods;  // beyond the last record's count
  report::MethodNamer names;
  std::vector<OutsideText> outside;  // the record's texts kept outside its records
  // The string of record that stands for the text.
  const std::string& StandIn(const OutsideText& text) const;
  // Frees the room of a class far larger than most, rather than keep it
  // for the next decode until the run ends.
  void ReleaseLargeRoom();
  // Frees the room of bytes alone where ReleaseLargeRoom would free it.
  void ReleaseLargeBytes();
};

// Makes scratch.record the record of the class with this package and name
// from the records in bytes, in order: a later set-up value of a name
// replaces an earlier one, the class's times add up, repeated method names
// are numbered as event logs number them, and a class without methods has
// no list.
void DecodeClassRecords(std::string_view package, std::string_view className, std::string_view bytes,
                        DecodedClass& scratch);

}  // namespace ruv::junit
