#include "cli/flags.h"

#include <gtest/gtest.h>

namespace ruv::cli {
namespace {

TEST(FlagSet, StopsAtFirstPositional) {
  FlagSet flags("convert");
  bool& clean = flags.Bool("clean", "usage");
  base::StringSink err;
  const std::vector<std::string> args = {"logs", "-clean"};
  EXPECT_EQ(flags.Parse(args, err), ParseOutcome::kOk);
  EXPECT_FALSE(clean);
  EXPECT_EQ(flags.Args(), args);
}

}  // namespace
}  // namespace ruv::cli
