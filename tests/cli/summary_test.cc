// The summary command in process, where the console can claim a terminal.
#include <gtest/gtest.h>

#include "cli/run.h"
#include "support/class_file.h"
#include "support/temp_dir.h"

namespace ruv::cli {
namespace {

// One report directory serves both passes, so the Console's terminal flag is the single thing that
// changes between them. Exit code 0 is expected although a method failed, because -strict is not
// given.
TEST(Summary, ColoursFailuresOnlyOnATerminal) {
  testing::TempDir tmp;
  tmp.WriteFile("ruv/a/x.json", testing::ClassFile("p", "X").Method({.name = "m", .success = false}).Text());
  tmp.WriteFile("ruv/b/y.json", testing::ClassFile("p", "Y").Method({.name = "n", .success = true}).Text());
  const std::string dir = tmp.Path("ruv");
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal);
    base::StringSink out, err;
    Console console{out, err, terminal};
    EXPECT_EQ(run(std::vector<std::string>{"summary", "-dir", dir}, console), 0);
    // Off a terminal both strings are empty, so one expected text covers the two cases. The codes
    // wrap the digit and not its padding, which keeps the columns aligned; the 0 failures of
    // module b stay uncoloured even on a terminal.
    const std::string red = terminal ? "\x1b[31m" : "";
    const std::string plain = terminal ? "\x1b[0m" : "";
    EXPECT_EQ(out.text(),
              "module  passed  failed  skipped\n"
              "a            0       " +
                  red + "1" + plain +
                  "        0\n"
                  "b            1       0        0\n"
                  "total        1       " +
                  red + "1" + plain +
                  "        0\n"
                  "\n" +
                  red + "failed methods (1):" + plain +
                  "\n"
                  "  a  p  X  m\n");
    EXPECT_EQ(err.text(), "");
  }
}

}  // namespace
}  // namespace ruv::cli
