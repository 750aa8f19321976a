#include "events/event_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "base/background_writer.h"
#include "events/event_file.h"
#include "events/event_line.h"
#include "json/json_text.h"
#include "record/name_table.h"
#include "record/per_class_members.h"

namespace ruv::events {
namespace {

using namespace std::string_view_literals;

// Text is handed on in pieces of about this size.
constexpr size_t kFlushBytes = size_t{1} << 20;

using report::AppendJSONParts;
using report::AppendJSONString;
using report::JSONLiteral;
namespace members = report::members;

// What goes before each member after the first, at the depth of a member
// of the record, of a method and of a step.
constexpr std::string_view kNextClassMember = ",\n  ";
constexpr std::string_view kNextMethodMember = ",\n      ";
constexpr std::string_view kNextStepMember = ",\n          ";

// What a line tells the methods' text, with its texts.
struct MethodEvent {
  Keyword keyword = Keyword::kNone;
  std::string_view first;   // a method's final name, a step's type, a FAILED or STDERR text
  std::string_view second;  // a method's display name, a step's text
};

// Turns lines into the events of the methods' text, naming the methods.
class EventReader {
 public:
  // The line's event; false for a line that the methods' text ignores.
  bool read(std::string_view line, MethodEvent& event) {
    const EventLine e = ReadEventLine(line);
    switch (e.keyword) {
      case Keyword::kMethod:
        names_.AssignTo(e.part2, name_);
        event = {e.keyword, name_, e.part3 ? *e.part3 : e.part2};
        return true;
      case Keyword::kStep: event = {e.keyword, e.word, e.part2}; return true;
      case Keyword::kPassed:
      case Keyword::kFailed:
      case Keyword::kStderr: event = {e.keyword, e.part2, {}}; return true;
      default: return false;
    }
  }

 private:
  report::MethodNamer names_;
  std::string name_;  // the last method's final name
};

// The methods of one log as JSON text, in the layout of the per-class file,
// built line by line. A method's outcome and failure text stand before its
// steps, so each method is appended whole when the next one starts; its
// steps wait as text meanwhile.
class MethodsText {
 public:
  explicit MethodsText(std::string& out) : out_(out) {}

  // Applies one event to the text.
  void apply(const MethodEvent& event) {
    switch (event.keyword) {
      case Keyword::kMethod:
        finishMethod();
        name_ = event.first;
        display_ = event.second;
        current_ = true;
        return;
      case Keyword::kStep:
        if (!current_) return;
        AppendJSONParts(labels_, labels_.empty() ? "\n        {\n          "sv : ",\n        {\n          "sv,
                        members::kType.written, JSONLiteral{event.first}, kNextStepMember, members::kText.written,
                        JSONLiteral{event.second}, "\n        }"sv);
        return;
      case Keyword::kPassed:
        if (current_) passed_ = true;
        return;
      case Keyword::kFailed:
        if (!current_) return;
        failed_ = true;
        addException(event.first);
        return;
      case Keyword::kStderr:
        if (current_) addException(event.first);
        return;
      default: return;
    }
  }

  // Appends the last method and ends the list, or writes null for a log
  // without methods.
  void finish() {
    finishMethod();
    out_ += any_ ? "\n  ]"sv : "null"sv;
  }

 private:
  void addException(std::string_view text) {
    if (exception_lines_++ > 0) exceptions_.push_back('\n');
    exceptions_.append(text);
  }

  void finishMethod() {
    if (!current_) return;
    AppendJSONParts(out_, any_ ? ",\n    {\n      "sv : "[\n    {\n      "sv, members::kMethodName.written,
                    JSONLiteral{name_}, kNextMethodMember, members::kDisplayName.written, JSONLiteral{display_});
    any_ = true;
    if (failed_) {
      AppendJSONParts(out_, kNextMethodMember, members::kSuccess.written, "false"sv);
      if (!exceptions_.empty()) {
        AppendJSONParts(out_, kNextMethodMember, members::kExceptionText.written);
        AppendJSONString(out_, exceptions_);
      }
    } else if (passed_) {
      AppendJSONParts(out_, kNextMethodMember, members::kSuccess.written, "true"sv);
    }
    if (!labels_.empty()) {
      AppendJSONParts(out_, kNextMethodMember, members::kLabels.written, "["sv);
      out_ += labels_;
      out_ += "\n      ]"sv;
    }
    out_ += "\n    }"sv;
    current_ = passed_ = failed_ = false;
    labels_.clear();
    exceptions_.clear();
    exception_lines_ = 0;
  }

