#include "events/event_log.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "record/per_class_json.h"
#include "reference/parse_events.h"
#include "support/compare.h"
#include "support/streams.h"
#include "support/temp_dir.h"

namespace ruv::events {
namespace {

// Holds a log of any size in memory.
constexpr size_t kHoldAll = size_t{1} << 40;

class EventLogTest : public ::testing::Test {
 protected:
  // The per-class text of the record ParseEvents makes of the log at path,
  // or its error message.
  static std::string parsed(const std::string& path) {
    auto record = ParseEvents(path);
    if (!record) return "error: " + record.error().message();
    base::StringSink text;
    EXPECT_TRUE(report::WritePerClassJSON(text, *record).has_value());
    return text.text();
  }

  // The same through EventLog, held in memory or read twice, written to a
  // stream (on this thread or from a writer thread) or appended to a
  // string; every way must give one result.
  static std::string streamed(const std::string& path) {
    struct Way {
      std::string name;
      size_t held_bytes;
      bool append;
      bool background;
    };
    const Way ways[] = {
        {"held, written", kHoldAll, false, false},
        {"held, written in the background", kHoldAll, false, true},
        {"held, appended", kHoldAll, true, false},
        {"read twice, written", 0, false, false},
        {"read twice, written in the background", 0, false, true},
        {"read twice, appended", 0, true, false},
    };
    std::string first;
    for (const Way& way : ways) {
      SCOPED_TRACE(way.name);
      std::string got;
      auto log = EventLog::Open(path, way.held_bytes);
      if (!log) {
        got = "error: " + log.error().message();
      } else {
        EXPECT_EQ(log->held(), way.held_bytes != 0 || std::filesystem::file_size(path) == 0);
        base::StringSink text;
        base::Status done = way.append ? log->AppendJSON(got) : log->WriteJSON(text, way.background);
        EXPECT_TRUE(done.has_value()) << done.error().message();
        if (!way.append) got = text.text();
      }
      if (first.empty()) first = got;
      EXPECT_EQ(got, first);
    }
    return first;
  }

  std::string write(const std::string& name, const std::string& content) const {
    tmp_.WriteFile(name, content);
    return tmp_.Path(name);
  }

