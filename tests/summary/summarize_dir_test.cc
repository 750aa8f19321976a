// SummarizeDir over report directories built file by file: the totals, the
// classes left out for a key taken before, the first failure in reading
// order on any number of threads, the lists cut at their limits, and the
// same summary from every form a per-class file may take. The whole
// summary is turned into one text, so that each case is one comparison.
#include <filesystem>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/stream.h"
#include "json/json_text.h"
#include "record/per_class_json.h"
#include "record/written_form.h"
#include "summary/summary.h"
#include "support/class_file.h"
#include "support/temp_dir.h"

namespace ruv::report {
namespace {

using testing::ClassFile;
using testing::MethodText;
using testing::TempDir;

// An absent value prints as "-", so a missing duration never compares equal to a measured zero,
// which prints "0". Seventeen significant digits are enough to tell two different doubles apart,
// and the default float format drops trailing zeros, so 11.5 prints as "11.5" and 10 as "10".
std::string ms(const std::optional<double>& value) {
  if (!value) return "-";
  std::ostringstream out;
  out << std::setprecision(17) << *value;
  return out.str();
}

// Passed, failed and skipped, then the duration: three passed, one failed, one skipped and 11.5 ms
// give "3/1/1 11.5".
std::string counts(const ModuleTotals& t) {
  return std::to_string(t.counts.passed) + "/" + std::to_string(t.counts.failed) + "/" +
         std::to_string(t.counts.skipped) + " " + ms(t.duration_ms);
}

// Everything a summary holds, a line a thing.
std::string describe(const RunSummary& s) {
  std::string out;
  for (const ModuleTotals& m : s.modules) out += "module " + m.name + " " + counts(m) + "\n";
  out += s.total.name + " " + counts(s.total) + "\n";
  for (const FailedMethod& f : s.failures) {
    out += "failed " + f.module + " " + f.package + " " + f.class_name + " " + f.method + ": " + f.message;
    // SIZE_MAX marks a failure that points at no listed class, as when a summary is made without
    // its methods. Otherwise the two indexes lead into s.classes and that class's methods, so
    // "@0.1" is the second method of the first class.
    if (f.class_index != SIZE_MAX) out += " @" + std::to_string(f.class_index) + "." + std::to_string(f.method_index);
    out += "\n";
  }
  for (const SharedCause& c : s.causes) {
    out += "cause " + c.line + " " + std::to_string(c.methods) + "/" + std::to_string(c.classes) + "\n";
  }
  for (const SlowMethod& m : s.slowest) {
    out += "slow " + ms(m.duration_ms) + " " + m.module + " " + m.package + " " + m.class_name + " " + m.method + "\n";
  }
  // package_sizes runs parallel to classes, entry for entry, which is why this loop goes by index.
  // An entry is the length of the package part of class_key: 3 for "q.r.C", whose package is
  // "q.r".
  for (size_t i = 0; i < s.classes.size(); ++i) {
    const CurrentClass& c = s.classes[i];
    out += "class " + c.module + " " + c.class_key + " package " + std::to_string(s.package_sizes[i]) + "\n";
    for (const CurrentMethod& m : c.methods) {
      out += "  " + std::string(m.name) + " " + m.outcome + " " + ms(m.duration_ms) + (m.flaky_step ? " flaky" : "") +
             "\n";
    }
  }
  return out;
}

// A failure comes back as text too, so a comparison with an expected summary fails and shows the
// message, and no missing value is dereferenced.
std::string summarize(const TempDir& dir, const SummaryOptions& options) {
  auto summary = SummarizeDir(dir.Path("ruv"), options);
  if (!summary) return "error: " + summary.error().message();
  return describe(*summary);
}

// The record of text as the program writes it: the written form.
std::string written(const std::string& text) {
  base::StringSource in(text);
  auto record = ReadPerClassJSON(in);
  EXPECT_TRUE(record.has_value()) << record.error().message();
  // The EXPECT above only records the failure, and gtest's ASSERT macros need a function that
  // returns void, so this return is what keeps a missing record from being dereferenced below.
  if (!record) return {};
  std::string out;
  JSONTextWriter writer(out);
  AppendPerClassJSON(writer, *record);
  return out + "\n";
}

TEST(SummarizeDir, TotalsPerModuleAndOverall) {
  TempDir dir;
  dir.WriteFile("ruv/alpha/a.json", ClassFile("p", "A")
                                        .Method({.name = "ok", .success = true, .duration_ms = 1.5})
                                        .Method({.name = "bad", .success = false, .exception = "boom"})
                                        .Method({.name = "none"})
                                        .Text());
  // A class's own duration stands for its methods'.
  dir.WriteFile("ruv/alpha/b.json", ClassFile("p", "B")
                                        .DurationMs(10)
                                        .Method({.name = "one", .success = true, .duration_ms = 2})
                                        .Method({.name = "two", .success = true})
                                        .Text());
  // The key p.B again, after b.json by name: left out whole, its failure
  // and its cause included.
  dir.WriteFile("ruv/alpha/b_again.json", ClassFile("p", "B")
                                              .Method({.name = "x", .success = false, .exception = "boom"})
                                              .Method({.name = "y", .success = false, .exception = "boom"})
                                              .Text());
  // The same key in another module counts there.
  dir.WriteFile("ruv/python/a.json", ClassFile("p", "A").Method({.name = "ok", .success = true}).Text());
  // No duration anywhere: none in the module's totals.
  dir.WriteFile("ruv/python/c.json", ClassFile("q.r", "C").Method({.name = "s"}).Text());
  // A directory without files adds no module line to the expected text.
  std::filesystem::create_directories(dir.path() / "ruv/empty");

  // One expected text serves both thread counts, so neither the order of the lines nor the choice
  // between p.B's two files may depend on which thread finishes first.
  for (const unsigned threads : {1U, 3U}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    // Alpha's 11.5 ms is A's 1.5 plus the 10 that class B gives for itself, not B's method time of
    // 2. The slow list still goes by the methods' own durations, so it shows 2 and 1.5 and omits
    // methods without one. "boom" is left with a single method once b_again.json is dropped, and
    // no cause line appears for it.
    EXPECT_EQ(summarize(dir, {.threads = threads, .methods = true}),
              "module alpha 3/1/1 11.5\n"
              "module python-tests 1/0/1 -\n"
              "total 4/1/2 11.5\n"
              "failed alpha p A bad: boom @0.1\n"
              "slow 2 alpha p B one\n"
              "slow 1.5 alpha p A ok\n"
              "class alpha p.A package 1\n"
              "  ok P 1.5\n"
              "  bad F -\n"
              "  none S -\n"
              "class alpha p.B package 1\n"
              "  one P 2\n"
              "  two P -\n"
              "class python-tests p.A package 1\n"
              "  ok P -\n"
              "class python-tests q.r.C package 3\n"
              "  s S -\n");
  }
  // Without the methods, the same but for the classes.
  auto summary = SummarizeDir(dir.Path("ruv"), {});
  ASSERT_TRUE(summary.has_value()) << summary.error().message();
  EXPECT_TRUE(summary->classes.empty());
  // The classes were not asked for, so the failure has none to point at. at(0) throws if the list
  // is empty, where an index would read past its end.
  EXPECT_EQ(summary->failures.at(0).class_index, SIZE_MAX);
  EXPECT_FALSE(HoldsNoResults(*summary));
}

// A directory without report files is a success, not an error: the summary holds only an empty
// total, and HoldsNoResults is how a caller tells it from a run with results.
TEST(SummarizeDir, NoFileHoldsNoResults) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "ruv/empty");
  auto summary = SummarizeDir(dir.Path("ruv"), {});
  ASSERT_TRUE(summary.has_value()) << summary.error().message();
  EXPECT_TRUE(HoldsNoResults(*summary));
  EXPECT_EQ(describe(*summary), "total 0/0/0 -\n");
}

