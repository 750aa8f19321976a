#include "record/per_class_json.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>

#include "base/borrowed_thread_value.h"
#include "base/file.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "json/json_reader.h"
#include "record/per_class_members.h"

namespace ruv::report {
namespace {

void member(JSONTextWriter& w, std::string_view key, std::string_view value) {
  w.Key(key);
  w.String(value);
}

// The members that the file leaves out when empty.
void memberUnlessEmpty(JSONTextWriter& w, std::string_view key, std::string_view value) {
  if (!value.empty()) member(w, key, value);
}

void memberUnlessEmpty(JSONTextWriter& w, std::string_view key, const std::optional<bool>& value) {
  if (!value) return;
  w.Key(key);
  w.Bool(*value);
}

// A duration is written only where it is one, finite and not negative: a
// record made in code might hold anything, and a file must read back.
void memberUnlessEmpty(JSONTextWriter& w, std::string_view key, const std::optional<double>& value) {
  if (!value || !std::isfinite(*value) || *value < 0) return;
  w.Key(key);
  w.Number(*value);
}

// A list written element by element, or null when there is none.
template <typename T, typename AppendElement>
void appendList(JSONTextWriter& w, const std::optional<std::vector<T>>& list, AppendElement append_element) {
  if (!list) {
    w.Null();
    return;
  }
  w.BeginArray();
  for (const T& element : *list) append_element(element);
  w.EndArray();
}

void appendStrings(JSONTextWriter& w, const std::optional<std::vector<std::string>>& list) {
  appendList(w, list, [&](const std::string& s) { w.String(s); });
}

void appendSampleData(JSONTextWriter& w, const SampleData& data) {
  w.BeginObject();
  w.Key(members::kColumns.key());
  appendStrings(w, data.Columns);
  w.Key(members::kRows.key());
  appendList(w, data.Rows, [&](const std::optional<std::vector<std::string>>& row) { appendStrings(w, row); });
  w.EndObject();
}

// Writes the outside strings of a record in place of the empty strings that
// stand for them: each text streamed through the escaper, the JSON text
// handed to out whenever it has grown to a mebibyte, so that neither the
// text nor its JSON stands whole in memory.
class Outside {
 public:
  static constexpr size_t kFlushBytes = size_t{1} << 20;

  Outside(const OutsideStrings& strings, std::string& text, base::ByteSink& out)
      : strings_(strings), text_(text), out_(out) {}

  // Whether s stands for an outside string.
  bool Holds(const std::string& s) const { return !strings_.empty() && strings_.contains(&s); }

  // Writes s as a string value where it stands for an outside string;
  // otherwise writes nothing and returns false.
  bool String(JSONTextWriter& w, const std::string& s) {
    if (strings_.empty()) return false;
    const auto it = strings_.find(&s);
    if (it == strings_.end()) return false;
    w.String("");
    text_.pop_back();  // the closing quote comes after the text
    pending_.clear();
    auto put = [&](std::string_view piece) -> base::Status {
      pending_.append(piece);
      // The last bytes wait for the next piece: a character is escaped
      // whole or not at all, so the pieces escape as the whole text would.
      if (pending_.size() <= 3) return {};
      size_t end = pending_.size() - 3;
      for (int k = 0; k < 3 && (static_cast<unsigned char>(pending_[end]) & 0xC0) == 0x80; ++k) --end;
      escape(std::string_view(pending_).substr(0, end));
      pending_.erase(0, end);
      return flush();
    };
    if (status_) status_ = it->second(put);
    escape(pending_);
    text_.push_back('"');
    return true;
  }

  // Hands the JSON text so far to out once it has grown to a mebibyte.
  base::Status flush() {
    if (status_ && text_.size() >= kFlushBytes) {
      status_ = out_.Write(text_);
      text_.clear();
    }
    return status_;
  }

  const base::Status& status() const { return status_; }

 private:
  void escape(std::string_view bytes) {
    const size_t at = text_.size();
    AppendJSONString(text_, bytes);
    text_.erase(at, 1);
    text_.pop_back();
  }

