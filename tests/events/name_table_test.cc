#include "events/name_table.h"

#include <string>

#include <gtest/gtest.h>

namespace ruv::events {
namespace {

// Entries must survive the table growing many times over, and names that
// share a prefix or differ only in length must stay apart.
TEST(NameTable, KeepsEveryEntryThroughGrowth) {
  NameTable table;
  constexpr int kNames = 100000;
  const auto name = [](int i) { return "m" + std::string(static_cast<size_t>(i % 5), ' ') + std::to_string(i); };
  for (int i = 0; i < kNames; ++i) {
    NameTable::Entry& e = table.Find(name(i));
    ASSERT_EQ(e.written, 0) << name(i);
    e.written = i + 1;
    e.taken = i % 2 == 0;
  }
  table.Find("");
  EXPECT_EQ(table.size(), size_t{kNames} + 1);
  for (int i = 0; i < kNames; ++i) {
    const NameTable::Entry& e = table.Find(name(i));
    ASSERT_EQ(e.written, i + 1) << name(i);
    ASSERT_EQ(e.taken, i % 2 == 0) << name(i);
  }
  EXPECT_EQ(table.Find("").written, 0);
  EXPECT_EQ(table.size(), size_t{kNames} + 1);
}

}  // namespace
}  // namespace ruv::events
