#include "base/background_writer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/compare.h"
#include "support/streams.h"

namespace ruv::base {
namespace {

using testing::FailingSink;
using testing::RecordingSink;

// Chunks composed in two buffers by turns, as a caller that composes the
// next chunk while the last one is written does.
std::vector<std::string> chunks() {
  std::vector<std::string> out;
  for (int i = 0; i < 200; ++i) out.push_back(std::string(static_cast<size_t>(i % 7) * 1000 + 1, 'a' + i % 26));
  return out;
}

TEST(BackgroundWriter, WritesEveryChunkWholeAndInOrder) {
  RecordingSink sink;
  {
    BackgroundWriter writer(sink);
    std::string buffers[2];
    for (size_t i = 0; i < chunks().size(); ++i) {
      buffers[i % 2] = chunks()[i];
      ASSERT_TRUE(writer.Hand(buffers[i % 2]).has_value());
    }
    EXPECT_TRUE(writer.Finish().has_value());
  }
  testing::ExpectSameWrites(sink.writes, chunks());
}

// The failure comes back from the next call, and no chunk after the failed
// one reaches the stream.
TEST(BackgroundWriter, StopsAtTheFirstFailedWrite) {
  for (const size_t failing : {size_t{0}, size_t{1}, size_t{57}, size_t{199}}) {
    SCOPED_TRACE(failing);
    auto sink = FailingSink::AtWrite(failing);
    BackgroundWriter writer(sink);
    std::string buffers[2];
    Status status;
    for (size_t i = 0; i < chunks().size() && status; ++i) {
      buffers[i % 2] = chunks()[i];
      status = writer.Hand(buffers[i % 2]);
    }
    if (status) status = writer.Finish();
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message(), "write out.json: no space left on device");
    EXPECT_EQ(sink.writes.size(), failing + 1);
  }
}

}  // namespace
}  // namespace ruv::base