  testing::TempDir tmp_;
};

TEST_F(EventLogTest, WritesWhatTheRecordWouldBeWritten) {
  struct Case {
    std::string name;
    std::string log;
  };
  const std::string too_long(kMaxLineBytes, 'x');
  const Case cases[] = {
      {"worked example",
       "SETUP|browser|firefox\nMETHOD|login_ok|User can log in\nGIVEN|a registered user\nWHEN|the user logs in\n"
       "THEN|the dashboard is shown\nPASSED|\nMETHOD|login_bad|Wrong password is rejected\nGIVEN|a registered user\n"
       "STDERR|warning: slow response\nFAILED|expected an error banner\nSTDERR|at step 3\nMETHOD|login_ok\nSKIPPED|\n"},
      {"empty file", ""},
      {"blank lines and lines without a bar", "\n  \n\t\nMETHOD\nhello world\n\xc2\xa0\n"},
      {"only set-up values, in byte order",
       "SETUP|b|1\nSETUP|a|2\nSETUP|B|3\nSETUP|a|4\nSETUP|two|parts\nSETUP|only\n"},
      {"set-up values after and between methods",
       "METHOD|m\nSETUP|k|v|with|bars\nPASSED|\nMETHOD|n\n  SETUP|k|later  \n\xc2\xa0SETUP|u|\xe2\x80\x83\n"},
      {"lines before the first method", "GIVEN|g\nPASSED|\nFAILED|f\nSTDERR|s\nSETUP|k|v\nMETHOD|m\n"},
      {"keywords are byte-exact",
       "METHOD|m\nmethod|x\nMethod|x\nGiven|g\nGIVEN |g\n GIVEN|kept\nPassed|\nPASSED |\nfailed|\nSKIPPED|x|y\n"
       "METHODS|x\nGIVENGIVEN|g\nFAILED_TOO|f\nANDTHEN|a\nAND|and|ignored\nWHEN| space\nTHEN|then\t\r\n"},
      {"outcomes",
       "METHOD|both\nPASSED|\nFAILED|boom\nMETHOD|passed with output\nSTDERR|lost\nPASSED|\n"
       "METHOD|failed quietly\nFAILED|\nMETHOD|empty then boom\nFAILED|\nFAILED|boom|cut\n"
       "METHOD|output around\nSTDERR|before\nFAILED|msg\nSTDERR|after|cut\nMETHOD|none\nSTDERR|x\n"},
      {"repeated and numbered names",
       "METHOD|x\nMETHOD|x\nMETHOD|x (3)\nMETHOD|x\nMETHOD|x|\nMETHOD|x|shown|with bar\nMETHOD|\nMETHOD|\n"
       "METHOD|login (2)\nMETHOD|login\nMETHOD|login\n"},
      {"text that JSON escapes",
       "SETUP|<k>|a&b \"q\" \\ \x01\nMETHOD|m<>&|\xff\xfe bad\nGIVEN|tab\there \xe2\x80\xa8 sep\nFAILED|line\x7f\n"
       "STDERR|\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80\n"},
      {"carriage returns", "METHOD|m\r\nGIVEN|g\r\r\nPASSED|\r\nMETHOD|n\rm\nFAILED|f\r"},
      {"last line without a line feed", "METHOD|m\nGIVEN|last"},
      {"longest line", "METHOD|m\nGIVEN|" + std::string(kMaxLineBytes - 7, 'g') + "\n"},
      {"line too long", "METHOD|m\nGIVEN|g\n" + too_long + "\nPASSED|\n"},
      {"line too long with a carriage return", "METHOD|m\n" + too_long.substr(1) + "\r\n"},
      {"last line too long", "SETUP|a|b\n" + too_long},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write("T.events", c.log);
    EXPECT_EQ(streamed(path), parsed(path));
  }
}

TEST_F(EventLogTest, FailsAsTheParserDoes) {
  const std::string missing = tmp_.Path("missing.events");
  EXPECT_EQ(streamed(missing), parsed(missing));
  EXPECT_EQ(streamed(missing).rfind("error: open " + missing + ": ", 0), 0U);
  // A directory opens but cannot be read.
  const std::string dir = tmp_.Path("dir.events");
  tmp_.WriteFile("dir.events/x", "");
  EXPECT_EQ(streamed(dir), parsed(dir));
  EXPECT_EQ(streamed(dir).rfind("error: scan " + dir + ": ", 0), 0U);
}

// A log of many methods in which every kind of line turns up, set-up lines
// to the very end, and output of several mebibytes, so that the text is
// written in several pieces and the log is read in several buffers.
std::string randomLog(unsigned seed, size_t bytes) {
  std::mt19937 rng(seed);
  const std::vector<std::string> words = {"METHOD", "GIVEN",  "WHEN",    "THEN",  "AND",    "PASSED",
                                          "FAILED", "STDERR", "SKIPPED", "SETUP", "method", "NONE"};
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "login",
                                          "login (2)",
                                          "x <y> & z",
                                          "\xc3\xa9\xe2\x80\xa8",
                                          "\xff",
                                          "tab\tq\"b\\",
                                          " lead",
                                          "trail\xc2\xa0",
                                          "bar|more|most",
                                          "long text of a step that goes on for a while to fill the line"};
  std::string log;
  while (log.size() < bytes) {
    const std::string& word = words[rng() % words.size()];
    if (rng() % 50 == 0) log += "  ";
    log += word;
    for (unsigned parts = rng() % 3; parts > 0; --parts) log += "|" + texts[rng() % texts.size()];
    log += rng() % 10 == 0 ? "\r\n" : "\n";
  }
  return log;
}

TEST_F(EventLogTest, LargeLogsMatchInEveryPiece) {
  for (const unsigned seed : {1U, 2U}) {
    SCOPED_TRACE(seed);
    const std::string path = write("Big.events", randomLog(seed, size_t{3} << 20));
    const std::string want = parsed(path);
    ASSERT_GT(want.size(), size_t{2} << 20);
    testing::ExpectSameText(streamed(path), want);
  }
}

// The first failed write ends the text, whether it runs on this thread or
// on the writer's.
TEST_F(EventLogTest, ReturnsTheStreamsErrorUnchanged) {
  const std::string path = write("Big.events", randomLog(3, size_t{3} << 20));
  for (const auto& [held_bytes, background] :
       {std::pair{kHoldAll, false}, {kHoldAll, true}, {size_t{0}, false}, {size_t{0}, true}}) {
    SCOPED_TRACE(std::string(held_bytes == 0 ? "read twice" : "held") + (background ? ", in the background" : ""));
    auto log = EventLog::Open(path, held_bytes);
    ASSERT_TRUE(log.has_value());
    const size_t limit = size_t{3} << 20;
    auto sink = testing::FailingSink::PastBytes(limit);
    const base::Status written = log->WriteJSON(sink, background);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message(), "write out.json: no space left on device");
    // The sink fails the write that takes it past the limit: that write is the last.
    size_t taken = 0;
    size_t failed_at = sink.writes.size();
    for (size_t i = 0; i < sink.writes.size() && failed_at == sink.writes.size(); ++i) {
      taken += sink.writes[i].size();
      if (taken > limit) failed_at = i;
    }
    EXPECT_EQ(failed_at + 1, sink.writes.size());
  }
}

