#include "events/line_reader.h"

#include <cerrno>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/streams.h"

namespace ruv::events {
namespace {

using testing::TrickleSource;

struct Outcome {
  std::vector<std::string> lines;
  std::string error;  // empty when the stream ended cleanly
};

// The two ways of taking the lines: one call a line, or all through ForEach.
enum class Via { kNext, kForEach };
constexpr Via kBothWays[] = {Via::kNext, Via::kForEach};

std::string name(Via via) { return via == Via::kNext ? "Next" : "ForEach"; }

Outcome readAll(LineReader& reader, Via via) {
  Outcome out;
  if (via == Via::kForEach) {
    auto done = reader.ForEach([&](std::string_view line) {
      out.lines.emplace_back(line);
      return true;
    });
    if (!done) {
      out.error = done.error().message();
      // A failed reader stays failed with the same error.
      auto again = reader.ForEach([](std::string_view) { return true; });
      EXPECT_FALSE(again.has_value());
      if (!again) {
        EXPECT_EQ(again.error().message(), out.error);
      }
    }
    return out;
  }
  for (;;) {
    auto line = reader.Next();
    if (!line) {
      out.error = line.error().message();
      // A failed reader stays failed with the same error.
      auto again = reader.Next();
      EXPECT_FALSE(again.has_value());
      if (!again) {
        EXPECT_EQ(again.error().message(), out.error);
      }
      return out;
    }
    if (!*line) return out;
    out.lines.emplace_back(**line);
  }
}

Outcome readAll(base::ByteSource& source, size_t max_line_bytes, Via via = Via::kNext) {
  LineReader reader(source, max_line_bytes);
  return readAll(reader, via);
}

TEST(LineReader, SplitsAtLineFeedsWhicheverWayTheBytesArrive) {
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"one line without terminator", "a", {"a"}},
      {"one line with terminator", "a\n", {"a"}},
      {"blank lines kept", "\n\na\n\n", {"", "", "a", ""}},
      {"carriage return before line feed dropped", "a\r\nb\r\n", {"a", "b"}},
      {"only one carriage return dropped", "a\r\r\n", {"a\r"}},
      {"lone carriage return stays", "a\rb\n", {"a\rb"}},
      {"carriage return at the end without line feed stays", "a\r", {"a\r"}},
      {"lone carriage return line", "\r\n", {""}},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{1}, size_t{2}, size_t{1} << 20}) {
      for (Via via : kBothWays) {
        SCOPED_TRACE(c.name + ", " + std::to_string(step) + " bytes per read, " + name(via));
        TrickleSource source(c.input, step);
        Outcome got = readAll(source, 16, via);
        EXPECT_EQ(got.error, "");
        EXPECT_EQ(got.lines, c.want);
      }
    }
  }
}

TEST(LineReader, LimitCountsTheTerminator) {
  // With a limit of 8 bytes a line may hold 7 bytes before its line feed, and
  // a last line without one may hold 7 as well.
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> want;
    std::string error;
  };
  const Case cases[] = {
      {"7 bytes and line feed", "1234567\nx", {"1234567", "x"}, ""},
      {"8 bytes and line feed", "12345678\nx", {}, "line 1 longer than 7 bytes"},
      {"7 bytes at the end", "a\n1234567", {"a", "1234567"}, ""},
      {"8 bytes at the end", "a\n12345678", {"a"}, "line 2 longer than 7 bytes"},
      {"6 bytes and CRLF", "123456\r\n", {"123456"}, ""},
      {"7 bytes and CRLF", "a\nb\n1234567\r\n", {"a", "b"}, "line 3 longer than 7 bytes"},
      {"far too long", "a\n" + std::string(100, 'x') + "\nb\n", {"a"}, "line 2 longer than 7 bytes"},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{1}, size_t{3}, size_t{1} << 20}) {
      for (Via via : kBothWays) {
        SCOPED_TRACE(c.name + ", " + std::to_string(step) + " bytes per read, " + name(via));
        TrickleSource source(c.input, step);
        Outcome got = readAll(source, 8, via);
        EXPECT_EQ(got.error, c.error);
        EXPECT_EQ(got.lines, c.want);
      }
    }
  }
}

