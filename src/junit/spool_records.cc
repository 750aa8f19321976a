/*
 * Encodes set-up values, class times and methods as tagged byte records, and decodes a run of them
 * into one class's record. Fields follow a record's tag without names or separators, so
 * MethodRecordBytes, AppendMethodRecord, WriteMethodRecord and DecodeClassRecords must go through
 * a method's fields in the same order, and a change to one needs the same change in the others.
 * AppendMethodRecord writes into room measured beforehand, while WriteMethodRecord hands out
 * pieces and leaves large texts outside. Decoding fills a DecodedClass that is used again for the
 * next class, and whose room can be released when it has grown large.
 */
#include "junit/spool_records.h"

#include <cstring>

namespace ruv::junit {
namespace {

// The decoder takes a record with neither of the other two tags for a method, so a new kind of
// record needs its own branch there, ahead of the method's.
constexpr char kMethodRecord = 'M';
constexpr char kSetupRecord = 'S';
constexpr char kDurationRecord = 'D';

// An optional list's size is written one more than it is, and 0 for none.
template <typename T>
uint64_t optionalSize(const std::optional<T>& list) {
  // Keeps a list that is present but empty (1) apart from an absent one (0).
  return list ? list->size() + 1 : 0;
}

// Must agree with writeSize: one byte, and one more for each further seven bits, so 127 takes one
// byte and 128 takes two.
size_t sizeBytes(uint64_t n) {
  size_t bytes = 1;
  for (; n >= 0x80; n >>= 7) ++bytes;
  return bytes;
}

// Returns the place after the last byte written. 300 becomes 0xAC 0x02: its low seven bits, 44,
// with the high bit set, then 300 >> 7 = 2.
char* writeSize(char* at, uint64_t n) {
  for (; n >= 0x80; n >>= 7) *at++ = static_cast<char>(0x80 | (n & 0x7F));
  *at++ = static_cast<char>(n);
  return at;
}

size_t stringBytes(std::string_view s) { return sizeBytes(s.size()) + s.size(); }

// A method's texts are written with their size doubled, and one more for a
// text placed outside the record, which its place follows instead of its
// bytes.
size_t textBytes(std::string_view s) { return sizeBytes(uint64_t{s.size()} << 1) + s.size(); }

// Writes what PutSize and PutString would append into room made for it
// beforehand, so that a record is appended in one go.
class RecordWriter {
 public:
  // The room from at on must hold all that MethodRecordBytes counts, since the writes move at_ on
  // without looking for an end.
  explicit RecordWriter(char* at) : at_(at) {}
  void tag(char c) { *at_++ = c; }
  // The bytes go in the machine's own order, which is enough for records read back in the same
  // run; they are copied because at_ need not be aligned for a double.
  void number(double d) {
    std::memcpy(at_, &d, sizeof d);
    at_ += sizeof d;
  }
  void size(uint64_t n) { at_ = writeSize(at_, n); }
  // The size is written plain here but doubled in text, so a field written by one must be read by
  // its counterpart, view or text, or its size comes out wrong.
  void string(std::string_view s) {
    size(s.size());
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }
  void text(std::string_view s) {
    size(uint64_t{s.size()} << 1);
    std::memcpy(at_, s.data(), s.size());
    at_ += s.size();
  }