// Every thread count, across the batches that the files are read in, meets
// the failure that a reading in order meets first.
TEST(SummarizeDir, FirstFailureInReadingOrder) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> bad;  // relative path, content ("" for a link to nothing)
    std::string first;                                     // the file the message names
  };
  // The string of 4 MiB is never closed, so a reader has to go through all of it before it can
  // fail. That gives other threads time to meet the later, short failures first.
  const std::string slow = "{\"packageName\": \"" + std::string(size_t{4} << 20, 'a');
  // Modules are read in name order, and so are the files inside them. Counting from zero,
  // m0/f100.json is file 100 and m1/f300.json is file 900, which puts much work between the two
  // failures.
  const Case cases[] = {
      {"one broken file", {{"m1/f400.json", "{"}}, "m1/f400.json"},
      {"two batches apart", {{"m0/f100.json", "nul"}, {"m1/f300.json", "[]"}}, "m0/f100.json"},
      {"a slow failure before quick ones",
       {{"m0/f010.json", slow}, {"m0/f011.json", "nul"}, {"m0/f200.json", "[]"}, {"m1/f000.json", "[]"}},
       "m0/f010.json"},
      {"a link to nothing after a broken file", {{"m0/f500.json", "[]"}, {"m1/f001.json", ""}},
       "m0/f500.json"},
      {"a link to nothing first", {{"m0/f020.json", ""}, {"m0/f021.json", "[]"}}, "m0/f020.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Two modules of 600 files: more than a batch on one thread or two.
    for (const char* module : {"m0", "m1"}) {
      for (int i = 0; i < 600; ++i) {
        char name[16];
        // Padding to three digits makes the order by name the order by number, so f010 comes
        // before f100. The longest name takes 9 characters and its terminator, within the 16 of
        // the buffer.
        std::snprintf(name, sizeof name, "f%03d.json", i);
        // Module and file name together form the class name, so no two of these files share a key
        // and none is left out as a repeat.
        dir.WriteFile(std::string("ruv/") + module + "/" + name,
                      ClassFile("p", std::string(module) + name).Method({.name = "t", .success = true}).Text());
      }
    }
    for (const auto& [path, content] : c.bad) {
      const std::filesystem::path at = dir.path() / "ruv" / path;
      // The good file written above has to go first, since create_symlink fails where a file
      // already exists.
      std::filesystem::remove(at);
      if (content.empty()) {
        // The link is still an entry of the directory, but opening it fails, which gives a failure
        // of access and not one of parsing.
        std::filesystem::create_symlink("nowhere", at);
      } else {
        dir.WriteFile("ruv/" + path, content);
      }
    }
    // The run on one thread sets the full message that the other runs must repeat, reason
    // included. The prefix check below ties it to the file the case names, so the runs can't all
    // agree on a wrong file.
    auto one = SummarizeDir(dir.Path("ruv"), {.threads = 1});
    ASSERT_FALSE(one.has_value());
    const std::string want = one.error().message();
    const std::string prefix = "reading " + dir.Path("ruv/" + c.first) + ": ";
    EXPECT_EQ(want.substr(0, prefix.size()), prefix) << want;
    for (const unsigned threads : {2U, 3U, 8U}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      // Scheduling differs from run to run, so each thread count is tried three times to give a
      // wrong order more chances to show.
      for (int run = 0; run < 3; ++run) {
        auto got = SummarizeDir(dir.Path("ruv"), {.threads = threads});
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().message(), want);
      }
    }
  }
}