// A log read twice that changes in between fails in its second read as a
// log read once fails.
TEST_F(EventLogTest, LogThatChangesBetweenItsReadsFails) {
  for (const bool background : {false, true}) {
    SCOPED_TRACE(background ? "written in the background" : "written on this thread");
    const std::string path = write("Big.events", randomLog(4, size_t{2} << 20));
    auto log = EventLog::Open(path, 0);
    ASSERT_TRUE(log.has_value());
    ASSERT_FALSE(log->held());
    // Written over in place: the log stays open on the same file.
    {
      std::ofstream over(path, std::ios::binary | std::ios::in | std::ios::out);
      over.seekp(1 << 20);
      over << std::string(kMaxLineBytes, 'x');
    }
    const std::string changed = parsed(path);
    base::StringSink text;
    const base::Status written = log->WriteJSON(text, background);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ("error: " + written.error().message(), changed);
    EXPECT_EQ(changed.rfind("error: scan " + path + ": line ", 0), 0U) << changed;
  }
}

// A named pipe is held, read to the end its writer makes, waiting for the
// writer between its pieces.
TEST_F(EventLogTest, ReadsANamedPipeToItsWritersEnd) {
  const std::string first = "SETUP|k|v\nMETHOD|m\n";
  const std::string rest = "GIVEN|g\nPASSED|\n";
  const std::string want = parsed(write("T.events", first + rest));
  std::filesystem::create_directory(tmp_.Path("pipe"));
  const std::string pipe = tmp_.Path("pipe/T.events");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // Open for writing first, so that the log is never seen without a writer.
  const int writer = ::open(pipe.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  auto opened = std::async(std::launch::async, [&] { return EventLog::Open(pipe); });
  ASSERT_EQ(::write(writer, first.data(), first.size()), static_cast<ssize_t>(first.size()));
  // The pipe drops what it holds when its last descriptor closes, so the
  // writer closes only once the log has opened the pipe and read the first
  // part: until then the bytes stay unread in the pipe.
  int unread = 0;
  for (int i = 0; i < 1000 && ::ioctl(writer, FIONREAD, &unread) == 0 && unread > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(unread, 0) << "the log did not read the pipe";
  ASSERT_EQ(::write(writer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  ::close(writer);
  auto log = opened.get();
  ASSERT_TRUE(log.has_value()) << log.error().message();
  EXPECT_TRUE(log->held());
  base::StringSink text;
  ASSERT_TRUE(log->WriteJSON(text).has_value());
  EXPECT_EQ(text.text(), want);
}

TEST_F(EventLogTest, KnowsItsOwnFile) {
  const std::string path = write("T.events", "METHOD|m\n");
  tmp_.WriteFile("T.json", "");
  std::filesystem::create_symlink(path, tmp_.Path("link.json"));
  auto log = EventLog::Open(path);
  ASSERT_TRUE(log.has_value());
  EXPECT_TRUE(log->IsFile(path));
  EXPECT_TRUE(log->IsFile(tmp_.Path("link.json")));
  EXPECT_FALSE(log->IsFile(tmp_.Path("T.json")));
  EXPECT_FALSE(log->IsFile(tmp_.Path("missing.json")));
}

}  // namespace
}  // namespace ruv::events