 private:
  char* at_;
};

}  // namespace

void PutSize(std::string& out, uint64_t n) {
  // Ten bytes are enough for 64 bits at seven a byte: nine carry 63 bits and the tenth the last
  // one.
  char bytes[10];
  out.append(bytes, static_cast<size_t>(writeSize(bytes, n) - bytes));
}

void PutString(std::string& out, std::string_view s) {
  PutSize(out, s.size());
  out.append(s);
}

void AppendSetupRecord(std::string& out, std::string_view name, std::string_view value) {
  out.push_back(kSetupRecord);
  PutString(out, name);
  PutString(out, value);
}

void AppendClassDurationRecord(std::string& out, double ms) {
  out.push_back(kDurationRecord);
  char bytes[sizeof ms];
  std::memcpy(bytes, &ms, sizeof ms);
  out.append(bytes, sizeof ms);
}

size_t MethodRecordBytes(const report::MethodJSON& method) {
  // The 3 counts the one-byte tags of the record, the success and the duration. Texts are counted
  // as held inside the record, so the result does not apply to a record whose texts
  // WriteMethodRecord places outside.
  size_t size = 3 + stringBytes(method.MethodName) + stringBytes(method.DisplayName) + textBytes(method.ExceptionText) +
                sizeBytes(method.Labels.size());
  if (method.DurationMs) size += sizeof(double);
  for (const report::LabelJSON& label : method.Labels) {
    size += stringBytes(label.Type) + textBytes(label.Text) + sizeBytes(label.Details.size());
    for (const std::string& detail : label.Details) size += textBytes(detail);
  }
  // Sample data, rare in test cases: a tag, then its lists.
  const std::optional<report::SampleData>& sample = method.SampleData;
  size += 1;
  if (sample) {
    size += sizeBytes(optionalSize(sample->Columns)) + sizeBytes(optionalSize(sample->Rows));
    if (sample->Columns) {
      for (const std::string& column : *sample->Columns) size += stringBytes(column);
    }
    if (sample->Rows) {
      for (const auto& row : *sample->Rows) {
        size += sizeBytes(optionalSize(row));
        if (row) {
          for (const std::string& cell : *row) size += stringBytes(cell);
        }
      }
    }
  }
  return size;
}

void AppendMethodRecord(std::string& out, const report::MethodJSON& method) {
  // This must be exactly what the writer below produces: at + size becomes the string's length, so
  // a count too high would leave bytes never written in the record, and one too low would let the
  // writer run past its room.
  const size_t size = MethodRecordBytes(method);
  const std::optional<report::SampleData>& sample = method.SampleData;
  const size_t at = out.size();
  // The library of g++ 12 may offer the callback more room than asked
  // for; the record goes at at all the same.
  out.resize_and_overwrite(at + size, [&](char* data, size_t) {
    RecordWriter w(data + at);
    w.tag(kMethodRecord);
    w.string(method.MethodName);
    w.string(method.DisplayName);
    // An absent result is written as 'n', to keep it apart from a failure, 'f'.
    w.tag(method.Success ? (*method.Success ? 't' : 'f') : 'n');
    w.tag(method.DurationMs ? 'd' : 'n');
    if (method.DurationMs) w.number(*method.DurationMs);
    w.text(method.ExceptionText);
    w.size(method.Labels.size());
    for (const report::LabelJSON& label : method.Labels) {
      w.string(label.Type);
      w.text(label.Text);
      w.size(label.Details.size());
      for (const std::string& detail : label.Details) w.text(detail);
    }
    w.tag(sample ? 's' : 'n');
    if (sample) {
      w.size(optionalSize(sample->Columns));
      if (sample->Columns) {
        for (const std::string& column : *sample->Columns) w.string(column);
      }
      w.size(optionalSize(sample->Rows));
      if (sample->Rows) {
        for (const auto& row : *sample->Rows) {
          w.size(optionalSize(row));
          if (row) {
            for (const std::string& cell : *row) w.string(cell);
          }
        }
      }
    }
    return at + size;
  });
}

// Undoes writeSize: each byte adds its low seven bits above those before it, and one below 0x80
// ends the number, so 0xAC 0x02 gives 44 + (2 << 7) = 300. A whole number must be left in bytes_.
uint64_t SpoolReader::size() {
  uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(bytes_.front());
    bytes_.remove_prefix(1);
    n |= uint64_t{b & 0x7Fu} << shift;
    if (b < 0x80) return n;
  }
}

// The low bit of the first number tells the two forms apart: a text of 5 bytes starts with 10 when
// its bytes follow, and with 11 when its place follows. On true only bytes is set, a view that
// lasts as long as the spool bytes do; on false only size and offset are.
bool SpoolReader::text(std::string_view& bytes, uint64_t& offset, uint64_t& size) {
  const uint64_t n = this->size();
  if ((n & 1) == 0) {
    bytes = take(n >> 1);
    return true;
  }
  size = n >> 1;
  offset = this->size();
  return false;
}

double SpoolReader::number() {
  double d;
  std::memcpy(&d, bytes_.data(), sizeof d);
  bytes_.remove_prefix(sizeof d);
  return d;
}