// The failed methods in reading order and the slowest, slowest first and of
// two alike the one read first, each list cut at its own limit.
TEST(SummarizeDir, ListsUpToTheirLimits) {
  TempDir dir;
  dir.WriteFile("ruv/m/a.json", ClassFile("p", "A")
                                    .Method({.name = "a1", .success = false, .duration_ms = 5, .exception = "e1"})
                                    .Method({.name = "a2", .success = true, .duration_ms = 3})
                                    .Method({.name = "a3", .success = true, .duration_ms = 0.5})  // reads "0 ms"
                                    .Method({.name = "a4", .success = false, .exception = "e2"})
                                    .Text());
  dir.WriteFile("ruv/m/b.json", ClassFile("p", "B")
                                    .Method({.name = "b1", .success = true, .duration_ms = 5})
                                    .Method({.name = "b2", .success = false, .duration_ms = 7, .exception = "e3"})
                                    .Method({.name = "b3", .success = true, .duration_ms = 3})
                                    .Text());
  struct Case {
    size_t failures_kept;
    size_t slowest_kept;
    std::string failed;   // methods, in order
    std::string slowest;  // methods, in order
  };
  // By duration the methods are b2 7, a1 and b1 5, a2 and b3 3. The ties go to a.json, read first,
  // so a limit of two keeps a1 and drops b1. a3 with 0.5 ms stays out even where ten are allowed,
  // and a4 has no duration. Failures keep reading order whatever their durations.
  const Case cases[] = {
      {200, 10, "a1 a4 b2", "b2 a1 b1 a2 b3"},
      {2, 2, "a1 a4", "b2 a1"},
      {1, 3, "a1", "b2 a1 b1"},
      {3, 4, "a1 a4 b2", "b2 a1 b1 a2"},
      {0, 0, "", ""},
  };
  for (const Case& c : cases) {
    // With two files and two threads, the lists may have to be joined from parts read apart, and
    // the ties must still fall the same way.
    for (const unsigned threads : {1U, 2U}) {
      SCOPED_TRACE(std::to_string(c.failures_kept) + " and " + std::to_string(c.slowest_kept) + " kept, " +
                   std::to_string(threads) + " threads");
      auto summary =
          SummarizeDir(dir.Path("ruv"),
                       {.failures_kept = c.failures_kept, .slowest_kept = c.slowest_kept, .threads = threads});
      ASSERT_TRUE(summary.has_value()) << summary.error().message();
      std::string failed, slowest;
      for (const FailedMethod& f : summary->failures) failed += (failed.empty() ? "" : " ") + f.method;
      for (const SlowMethod& s : summary->slowest) slowest += (slowest.empty() ? "" : " ") + s.method;
      EXPECT_EQ(failed, c.failed);
      EXPECT_EQ(slowest, c.slowest);
      // The limits cut only the lists. The totals count all seven methods even when both limits
      // are zero.
      EXPECT_EQ(summary->total.counts, (MethodCounts{.passed = 4, .failed = 3, .skipped = 0}));
    }
  }
}

