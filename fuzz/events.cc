// The event-log parser on arbitrary file content. No content is an error
// while every line fits the length limit, and the record keeps its shape
// whatever the lines hold: distinct method names, steps of the four step
// keywords, outcome texts only on failed methods. Carriage returns before
// line feeds change nothing. The JSON text written as the log is read is
// the text of the record, byte for byte, or the same error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "check.h"
#include "events/event_log.h"
#include "record/per_class_json.h"
#include "reference/parse_events.h"

namespace {

using ruv::report::PerClassJSON;

// One folder per process, its log written over for every input.
const std::string& logPath() {
  static const std::string path = [] {
    // Under $TMPDIR when it is set, like every other temporary folder.
    std::string dir = (std::filesystem::temp_directory_path() / "ruv-fuzz-events-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(dir.data()) != nullptr);
    static const std::string folder = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    return folder + "/Fuzz.events";
  }();
  return path;
}

// A new file each time: ext4 flushes a file truncated to nothing and written
// again when it is closed, which would make the target wait on the disk.
void writeLog(std::string_view content) {
  ::unlink(logPath().c_str());
  const int fd = ::open(logPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  FUZZ_CHECK(fd >= 0);
  while (!content.empty()) {
    const ssize_t n = ::write(fd, content.data(), content.size());
    FUZZ_CHECK(n > 0);
    content.remove_prefix(static_cast<size_t>(n));
  }
  FUZZ_CHECK(::close(fd) == 0);
}

ruv::base::Result<PerClassJSON> parse(std::string_view content) {
  writeLog(content);
  return ruv::events::ParseEvents(logPath());
}

// Lines that must start a method (they begin with the keyword and its bar)
// and lines that may (the keyword and bar stand somewhere in them).
struct MethodLines {
  size_t certain = 0;
  size_t possible = 0;
};

MethodLines methodLines(std::string_view content) {
  MethodLines lines;
  while (!content.empty()) {
    const size_t lf = content.find('\n');
    const std::string_view line = content.substr(0, lf);
    if (line.starts_with("METHOD|")) ++lines.certain;
    if (line.find("METHOD|") != std::string_view::npos) ++lines.possible;
    content.remove_prefix(lf == std::string_view::npos ? content.size() : lf + 1);
  }
  return lines;
}

void checkShape(const PerClassJSON& record, std::string_view content) {
  FUZZ_CHECK(record.PackageName == "shell-tests");
  FUZZ_CHECK(record.ClassName == "Fuzz" && record.DisplayName == "Fuzz");
  FUZZ_CHECK(!record.Success && record.ExceptionText.empty());
  for (const auto& [name, value] : record.SetupData) FUZZ_CHECK(name.find('|') == std::string::npos);

  const MethodLines lines = methodLines(content);
  if (lines.possible == 0) {
    FUZZ_CHECK(!record.Methods);
    return;
  }
  const size_t methods = record.Methods ? record.Methods->size() : 0;
  FUZZ_CHECK(methods >= lines.certain && methods <= lines.possible);
  if (!record.Methods) return;
  std::set<std::string_view> names;
  for (const ruv::report::MethodJSON& method : *record.Methods) {
    FUZZ_CHECK(names.insert(method.MethodName).second);
    FUZZ_CHECK(method.MethodName.find('|') == std::string::npos);
    FUZZ_CHECK(!method.SampleData);
    if (method.Success != false) FUZZ_CHECK(method.ExceptionText.empty());
    for (const ruv::report::LabelJSON& label : method.Labels) {
      FUZZ_CHECK(label.Type == "GIVEN" || label.Type == "WHEN" || label.Type == "THEN" || label.Type == "AND");
      FUZZ_CHECK(label.Text.find('|') == std::string::npos);
      FUZZ_CHECK(label.Details.empty());
    }
  }
}

// The log just written, converted as it is read, held or read twice.
void checkStreamed(const ruv::base::Result<PerClassJSON>& record) {
  std::string want;
  if (record) {
    ruv::base::StringSink text;
    FUZZ_CHECK(ruv::report::WritePerClassJSON(text, *record).has_value());
    want = text.text();
  }
  for (const auto& [held_bytes, background] :
       {std::pair{ruv::events::kHeldLogBytes, false}, {size_t{0}, false}, {size_t{0}, true}}) {
    auto log = ruv::events::EventLog::Open(logPath(), held_bytes);
    FUZZ_CHECK(log.has_value() == record.has_value());
    if (!log) {
      FUZZ_CHECK_EQ(log.error().message(), record.error().message());
      continue;
    }
    ruv::base::StringSink text;
    FUZZ_CHECK(log->WriteJSON(text, background).has_value());
    FUZZ_CHECK_EQ(text.text(), want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto record = parse(content);
  checkStreamed(record);
  // Below this size no line can reach the limit, even with every line feed
  // doubled into a carriage return and a line feed.
  const bool fits = 2 * size < ruv::events::kMaxLineBytes;
  if (!record) {
    FUZZ_CHECK(!fits);
    return 0;
  }
  checkShape(*record, content);
  if (!fits) return 0;

  std::string crlf;
  for (char c : content) {
    if (c == '\n') crlf.push_back('\r');
    crlf.push_back(c);
  }
  const auto again = parse(crlf);
  FUZZ_CHECK(again.has_value() && *again == *record);
  return 0;
}