TEST(LineReader, ReadErrorEndsTheStreamUnchanged) {
  for (Via via : kBothWays) {
    SCOPED_TRACE(name(via));
    TrickleSource source("a\nb\nccc", 2, 5, base::Error::FromErrno("read", "t.events", EIO));
    Outcome got = readAll(source, 16, via);
    EXPECT_EQ(got.error, "read t.events: input/output error");
    EXPECT_EQ(got.lines, (std::vector<std::string>{"a", "b"}));
  }
}

// Lines of every length up to the limit, over many buffer refills, must come
// out exactly as a plain split gives them.
TEST(LineReader, MatchesPlainSplitOverManyRefills) {
  constexpr size_t kLimit = 65536;
  std::mt19937 rng(7);
  std::string input;
  std::vector<std::string> want;
  while (input.size() < (size_t{4} << 20)) {
    const size_t pick = rng() % 8;
    size_t len = pick == 0 ? kLimit - 1 - rng() % 3 : rng() % 200;
    std::string line(len, static_cast<char>('a' + want.size() % 26));
    input += line;
    if (rng() % 2 && len < kLimit - 1) input += '\r';
    input += '\n';
    want.push_back(std::move(line));
  }
  input += std::string(kLimit - 1, 'z');  // the longest last line without terminator
  want.push_back(std::string(kLimit - 1, 'z'));
  for (size_t step : {size_t{4093}, size_t{1} << 30}) {
    for (Via via : kBothWays) {
      SCOPED_TRACE(std::to_string(step) + " bytes per read, " + name(via));
      TrickleSource source(input, step);
      Outcome got = readAll(source, kLimit, via);
      EXPECT_EQ(got.error, "");
      ASSERT_EQ(got.lines.size(), want.size());
      for (size_t i = 0; i < want.size(); ++i) {
        if (got.lines[i] != want[i]) {
          ADD_FAILURE() << "line " << i + 1 << " differs";
          break;
        }
      }
    }
  }
}

// Text split where it stands must give the lines and the error that the
// same bytes give read as a stream: blank lines, carriage returns, lines at
// and over the limit, with and without a last line feed.
TEST(LineReader, SplitsTextInPlaceAsItsStream) {
  const std::vector<std::string> pieces = {"", "a", "bc", "\r", "\n", "\r\n", "1234567", "12345678", "x\ry"};
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    for (unsigned n = rng() % 8; n > 0; --n) input += pieces[rng() % pieces.size()];
    SCOPED_TRACE(::testing::PrintToString(input));
    TrickleSource source(input, 3);
    const Outcome want = readAll(source, 8);
    for (Via via : kBothWays) {
      SCOPED_TRACE(name(via));
      LineReader in_place(std::string_view(input), 8);
      const Outcome got = readAll(in_place, via);
      ASSERT_EQ(got.error, want.error);
      ASSERT_EQ(got.lines, want.lines);
      TrickleSource streamed(input, 3);
      const Outcome got_streamed = readAll(streamed, 8, via);
      ASSERT_EQ(got_streamed.error, want.error);
      ASSERT_EQ(got_streamed.lines, want.lines);
    }
  }
}

// Stopping ForEach leaves the reader at the next line, where Next or
// another ForEach goes on, across the sixteen-byte blocks it looks at.
TEST(LineReader, ForEachStopsWhereAsked) {
  std::string input;
  std::vector<std::string> want;
  for (size_t i = 0; i < 40; ++i) {
    want.push_back(std::string(i % 19, static_cast<char>('a' + i % 26)));
    input += want.back() + "\n";
  }
  for (size_t stop_after = 1; stop_after < want.size(); ++stop_after) {
    SCOPED_TRACE(stop_after);
    TrickleSource source(input, 37);
    LineReader reader(source, 64);
    std::vector<std::string> got;
    auto first = reader.ForEach([&](std::string_view line) {
      got.emplace_back(line);
      return got.size() < stop_after;
    });
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(got.size(), stop_after);
    auto next = reader.Next();
    ASSERT_TRUE(next.has_value() && next->has_value());
    got.emplace_back(**next);
    const Outcome rest = readAll(reader, Via::kForEach);
    got.insert(got.end(), rest.lines.begin(), rest.lines.end());
    EXPECT_EQ(rest.error, "");
    EXPECT_EQ(got, want);
  }
}

}  // namespace
}  // namespace ruv::events