// A class of many methods: more than 64 KiB in every form.
std::string bigClass() {
  // Of the 2000 methods 286 are multiples of 7 and 156 more are multiples of 11, so 442 fail; 120
  // of the rest are multiples of 13 and are skipped, and 1438 pass. The durations add up to 9750
  // ms. The module line expected for junit is these numbers plus those of smallClass, so a change
  // here changes it.
  ClassFile file("big.pkg", "Many");
  for (int i = 0; i < 2000; ++i) {
    const std::string n = std::to_string(i);
    // Durations run from 0 to 9.75 in steps of a quarter, which doubles hold exactly, so their sum
    // does not depend on the order of adding.
    MethodText m{.name = "method_" + n, .duration_ms = 0.25 * (i % 40)};
    // The order of the branches decides the overlaps: method 77 is a multiple of both 7 and 11 and
    // gets the refused connection.
    if (i % 7 == 0) {
      m.success = false;
      m.exception = "ConnectionRefusedError: [Errno 111] Connection refused\n  in connect()";
    } else if (i % 11 == 0) {
      m.success = false;
      // The numbers make each of these texts different, unlike the one above, which all its
      // methods share.
      m.exception = "AssertionError: expected " + n + ", got " + std::to_string(i + 1);
    } else if (i % 13 != 0) {
      // Multiples of 13 that reach this point keep success unset, which counts as skipped, though
      // they still have a duration.
      m.success = true;
    }
    file.Method(std::move(m));
  }
  return file.Text();
}

// A class with what the digest reads from a method: failure texts, output
// steps, names with escapes, a method known by its display name only.
std::string smallClass() {
  // The third method has no exception text, so its failure message comes from the first line of
  // its STDERR step, "Error: printed". Its empty name shows as "prints why" in the failed list but
  // stays empty in the class list. The message of "totals" loses its leading line break and
  // spaces.
  return ClassFile("shop.cart", "Cart")
      .Display("the cart")
      .Method({.name = "adds \"one\"\t\u00e9",
               .success = true,
               .duration_ms = 1.25,
               .labels = {{"FLAKY", "attempt 1 failed"}, {"STDOUT", "ok"}}})
      .Method({.name = "totals", .success = false, .duration_ms = 800, .exception = "\n  expected 12, got 13\n"})
      .Method({.name = "",
               .display = "prints why",
               .success = false,
               .labels = {{"GIVEN", "a cart"}, {"STDERR", "Error: printed\nmore"}, {"STDOUT", "later"}}})
      .Method({.name = "skips", .display = "skips"})
      .Text();
}