// Overwrites the class decoded before, so each field read below is assigned or reset first, and a
// new field needs the same or it would carry over from another class. The bytes may lie in
// scratch.bytes, which decoding leaves alone, but must not change meanwhile, as the reader hands
// out views of them.
void DecodeClassRecords(std::string_view package, std::string_view className, std::string_view bytes,
                        DecodedClass& scratch) {
  report::PerClassJSON& record = scratch.record;
  record.PackageName = package;
  record.ClassName = className;
  record.DisplayName = className;
  record.SetupData.clear();
  record.DurationMs.reset();
  // A class without methods leaves no list behind, so one is made here to fill.
  if (!record.Methods) record.Methods.emplace();
  std::vector<report::MethodJSON>& methods = *record.Methods;
  size_t count = 0;
  report::MethodNamer& names = scratch.names;
  names.Clear();
  scratch.outside.clear();
  SpoolReader in(bytes);
  // A text of the method being decoded, or where it is kept outside.
  auto text = [&](std::string& into, std::optional<size_t> label, std::optional<size_t> detail) {
    std::string_view inside;
    uint64_t offset = 0;
    uint64_t size = 0;
    if (in.text(inside, offset, size)) {
      into = inside;
      return;
    }
    into.clear();
    // count already includes the method being decoded, so its index is count - 1.
    scratch.outside.push_back({offset, size, count - 1, label, detail});
  };
  while (!in.done()) {
    const char tag = in.tag();
    if (tag == kSetupRecord) {
      // Read in a statement of its own: the order in which a call's arguments are evaluated is not
      // fixed, and the name must be taken from the reader before the value.
      const std::string_view name = in.view();
      record.SetupData.insert_or_assign(std::string(name), in.string());
      continue;
    }
    if (tag == kDurationRecord) {
      record.DurationMs = record.DurationMs.value_or(0) + in.number();
      continue;
    }
    // A method left in the list from the last class is used first, then a spare one, and only then
    // is a new one made, so that strings already allocated serve again.
    if (count == methods.size()) {
      if (scratch.spare_methods.empty()) {
        methods.emplace_back();
      } else {
        methods.push_back(std::move(scratch.spare_methods.back()));
        scratch.spare_methods.pop_back();
      }
    }
    // The reference is good for this record only, as the list may grow and move its methods at the
    // next.
    report::MethodJSON& method = methods[count++];
    names.AssignTo(in.view(), method.MethodName);
    method.DisplayName = in.view();
    const char success = in.tag();
    method.Success.reset();
    if (success != 'n') method.Success = success == 't';
    method.DurationMs.reset();
    if (in.tag() == 'd') method.DurationMs = in.number();
    text(method.ExceptionText, std::nullopt, std::nullopt);
    method.Labels.resize(in.size());
    for (size_t l = 0; l < method.Labels.size(); ++l) {
      report::LabelJSON& label = method.Labels[l];
      label.Type = in.view();
      text(label.Text, l, std::nullopt);
      label.Details.resize(in.size());
      for (size_t d = 0; d < label.Details.size(); ++d) text(label.Details[d], l, d);
    }
    method.SampleData.reset();
    if (in.tag() == 's') {
      report::SampleData& data = method.SampleData.emplace();
      // The number read is one more than the list's size: 4 makes three columns, 1 an empty list,
      // and 0 leaves Columns unset. Rows and their cells are read likewise.
      if (const uint64_t columns = in.size(); columns > 0) {
        data.Columns.emplace(columns - 1);
        for (std::string& column : *data.Columns) column = in.view();
      }
      if (const uint64_t rows = in.size(); rows > 0) {
        data.Rows.emplace(rows - 1);
        for (auto& row : *data.Rows) {
          if (const uint64_t cells = in.size(); cells > 0) {
            row.emplace(cells - 1);
            for (std::string& cell : *row) cell = in.view();
          }
        }
      }
    }
  }
  // The methods of a larger class wait for the next one; no methods is no list.
  for (size_t i = count; i < methods.size(); ++i) scratch.spare_methods.push_back(std::move(methods[i]));
  // Cuts off the methods past count, whose contents have just been moved to the spares.
  methods.resize(count);
  if (count == 0) record.Methods.reset();
}

namespace {
// Room beyond this is freed after use rather than kept for the next class.
constexpr size_t kLargeRoom = 16 << 20;
}  // namespace