  const OutsideStrings& strings_;
  std::string& text_;
  base::ByteSink& out_;
  std::string pending_;  // bytes of the open outside string not yet escaped
  base::Status status_;
};

void string(JSONTextWriter& w, const std::string& s, Outside* outside) {
  if (outside == nullptr || !outside->String(w, s)) w.String(s);
}

void appendLabel(JSONTextWriter& w, const LabelJSON& label, Outside* outside) {
  w.BeginObject();
  member(w, members::kType.key(), label.Type);
  w.Key(members::kText.key());
  string(w, label.Text, outside);
  if (!label.Details.empty()) {
    w.Key(members::kDetails.key());
    w.BeginArray();
    for (const std::string& line : label.Details) string(w, line, outside);
    w.EndArray();
  }
  w.EndObject();
}

void appendMethod(JSONTextWriter& w, const MethodJSON& method, Outside* outside) {
  w.BeginObject();
  member(w, members::kMethodName.key(), method.MethodName);
  member(w, members::kDisplayName.key(), method.DisplayName);
  memberUnlessEmpty(w, members::kSuccess.key(), method.Success);
  memberUnlessEmpty(w, members::kDurationMs.key(), method.DurationMs);
  if (outside != nullptr && outside->Holds(method.ExceptionText)) {
    w.Key(members::kExceptionText.key());
    outside->String(w, method.ExceptionText);
  } else {
    memberUnlessEmpty(w, members::kExceptionText.key(), method.ExceptionText);
  }
  if (!method.Labels.empty()) {
    w.Key(members::kLabels.key());
    w.BeginArray();
    for (const LabelJSON& label : method.Labels) appendLabel(w, label, outside);
    w.EndArray();
  }
  if (method.SampleData) {
    w.Key(members::kSampleData.key());
    appendSampleData(w, *method.SampleData);
  }
  w.EndObject();
}

}  // namespace

namespace {

// The record's JSON value; after each method, between() is asked whether to
// go on, and nothing more is appended once it returns false.
template <typename Between>
void appendRecord(JSONTextWriter& w, const PerClassJSON& record, Between between, Outside* outside = nullptr) {
  w.BeginObject();
  member(w, members::kPackageName.key(), record.PackageName);
  member(w, members::kClassName.key(), record.ClassName);
  member(w, members::kDisplayName.key(), record.DisplayName);
  memberUnlessEmpty(w, members::kSuccess.key(), record.Success);
  memberUnlessEmpty(w, members::kDurationMs.key(), record.DurationMs);
  memberUnlessEmpty(w, members::kExceptionText.key(), record.ExceptionText);
  if (!record.SetupData.empty()) {
    w.Key(members::kSetupData.key());
    w.BeginObject();
    for (const auto& [name, value] : record.SetupData) member(w, name, value);
    w.EndObject();
  }
  w.Key(members::kMethods.key());
  bool going = true;
  appendList(w, record.Methods, [&](const MethodJSON& method) {
    if (!going) return;
    appendMethod(w, method, outside);
    going = between();
  });
  if (going) w.EndObject();
}

}  // namespace

void AppendPerClassJSON(JSONTextWriter& w, const PerClassJSON& record) {
  appendRecord(w, record, [] { return true; });
}

base::Status WritePerClassJSON(base::ByteSink& out, const PerClassJSON& record) {
  return WritePerClassJSON(out, record, OutsideStrings());
}

// The text goes to the stream in writes of about a mebibyte from a buffer
// the thread keeps, so that a large record neither stands whole in memory
// nor makes a fresh buffer grow page by page for every file.
base::Status WritePerClassJSON(base::ByteSink& out, const PerClassJSON& record, const OutsideStrings& outside) {
  base::BorrowedThreadValue<std::string, struct writeText> spare;
  std::string& text = *spare;
  text.clear();
  Outside streamed(outside, text, out);
  JSONTextWriter writer(text);
  bool going = true;
  appendRecord(
      writer, record,
      [&] {
        going = streamed.status() && streamed.flush();
        return going;
      },
      outside.empty() ? nullptr : &streamed);
  if (!going || !streamed.status()) return streamed.status();
  text.push_back('\n');
  return out.Write(text);
}

namespace {

// Whether the character r is name_char (an ASCII letter or other ASCII
// character) under Unicode simple case folding. Besides the two ASCII cases
// of a letter, only the Kelvin sign (k) and the long s (s) fold to ASCII;
// multi-character foldings such as "ss" for U+00DF do not count.
bool foldsTo(char32_t r, char name_char) {
  const auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  const char32_t want = lower(static_cast<unsigned char>(name_char));
  if (r < 0x80) return lower(r) == want;
  utf8proc_int32_t folded[4];
  int last_boundclass = 0;
  const utf8proc_ssize_t n =
      utf8proc_decompose_char(static_cast<utf8proc_int32_t>(r), folded, 4, UTF8PROC_CASEFOLD, &last_boundclass);
  return n == 1 && static_cast<char32_t>(folded[0]) == want;
}

// Whether key equals the ASCII name under simple case folding.
bool equalFold(std::string_view key, std::string_view name) {
  size_t i = 0;
  for (char name_char : name) {
    if (i == key.size()) return false;
    const base::DecodedRune d = base::DecodeRune(key, i);
    if (!foldsTo(d.valid ? d.rune : base::kReplacementChar, name_char)) return false;
    i += d.size;
  }
  return i == key.size();
}

// The index of the field whose JSON key matches key, exactly or else without
// regard to case; -1 for a member the record does not carry.
int matchField(std::string_view key, std::span<const std::string_view> names) {
  for (size_t i = 0; i < names.size(); ++i) {
    if (key == names[i]) return static_cast<int>(i);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (equalFold(key, names[i])) return static_cast<int>(i);
  }
  return -1;
}

constexpr std::array<std::string_view, 8> kClassFields = {
    members::kPackageName.key(), members::kClassName.key(),     members::kDisplayName.key(), members::kSuccess.key(),
    members::kDurationMs.key(),  members::kExceptionText.key(), members::kSetupData.key(),   members::kMethods.key()};
constexpr std::array<std::string_view, 7> kMethodFields = {
    members::kMethodName.key(),    members::kDisplayName.key(), members::kSuccess.key(),   members::kDurationMs.key(),
    members::kExceptionText.key(), members::kLabels.key(),      members::kSampleData.key()};
constexpr std::array<std::string_view, 3> kLabelFields = {members::kType.key(), members::kText.key(),
                                                          members::kDetails.key()};
constexpr std::array<std::string_view, 2> kSampleFields = {members::kColumns.key(), members::kRows.key()};

// Whether a number that a double cannot hold is too large for one rather
// than too small: whether its first significant digit stands at a power of
// ten from 0 up. text is a JSON number, whose only leading zero is a lone one.
bool beyondOne(std::string_view text) {
  if (text.front() == '-') text.remove_prefix(1);
  const size_t int_end = std::min(text.find_first_of(".eE"), text.size());
  int64_t power;
  if (text.substr(0, int_end) != "0") {
    power = static_cast<int64_t>(int_end) - 1;
  } else {
    const size_t digit = text.find_first_not_of('0', int_end + 1);
    power = -static_cast<int64_t>(digit - int_end);
  }
  const size_t e = text.find_first_of("eE");
  if (e == std::string_view::npos) return power >= 0;
  size_t i = e + 1;
  const bool minus = text[i] == '-';
  if (text[i] == '-' || text[i] == '+') ++i;
  // Beyond a few thousand, the exponent's size makes no difference.
  int64_t exponent = 0;
  for (; i < text.size() && exponent < 1'000'000'000; ++i) exponent = exponent * 10 + (text[i] - '0');
  return (minus ? power - exponent : power + exponent) >= 0;
}

// A duration read from a JSON number's text. A number too small for a
// double reads as 0, the nearest double; "-0" is 0 too.
struct DurationText {
  enum Kind { kValue, kNegative, kTooLarge } kind;
  double value;
};

DurationText parseDuration(std::string_view text) {
  const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
  if (text.front() == '-' && mantissa.find_first_of("123456789") != std::string_view::npos) {
    return {DurationText::kNegative, 0};
  }
  double value = 0;
  const std::errc ec = std::from_chars(text.data(), text.data() + text.size(), value).ec;
  if (ec == std::errc::result_out_of_range) {
    return beyondOne(text) ? DurationText{DurationText::kTooLarge, 0} : DurationText{DurationText::kValue, 0};
  }
  return {DurationText::kValue, value == 0 ? 0 : value};
}

// Where a value sits in the record, as a chain of frames on the decoder's
// stack; spelled out only when a message needs it.
struct Path {
  const Path* parent = nullptr;
  std::string_view field;  // a member's key; empty for an element or map entry
  std::string_view map_key;
  size_t index = 0;

  static Path Field(const Path* parent, std::string_view field) { return {parent, field, {}, 0}; }
  static Path Element(const Path* parent, size_t index) { return {parent, {}, {}, index}; }
  static Path Entry(const Path* parent, std::string_view key) { return {parent, {}, key, 0}; }

  void appendTo(std::string& out) const {
    if (parent) parent->appendTo(out);
    if (!field.empty()) {
      if (parent) out.push_back('.');
      out.append(field);
    } else {
      out.push_back('[');
      out += map_key.data() ? base::Quote(map_key) : std::to_string(index);
      out.push_back(']');
    }
  }
};

// Decodes one JSON value straight into a PerClassJSON. Syntax errors end the
// read at once; a value of the wrong kind is skipped (still validated) and
// only the first such mismatch is kept, because a stream that turns out to be
// broken or cut off must report that instead.
class RecordDecoder {
 public:
  explicit RecordDecoder(base::ByteSource& in) : r_(in) {}

  base::Result<PerClassJSON> Decode() {
    PerClassJSON record;
    if (!readClass(record)) return base::Fail(r_.error());
    if (mismatch_) return base::Fail(std::move(*mismatch_));
    return record;
  }

 private:
  // Keeps the first value of the wrong kind as the read's error, reading on.
  // what: the value, as "number" or "negative number".
  void noteMismatch(std::string_view what, std::string_view type, const Path* path) {
    if (mismatch_) return;
    std::string message = "cannot read ";
    message += what;
    message += " into ";
    if (path) {
      message += type;
      message += " field ";
      path->appendTo(message);
    } else {
      message += "per-class record";
    }
    mismatch_.emplace(std::move(message));
  }

  bool mismatch(JSONKind kind, std::string_view type, const Path* path) {
    noteMismatch(JSONKindName(kind), type, path);
    return r_.SkipValue();
  }

  // Reads the members of the object Peek reported, handing each known one to
  // read_field with its index in fields and skipping the others.
  template <typename ReadField>
  bool readMembers(std::span<const std::string_view> fields, ReadField read_field) {
    if (!r_.BeginObject()) return false;
    while (r_.NextMember(key_)) {
      const int field = matchField(key_, fields);
      if (!(field < 0 ? r_.SkipValue() : read_field(field))) return false;
    }
    return !r_.failed();
  }

  // Replaces list with the elements of the array Peek reported.
  template <typename T, typename ReadElement>
  bool readElements(std::vector<T>& list, const Path& path, ReadElement read_element) {
    list.clear();
    if (!r_.BeginArray()) return false;
    while (r_.NextElement()) {
      const Path element = Path::Element(&path, list.size());
      if (!read_element(list.emplace_back(), element)) return false;
    }
    return !r_.failed();
  }

  bool readString(std::string& value, const Path& path) {
    const auto kind = r_.Peek();
    if (!kind) return false;
    switch (*kind) {
      case JSONKind::kString: return r_.ReadString(value);
      case JSONKind::kNull: return r_.ReadNull();
      default: return mismatch(*kind, "string", &path);
    }
  }

  bool readBool(std::optional<bool>& value, const Path& path) {
    const auto kind = r_.Peek();
    if (!kind) return false;
    switch (*kind) {
      case JSONKind::kTrue:
      case JSONKind::kFalse: return r_.ReadBool(value.emplace());
      case JSONKind::kNull: value.reset(); return r_.ReadNull();
      default: return mismatch(*kind, "boolean", &path);
    }
  }

  // A number of milliseconds: null makes it absent; a negative number, and
  // one too large for a double, are values of the wrong kind.
  bool readDuration(std::optional<double>& value, const Path& path) {
    const auto kind = r_.Peek();
    if (!kind) return false;
    switch (*kind) {
      case JSONKind::kNumber: {
        if (!r_.ReadNumber(number_)) return false;
        const DurationText parsed = parseDuration(number_);
        if (parsed.kind == DurationText::kNegative) {
          noteMismatch("negative number", "duration", &path);
        } else if (parsed.kind == DurationText::kTooLarge) {
          noteMismatch("out-of-range number", "duration", &path);
        } else {
          value = parsed.value;
        }
        return true;
      }
      case JSONKind::kNull: value.reset(); return r_.ReadNull();
      default: return mismatch(*kind, "duration", &path);
    }
  }

  // A list that the file always carries: null makes it absent.
  template <typename T, typename ReadElement>
  bool readList(std::optional<std::vector<T>>& list, const Path& path, ReadElement read_element) {
    const auto kind = r_.Peek();
    if (!kind) return false;
    switch (*kind) {
      case JSONKind::kArray: return readElements(list.emplace(), path, read_element);
      case JSONKind::kNull: list.reset(); return r_.ReadNull();
      default: return mismatch(*kind, "list", &path);
    }
  }

  // A list that is left out when empty, so absent and empty are one.
  template <typename T, typename ReadElement>
  bool readList(std::vector<T>& list, const Path& path, ReadElement read_element) {
    const auto kind = r_.Peek();
    if (!kind) return false;
    switch (*kind) {
      case JSONKind::kArray: return readElements(list, path, read_element);
      case JSONKind::kNull: list.clear(); return r_.ReadNull();
      default: return mismatch(*kind, "list", &path);
    }
  }

  bool readStringList(std::optional<std::vector<std::string>>& list, const Path& path) {
    return readList(list, path, [this](std::string& s, const Path& p) { return readString(s, p); });
  }

  // A map keeps the entries that a later occurrence of its key does not set;
  // an entry whose value is null holds the empty string.
  bool readStringMap(std::map<std::string, std::string>& map, const Path& path) {
    const auto kind = r_.Peek();
    if (!kind) return false;
    switch (*kind) {
      case JSONKind::kObject:
        if (!r_.BeginObject()) return false;
        while (r_.NextMember(key_)) {
          std::string& value = map[key_];
          value.clear();
          if (!readString(value, Path::Entry(&path, key_))) return false;
        }
        return !r_.failed();
      case JSONKind::kNull: map.clear(); return r_.ReadNull();
      default: return mismatch(*kind, "map", &path);
    }
  }

  bool readSampleData(std::optional<SampleData>& data, const Path& path) {
    const auto kind = r_.Peek();
    if (!kind) return false;
    switch (*kind) {
      case JSONKind::kObject: {
        SampleData& d = data ? *data : data.emplace();
        return readMembers(kSampleFields, [&](int field) {
          if (field == 0) return readStringList(d.Columns, Path::Field(&path, members::kColumns.key()));
          return readList(
              d.Rows, Path::Field(&path, members::kRows.key()),
              [this](std::optional<std::vector<std::string>>& row, const Path& p) { return readStringList(row, p); });
        });
      }
      case JSONKind::kNull: data.reset(); return r_.ReadNull();
      default: return mismatch(*kind, "record", &path);
    }
  }

  // Reads the object Peek reports into a record kept in place, where null
  // leaves it as it was; path is null for the top-level record.
  template <size_t N, typename ReadField>
  bool readRecord(const std::array<std::string_view, N>& fields, const Path* path, ReadField read_field) {
    const auto kind = r_.Peek();
    if (!kind) return false;
    switch (*kind) {
      case JSONKind::kObject: return readMembers(fields, read_field);
      case JSONKind::kNull: return r_.ReadNull();
      default: return mismatch(*kind, "record", path);
    }
  }

  bool readLabel(LabelJSON& label, const Path& path) {
    return readRecord(kLabelFields, &path, [&](int field) {
      const Path at = Path::Field(&path, kLabelFields[static_cast<size_t>(field)]);
      switch (field) {
        case 0: return readString(label.Type, at);
        case 1: return readString(label.Text, at);
        default: return readList(label.Details, at, [this](std::string& s, const Path& p) { return readString(s, p); });
      }
    });
  }

  bool readMethod(MethodJSON& method, const Path& path) {
    return readRecord(kMethodFields, &path, [&](int field) {
      const Path at = Path::Field(&path, kMethodFields[static_cast<size_t>(field)]);
      switch (field) {
        case 0: return readString(method.MethodName, at);
        case 1: return readString(method.DisplayName, at);
        case 2: return readBool(method.Success, at);
        case 3: return readDuration(method.DurationMs, at);
        case 4: return readString(method.ExceptionText, at);
        case 5: return readList(method.Labels, at, [this](LabelJSON& l, const Path& p) { return readLabel(l, p); });
        default: return readSampleData(method.SampleData, at);
      }
    });
  }

  bool readClass(PerClassJSON& record) {
    return readRecord(kClassFields, nullptr, [&](int field) {
      const Path at = Path::Field(nullptr, kClassFields[static_cast<size_t>(field)]);
      switch (field) {
        case 0: return readString(record.PackageName, at);
        case 1: return readString(record.ClassName, at);
        case 2: return readString(record.DisplayName, at);
        case 3: return readBool(record.Success, at);
        case 4: return readDuration(record.DurationMs, at);
        case 5: return readString(record.ExceptionText, at);
        case 6: return readStringMap(record.SetupData, at);
        default: return readList(record.Methods, at, [this](MethodJSON& m, const Path& p) { return readMethod(m, p); });
      }
    });
  }

  JSONReader r_;
  std::optional<base::Error> mismatch_;
  std::string key_;     // the current member's key; read before its value
  std::string number_;  // the text of the number being read
};

}  // namespace

base::Result<PerClassJSON> ReadPerClassJSON(base::ByteSource& in) { return RecordDecoder(in).Decode(); }

base::Result<PerClassJSON> ReadPerClassJSONFromFile(std::string_view path) {
  auto file = base::File::OpenForReading(path);
  if (!file) return base::Fail(file.error());
  // A failure to close a file that was only read changes nothing.
  return ReadPerClassJSON(*file);
}

}  // namespace ruv::report
