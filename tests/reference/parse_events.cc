#include "reference/parse_events.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file.h"
#include "events/event_line.h"
#include "events/line_reader.h"
#include "record/name_table.h"

namespace ruv::events {
namespace {

// From this many steps on a method keeps the vector its steps were collected
// in instead of a copy of exactly their size.
constexpr size_t kKeepStepsVector = 4096;
// Finished methods are held in chunks until the log is read; chunks grow
// with the log up to this many methods, so a small log allocates little.
constexpr size_t kMethodChunk = 1024;

// One method while its lines are read.
struct MethodAcc {
  std::string methodName;
  std::string displayName;
  std::vector<report::LabelJSON> labels;
  bool passed = false;
  bool failed = false;
  // The exception lines already joined by line feeds, the form in which a
  // failed method shows them; exception_lines tells an empty first line from none.
  std::string exceptions;
  size_t exception_lines = 0;
};

// The state of one ParseEvents call. A method's lines all follow its METHOD
// line, so each method is complete when the next one starts.
class EventParser {
 public:
  explicit EventParser(std::string class_name) {
    record_.PackageName = kPackageName;
    record_.DisplayName = class_name;
    record_.ClassName = std::move(class_name);
  }

  void apply(std::string_view raw) {
    const EventLine event = ReadEventLine(raw);
    if (event.keyword == Keyword::kNone) return;
    if (event.keyword == Keyword::kMethod) return startMethod(event.part2, event.part3);
    if (event.keyword == Keyword::kSetup) {
      if (event.part3) record_.SetupData.insert_or_assign(std::string(event.part2), std::string(*event.part3));
      return;
    }
    if (!current_) return;
    switch (event.keyword) {
      case Keyword::kStep:
        current_->labels.push_back(report::LabelJSON{std::string(event.word), std::string(event.part2), {}});
        break;
      case Keyword::kPassed: current_->passed = true; break;
      case Keyword::kFailed:
        current_->failed = true;
        addException(event.part2);
        break;
      case Keyword::kStderr: addException(event.part2); break;
      default: break;
    }
  }

  report::PerClassJSON finish() {
    finishMethod();
    if (finished_count_ > 0) {
      record_.Methods.emplace();
      record_.Methods->reserve(finished_count_);
      for (std::vector<report::MethodJSON>& chunk : finished_) {
        std::move(chunk.begin(), chunk.end(), std::back_inserter(*record_.Methods));
        chunk = {};
      }
    }
    return std::move(record_);
  }

 private:
  void addException(std::string_view text) {
    if (current_->exception_lines++ > 0) current_->exceptions.push_back('\n');
    current_->exceptions.append(text);
  }

  void startMethod(std::string_view name, std::optional<std::string_view> display) {
    // The name's slot loads from memory while the previous method is filed.
    const size_t hash = report::NameTable::Hash(name);
    names_.Prefetch(hash);
    finishMethod();
    std::string final_name = names_.Assign(name, hash);
    current_.emplace();
    current_->labels = std::move(spare_labels_);
    current_->displayName = display ? *display : name;
    current_->methodName = std::move(final_name);
  }

  void finishMethod() {
    if (!current_) return;
    MethodAcc& acc = *current_;
    report::MethodJSON method;
    method.MethodName = std::move(acc.methodName);
    method.DisplayName = std::move(acc.displayName);
    if (acc.labels.size() >= kKeepStepsVector) {
      method.Labels = std::move(acc.labels);
    } else {
      method.Labels.assign(std::make_move_iterator(acc.labels.begin()), std::make_move_iterator(acc.labels.end()));
      acc.labels.clear();
      spare_labels_ = std::move(acc.labels);
    }
    if (acc.failed) {
      method.Success = false;
      method.ExceptionText = std::move(acc.exceptions);
    } else if (acc.passed) {
      method.Success = true;
    }
    if (finished_.empty() || finished_.back().size() == finished_.back().capacity()) {
      finished_.emplace_back();
      finished_.back().reserve(std::clamp<size_t>(finished_count_, 16, kMethodChunk));
    }
    finished_.back().push_back(std::move(method));
    ++finished_count_;
    current_.reset();
  }

  report::PerClassJSON record_;
  std::optional<MethodAcc> current_;
  report::MethodNamer names_;
  // Steps are collected in a vector whose capacity passes from method to
  // method, so each method allocates its steps once, not once per doubling.
  std::vector<report::LabelJSON> spare_labels_;
  // Methods wait in chunks, and the methods list is made once, at its exact
  // size: grown method by method it kept up to twice the room it needed, and
  // freeing the record took measurably longer.
  std::vector<std::vector<report::MethodJSON>> finished_;
  size_t finished_count_ = 0;
};

}  // namespace

base::Result<report::PerClassJSON> ParseEvents(std::string_view path) {
  auto file = base::File::OpenForReading(path);
  if (!file) return base::Fail(base::Error::Wrap("open " + std::string(path), std::move(file.error())));
  EventParser parser(ClassNameOf(path));
  LineReader reader(*file, kMaxLineBytes);
  for (;;) {
    auto line = reader.Next();
    if (!line) return base::Fail(base::Error::Wrap("scan " + std::string(path), std::move(line.error())));
    if (!*line) break;
    parser.apply(**line);
  }
  // Everything wanted has been read, so a failing close loses nothing.
  (void)file->Close();
  return parser.finish();
}

}  // namespace ruv::events