  std::string& out_;
  bool any_ = false;      // a method has been appended
  bool current_ = false;  // a METHOD line has been read
  // The current method; the strings keep their buffers from method to method.
  std::string name_;
  std::string display_;
  std::string labels_;  // its steps as elements of the labels list
  bool passed_ = false;
  bool failed_ = false;
  std::string exceptions_;  // its exception lines joined by line feeds
  size_t exception_lines_ = 0;
};

}  // namespace

EventLog::EventLog(std::string_view path) : path_(path) {}

base::Result<EventLog> EventLog::Open(std::string_view path, size_t held_bytes) {
  // Opened without waiting for a named pipe's writer; a regular file reads the same in either mode, so only anything
  // else is switched back to waiting reads, which saves a call per log.
  auto file = base::File::OpenNonBlocking(path);
  if (!file) return base::Fail(base::Error::Wrap("open " + std::string(path), std::move(file.error())));
  EventLog log(path);
  struct stat st {};
  const bool known = ::fstat(file->fd(), &st) == 0;
  const bool regular = known && S_ISREG(st.st_mode);
  if (!regular) {
    if (auto blocking = file->MakeBlocking(); !blocking) {
      return base::Fail(base::Error::Wrap("open " + log.path_, std::move(blocking.error())));
    }
  }
  if (known) log.identity_.emplace(st.st_dev, st.st_ino);
  // Only a regular file can be read a second time; anything else is held
  // whatever its size.
  if (regular && static_cast<size_t>(st.st_size) > held_bytes) {
    LineReader reader(*file, kMaxLineBytes);
    if (auto read = log.readThrough(reader, log.setup_); !read) return base::Fail(std::move(read.error()));
    log.file_ = std::move(*file);
    return log;
  }
  log.held_ = true;
  std::string& text = log.text_;
  // One byte more than the file holds, so the end is seen in the first read
  // whenever the file does not grow meanwhile.
  // The buffer is read into, never filled first. (The library may offer the
  // callback more space than asked for; the size asked is what is kept.)
  const auto grow = [&text](size_t size) { text.resize_and_overwrite(size, [size](char*, size_t) { return size; }); };
  grow(regular ? static_cast<size_t>(st.st_size) + 1 : 64 * 1024);
  size_t size = 0;
  std::optional<base::Error> failed;
  for (;;) {
    if (size == text.size()) grow(2 * text.size());
    auto n = file->Read(text.data() + size, text.size() - size);
    if (!n) {
      failed = std::move(n.error());
      break;
    }
    if (*n == 0) break;
    size += *n;
  }
  text.resize(size);
  // Everything wanted has been read, so a failing close loses nothing.
  (void)file->Close();
  // A read error stands behind the lines read before it, as when the log is
  // read line by line: a line already too long is reported instead.
  LineReader reader(std::string_view(text), kMaxLineBytes);
  if (auto read = log.readThrough(reader, log.setup_); !read) return base::Fail(std::move(read.error()));
  if (failed) return base::Fail(base::Error::Wrap("scan " + log.path_, std::move(*failed)));
  return log;
}

base::Status EventLog::readThrough(LineReader& reader, std::map<std::string, std::string>& setup) const {
  auto read = reader.ForEach([&](std::string_view line) __attribute__((always_inline)) {
    if (!MayBeSetup(line)) return true;
    const EventLine event = ReadEventLine(line);
    if (event.keyword == Keyword::kSetup && event.part3) {
      setup.insert_or_assign(std::string(event.part2), std::string(*event.part3));
    }
    return true;
  });
  if (!read) return base::Fail(base::Error::Wrap("scan " + path_, std::move(read.error())));
  return {};
}

bool EventLog::IsFile(const std::string& path) const {
  struct stat st {};
  return identity_ && ::stat(path.c_str(), &st) == 0 && identity_->first == st.st_dev && identity_->second == st.st_ino;
}

template <typename Flush>
base::Status EventLog::produce(std::string& text, Flush flush) {
  const std::string class_name = ClassNameOf(path_);
  AppendJSONParts(text, "{\n  "sv, members::kPackageName.written);
  AppendJSONString(text, kPackageName);
  AppendJSONParts(text, kNextClassMember, members::kClassName.written);
  AppendJSONString(text, class_name);
  AppendJSONParts(text, kNextClassMember, members::kDisplayName.written);
  AppendJSONString(text, class_name);
  if (!setup_.empty()) {
    AppendJSONParts(text, kNextClassMember, members::kSetupData.written, "{"sv);
    bool first = true;
    for (const auto& [name, value] : setup_) {
      text += first ? "\n    "sv : ",\n    "sv;
      first = false;
      AppendJSONString(text, name);
      text += ": "sv;
      AppendJSONString(text, value);
    }
    text += "\n  }"sv;
  }
  AppendJSONParts(text, kNextClassMember, members::kMethods.written);

  MethodsText methods(text);
  // Applies an event, handing the text on once it has grown large.
  const auto apply = [&](const MethodEvent& event) -> base::Status {
    methods.apply(event);
    return text.size() >= kFlushBytes ? flush() : base::Status{};
  };
  if (held_) {
    LineReader lines(std::string_view(text_), kMaxLineBytes);
    if (auto done = applyLines(lines, apply); !done) return done;
  } else {
    if (::lseek(file_->fd(), 0, SEEK_SET) != 0) {
      return base::Fail(base::Error::Wrap("scan " + path_, base::Error::FromErrno("seek", path_, errno)));
    }
    LineReader lines(*file_, kMaxLineBytes);
    if (auto done = applyLines(lines, apply); !done) return done;
  }
  methods.finish();
  text += "\n}\n"sv;
  return flush();
}

template <typename Apply>
base::Status EventLog::applyLines(LineReader& lines, Apply apply) {
  EventReader events;
  MethodEvent event;
  base::Status applied;
  auto read = lines.ForEach([&](std::string_view line) {
    if (!events.read(line, event)) return true;
    applied = apply(event);
    return applied.has_value();
  });
  if (!applied) return applied;
  if (!read) return base::Fail(base::Error::Wrap("scan " + path_, std::move(read.error())));
  return {};
}

// With a writer, the text goes out from two buffers by turns: one is
// written while the next piece is built in the other. Either way the
// buffers keep their capacity from piece to piece, so that a large log neither
// stands whole in memory nor makes a fresh buffer grow for every piece.
base::Status EventLog::WriteJSON(base::ByteSink& out, bool background) {
  std::string text;
  std::string written;                           // handed to the writer, until its write has ended
  std::optional<base::BackgroundWriter> writer;  // after both: waited for before they go
  if (background) writer.emplace(out);
  auto done = produce(text, [&]() -> base::Status {
    if (!writer) {
      base::Status result = out.Write(text);
      text.clear();
      return result;
    }
    if (auto last = writer->Finish(); !last) return last;
    std::swap(text, written);
    text.clear();
    return writer->Hand(written);
  });
  if (!done || !writer) return done;
  return writer->Finish();
}

base::Status EventLog::AppendJSON(std::string& out) {
  // The text of a held log is a little over twice its size; space for that
  // at once avoids growing it step by step.
  if (held_) out.reserve(out.size() + 2 * text_.size() + text_.size() / 2 + 512);
  return produce(out, [] { return base::Status{}; });
}

}  // namespace ruv::events