// The indexes fit only the record decoded together with the text's entry in outside: they lead
// nowhere once ReleaseLargeRoom has replaced the record or another class has been decoded.
const std::string& DecodedClass::StandIn(const OutsideText& text) const {
  const report::MethodJSON& method = (*record.Methods)[text.method];
  if (!text.label) return method.ExceptionText;
  const report::LabelJSON& label = method.Labels[*text.label];
  return text.detail ? label.Details[*text.detail] : label.Text;
}

void DecodedClass::ReleaseLargeBytes() {
  // Swapped with an empty string: assigning one keeps the room.
  if (bytes.capacity() >= kLargeRoom) std::string().swap(bytes);
}

// Adds up the capacity of bytes and of the failure texts, so 10 MiB of each passes the limit of 16
// MiB though neither does alone. Capacity counts rather than size, since a cleared string keeps
// its room.
void DecodedClass::ReleaseLargeRoom() {
  size_t room = bytes.capacity();
  if (record.Methods) {
    for (const report::MethodJSON& method : *record.Methods) room += method.ExceptionText.capacity();
  }
  if (room < kLargeRoom) return;
  std::string().swap(bytes);
  record = report::PerClassJSON();
  spare_methods.clear();
}

// Goes over the method twice: first to place its large texts and note where, then to write the
// record, taking the places in turn. Both passes must visit the texts in the same order and with
// the same test of size, or a text would be given another's place. With large at 100, a failure
// text of 150 bytes is written as 150 * 2 + 1 = 301 and its place.
void WriteMethodRecord(const report::MethodJSON& method, size_t large,
                       const std::function<uint64_t(std::string_view)>& place,
                       const std::function<void(std::string_view)>& put) {
  // The large texts are placed first, so that the record's bytes follow
  // them in one run.
  std::vector<uint64_t> places;
  auto placeText = [&](std::string_view s) {
    if (s.size() >= large) places.push_back(place(s));
  };
  placeText(method.ExceptionText);
  for (const report::LabelJSON& label : method.Labels) {
    placeText(label.Text);
    for (const std::string& detail : label.Details) placeText(detail);
  }
  size_t placed = 0;
  std::string part;  // the record's bytes not yet handed to put
  auto handOn = [&] {
    // A piece can exceed large, as strings are appended whole: with large at 100, 90 waiting bytes
    // and a string of 50 with its one-byte size go out as 141.
    if (part.size() < large) return;
    put(part);
    part.clear();
  };
  auto string = [&](std::string_view s) {
    PutString(part, s);
    handOn();
  };
  auto text = [&](std::string_view s) {
    if (s.size() >= large) {
      PutSize(part, (uint64_t{s.size()} << 1) | 1);
      // These two numbers are short, so they wait in part for a later string or the end.
      PutSize(part, places[placed++]);
      return;
    }
    PutSize(part, uint64_t{s.size()} << 1);
    part.append(s);
    handOn();
  };
  part.push_back(kMethodRecord);
  string(method.MethodName);
  string(method.DisplayName);
  part.push_back(method.Success ? (*method.Success ? 't' : 'f') : 'n');
  part.push_back(method.DurationMs ? 'd' : 'n');
  if (method.DurationMs) {
    char bytes[sizeof(double)];
    std::memcpy(bytes, &*method.DurationMs, sizeof bytes);
    part.append(bytes, sizeof bytes);
  }
  text(method.ExceptionText);
  PutSize(part, method.Labels.size());
  for (const report::LabelJSON& label : method.Labels) {
    string(label.Type);
    text(label.Text);
    PutSize(part, label.Details.size());
    for (const std::string& detail : label.Details) text(detail);
  }
  const std::optional<report::SampleData>& sample = method.SampleData;
  part.push_back(sample ? 's' : 'n');
  if (sample) {
    PutSize(part, optionalSize(sample->Columns));
    if (sample->Columns) {
      for (const std::string& column : *sample->Columns) string(column);
    }
    PutSize(part, optionalSize(sample->Rows));
    if (sample->Rows) {
      for (const auto& row : *sample->Rows) {
        PutSize(part, optionalSize(row));
        if (row) {
          for (const std::string& cell : *row) string(cell);
        }
      }
    }
  }
  // Hands on what remains; part is empty here if the last string has just filled a piece.
  if (!part.empty()) put(part);
}

}  // namespace ruv::junit
