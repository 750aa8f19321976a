#include "events/event_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "events/event_line.h"
#include "events/name_table.h"
#include "events/parse_events.h"
#include "report/json_text.h"

namespace ruv::events {
namespace {

// Text is handed on in pieces of about this size.
constexpr size_t kFlushBytes = size_t{1} << 20;

using report::AppendJSONString;

// The methods of one log as JSON text, in the layout of the per-class file,
// built line by line. A method's outcome and failure text stand before its
// steps, so each method is appended whole when the next one starts; its
// steps wait as text meanwhile.
class MethodsText {
 public:
  explicit MethodsText(std::string& out) : out_(out) {}

  // Applies a line's event; set-up lines are not this text's business.
  void apply(const EventLine& event) {
    switch (event.keyword) {
      case Keyword::kMethod: return startMethod(event.part2, event.part3);
      case Keyword::kStep:
        if (!current_) return;
        labels_ += labels_.empty() ? "\n        {\n          \"type\": " : ",\n        {\n          \"type\": ";
        AppendJSONString(labels_, event.word);
        labels_ += ",\n          \"text\": ";
        AppendJSONString(labels_, event.part2);
        labels_ += "\n        }";
        return;
      case Keyword::kPassed:
        if (current_) passed_ = true;
        return;
      case Keyword::kFailed:
        if (!current_) return;
        failed_ = true;
        addException(event.part2);
        return;
      case Keyword::kStderr:
        if (current_) addException(event.part2);
        return;
      default:
        return;
    }
  }

  // Appends the last method and ends the list, or writes null for a log
  // without methods.
  void finish() {
    finishMethod();
    out_ += any_ ? "\n  ]" : "null";
  }

 private:
  void addException(std::string_view text) {
    if (exception_lines_++ > 0) exceptions_.push_back('\n');
    exceptions_.append(text);
  }

  void startMethod(std::string_view name, std::optional<std::string_view> display) {
    const size_t hash = NameTable::Hash(name);
    names_.Prefetch(hash);
    finishMethod();
    name_ = names_.Assign(name, hash);
    display_ = display ? *display : name;
    current_ = true;
  }

  void finishMethod() {
    if (!current_) return;
    out_ += any_ ? ",\n    {\n      \"methodName\": " : "[\n    {\n      \"methodName\": ";
    any_ = true;
    AppendJSONString(out_, name_);
    out_ += ",\n      \"displayName\": ";
    AppendJSONString(out_, display_);
    if (failed_) {
      out_ += ",\n      \"success\": false";
      if (!exceptions_.empty()) {
        out_ += ",\n      \"exceptionText\": ";
        AppendJSONString(out_, exceptions_);
      }
    } else if (passed_) {
      out_ += ",\n      \"success\": true";
    }
    if (!labels_.empty()) {
      out_ += ",\n      \"labels\": [";
      out_ += labels_;
      out_ += "\n      ]";
    }
    out_ += "\n    }";
    current_ = passed_ = failed_ = false;
    labels_.clear();
    exceptions_.clear();
    exception_lines_ = 0;
  }