// The same class in another member order, as another writer might put it.
constexpr std::string_view kSmallClassReordered =
    "{\"methods\": [\n"
    "  {\"labels\": [{\"text\": \"attempt 1 failed\", \"type\": \"FLAKY\"}, {\"text\": \"ok\", \"type\": \"STDOUT\"}],\n"
    "   \"durationMs\": 1.25, \"success\": true, \"methodName\": \"adds \\\"one\\\"\\t\\u00e9\"},\n"
    "  {\"exceptionText\": \"\\n  expected 12, got 13\\n\", \"durationMs\": 800, \"success\": false,"
    " \"methodName\": \"totals\"},\n"
    "  {\"labels\": [{\"type\": \"GIVEN\", \"text\": \"a cart\"}, {\"type\": \"STDERR\", \"text\": \"Error: "
    "printed\\nmore\"}, {\"type\": \"STDOUT\", \"text\": \"later\"}],\n"
    "   \"success\": false, \"displayName\": \"prints why\", \"methodName\": \"\"},\n"
    "  {\"displayName\": \"skips\", \"methodName\": \"skips\"}],\n"
    " \"displayName\": \"the cart\", \"className\": \"Cart\", \"packageName\": \"shop.cart\"}\n";

TEST(SummarizeDir, EveryFormOfAFileGivesTheSameSummary) {
  const std::string big = bigClass();
  const std::string small = smallClass();
  // Stops the test if bigClass ever shrinks to 64 KiB or less, since the cases below would then
  // pass without covering a large file.
  ASSERT_GT(big.size(), size_t{64} << 10);
  const std::string big_written = written(big);
  const std::string small_written = written(small);
  {
    // The written form is the one the fast path takes.
    RenderedClass rendered;
    DecodedNames names;
    ASSERT_TRUE(ScanWrittenForm(big_written, rendered, names));
    ASSERT_TRUE(ScanWrittenForm(small_written, rendered, names));
  }
  const auto crlf = [](std::string text) {
    // After the insertion the line feed sits at at + 1, so the search goes on at at + 2; a smaller
    // step would find the same one again without end. For "a\nb", at is 1, the text becomes
    // "a\r\nb" and the search resumes at 3, on "b".
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
    return text;
  };
  struct Case {
    std::string name;
    std::string big;
    std::string small;
  };
  const Case cases[] = {
      {"one line each", big, small},
      {"as written", big_written, small_written},
      {"as written, lines ended CR LF", crlf(big_written), crlf(small_written)},
      {"other member order", big, std::string(kSmallClassReordered)},
  };
  std::string want;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.WriteFile("ruv/junit/big.pkg.Many.json", c.big);
    dir.WriteFile("ruv/junit/shop.cart.Cart.json", c.small);
    // The same class under a second module is not a repeat, as keys are compared within a module,
    // so its methods count and are listed again under steps.
    dir.WriteFile("ruv/steps/shop.cart.Cart.json", c.small);
    for (const unsigned threads : {1U, 3U}) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      // The junit module has 444 failures and steps has 2, so a limit of 1000 cuts none of them
      // and the comparison covers them all.
      const std::string got = summarize(dir, {.failures_kept = 1000, .threads = threads, .methods = true});
      // The first run sets the text for the seven after it. Agreement alone would also hold if all
      // of them gave the same error, so the checks after the loop look for known lines.
      if (want.empty()) want = got;
      EXPECT_EQ(got, want);
    }
  }
  // What they all give, in part.
  EXPECT_NE(want.find("module junit 1439/444/121 10551.25\n"), std::string::npos) << want.substr(0, 200);
  // big.pkg.Many.json is read first and is class 0, so Cart is class 1 and its second and third
  // methods are 1.1 and 1.2.
  EXPECT_NE(want.find("failed junit shop.cart Cart totals: expected 12, got 13 @1.1\n"
                      "failed junit shop.cart Cart prints why: Error: printed @1.2\n"),
            std::string::npos);
  // 286 methods of one class share the cause, and only the first line of their two-line text names
  // it.
  EXPECT_NE(want.find("cause ConnectionRefusedError: [Errno 111] Connection refused 286/1\n"), std::string::npos);
  EXPECT_NE(want.find("class junit shop.cart.Cart package 9\n"
                      "  adds \"one\"\t\u00e9 P 1.25 flaky\n"
                      "  totals F 800\n"
                      "   F -\n"
                      "  skips S -\n"),
            std::string::npos);
  // The two 800 ms entries tie, and junit is read before steps. Next comes the first of the
  // methods at 9.75 ms, method_39; 39 is a multiple of 13, so a skipped method with a duration is
  // listed too.
  EXPECT_NE(want.find("slow 800 junit shop.cart Cart totals\n"
                      "slow 800 steps shop.cart Cart totals\n"
                      "slow 9.75 junit big.pkg Many method_39\n"),
            std::string::npos);
}

}  // namespace
}  // namespace ruv::report