  std::string& out_;
  MethodNamer names_;
  bool any_ = false;      // a method has been appended
  bool current_ = false;  // a METHOD line has been read
  // The current method; the strings keep their room from method to method.
  std::string name_;
  std::string display_;
  std::string labels_;  // its steps as elements of the labels list
  bool passed_ = false;
  bool failed_ = false;
  std::string exceptions_;  // its exception lines joined by line feeds
  size_t exception_lines_ = 0;
};

bool isAsciiSpace(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

// Whether a line may be a set-up line: after white space at its start it
// must begin with an S, so a line that starts with anything else is not.
bool maySetUp(std::string_view line) {
  if (line.empty()) return false;
  const auto first = static_cast<unsigned char>(line.front());
  return first == 'S' || first >= 0x80 || isAsciiSpace(first);
}

}  // namespace

EventLog::EventLog(std::string_view path) : path_(path) {}

base::Result<EventLog> EventLog::Open(std::string_view path, size_t held_bytes) {
  auto file = base::File::OpenForReading(path);
  if (!file) return base::Fail(base::Error::Wrap("open " + std::string(path), std::move(file.error())));
  EventLog log(path);
  struct stat st {};
  const bool known = ::fstat(file->fd(), &st) == 0;
  if (known) log.identity_.emplace(st.st_dev, st.st_ino);
  // Only a regular file can be read a second time; anything else is held
  // whatever its size.
  if (known && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) > held_bytes) {
    LineReader reader(*file, kMaxLineBytes);
    if (auto read = log.readThrough(reader); !read) return base::Fail(std::move(read.error()));
    log.file_ = std::move(*file);
    return log;
  }
  log.held_ = true;
  std::string& text = log.text_;
  // One byte more than the file holds, so the end is seen in the first read
  // whenever the file does not grow meanwhile.
  text.resize(known && S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : 64 * 1024);
  size_t size = 0;
  std::optional<base::Error> failed;
  for (;;) {
    if (size == text.size()) text.resize(2 * text.size());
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
  if (auto read = log.readThrough(reader); !read) return base::Fail(std::move(read.error()));
  if (failed) return base::Fail(base::Error::Wrap("scan " + log.path_, std::move(*failed)));
  return log;
}

base::Status EventLog::readThrough(LineReader& reader) {
  for (;;) {
    auto line = reader.Next();
    if (!line) return base::Fail(base::Error::Wrap("scan " + path_, std::move(line.error())));
    if (!*line) return {};
    if (!maySetUp(**line)) continue;
    const EventLine event = ReadEventLine(**line);
    if (event.keyword == Keyword::kSetup && event.part3) {
      setup_.insert_or_assign(std::string(event.part2), std::string(*event.part3));
    }
  }
}

bool EventLog::IsFile(const std::string& path) const {
  struct stat st {};
  return identity_ && ::stat(path.c_str(), &st) == 0 && identity_->first == st.st_dev &&
         identity_->second == st.st_ino;
}

template <typename Flush>
base::Status EventLog::produce(std::string& text, Flush flush) {
  const std::string class_name = ClassNameOf(path_);
  text += "{\n  \"packageName\": ";
  AppendJSONString(text, kPackageName);
  text += ",\n  \"className\": ";
  AppendJSONString(text, class_name);
  text += ",\n  \"displayName\": ";
  AppendJSONString(text, class_name);
  if (!setup_.empty()) {
    text += ",\n  \"setupData\": {";
    bool first = true;
    for (const auto& [name, value] : setup_) {
      text += first ? "\n    " : ",\n    ";
      first = false;
      AppendJSONString(text, name);
      text += ": ";
      AppendJSONString(text, value);
    }
    text += "\n  }";
  }
  text += ",\n  \"methods\": ";

  std::optional<LineReader> stream;
  if (!held_) {
    if (::lseek(file_->fd(), 0, SEEK_SET) != 0) {
      return base::Fail(base::Error::Wrap("scan " + path_, base::Error::FromErrno("seek", path_, errno)));
    }
    stream.emplace(*file_, kMaxLineBytes);
  }
  LineReader held_lines(std::string_view(text_), kMaxLineBytes);
  LineReader& reader = held_ ? held_lines : *stream;
  MethodsText methods(text);
  for (;;) {
    auto line = reader.Next();
    if (!line) return base::Fail(base::Error::Wrap("scan " + path_, std::move(line.error())));
    if (!*line) break;
    const EventLine event = ReadEventLine(**line);
    if (event.keyword == Keyword::kNone || event.keyword == Keyword::kSetup) continue;
    methods.apply(event);
    if (text.size() >= kFlushBytes) {
      if (auto flushed = flush(); !flushed) return flushed;
    }
  }
  methods.finish();
  text += "\n}\n";
  return flush();
}

// The text goes out from a buffer the thread keeps, so that a large log
// neither stands whole in memory nor makes a fresh buffer grow page by page.
base::Status EventLog::WriteJSON(base::ByteSink& out) {
  thread_local std::string text;
  text.clear();
  return produce(text, [&]() -> base::Status {
    base::Status written = out.Write(text);
    text.clear();
    return written;
  });
}

base::Status EventLog::AppendJSON(std::string& out) {
  return produce(out, [] { return base::Status{}; });
}

}  // namespace ruv::events
