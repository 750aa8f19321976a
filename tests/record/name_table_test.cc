#include "record/name_table.h"

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ruv::report {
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

// The naming rule kept plainly: every final name given is remembered.
class PlainNamer {
 public:
  std::string Assign(const std::string& name) {
    int& written = written_[name];
    if (written == 0 && !taken_.contains(name)) {
      written = 1;
      taken_.insert(name);
      return name;
    }
    int count = written;
    std::string final_name;
    do {
      ++count;
      final_name = count == 1 ? name : name + " (" + std::to_string(count) + ")";
    } while (!taken_.insert(final_name).second);
    written = count;
    return final_name;
  }

 private:
  std::map<std::string, int> written_;
  std::set<std::string> taken_;
};

// Names written literally in numbered forms, in every order, with forms
// that only look numbered, must get the names the plain rule gives.
TEST(MethodNamer, GivesThePlainRulesNames) {
  const std::vector<std::string> bases = {"a", "b", "", "a (2)"};
  const std::vector<std::string> suffixes = {"",      "",     "",      " (2)",     " (3)",
                                             " (1)",  " (0)", " (02)", " (2) (2)", "(2)",
                                             " (10)", " (x)", " ()",   " (4",      " (99999999999)"};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    MethodNamer namer;
    MethodNamer reusing;  // names into one string kept from method to method
    std::string reused;
    PlainNamer plain;
    for (int i = 0; i < 300; ++i) {
      const std::string name = bases[rng() % bases.size()] + suffixes[rng() % suffixes.size()];
      const std::string want = plain.Assign(name);
      ASSERT_EQ(namer.Assign(name), want) << "seed " << seed << ", method " << i << ", written as " << name;
      reusing.AssignTo(name, reused);
      ASSERT_EQ(reused, want) << "seed " << seed << ", method " << i << ", written as " << name;
    }
  }
}

// A namer cleared after names of every count, a table grown past the room
// it keeps among them, names as a new one does, into a reused string too.
TEST(MethodNamer, ClearedNamesAsANewOne) {
  MethodNamer reused;
  std::string out = "earlier";
  for (const int count : {3, 5000, 2, 40}) {
    SCOPED_TRACE(count);
    reused.Clear();
    MethodNamer fresh;
    for (int i = 0; i < count; ++i) {
      const std::string name = i % 3 == 2 ? "t1 (2)" : "t" + std::to_string(i % (count / 2 + 1));
      const std::string want = fresh.Assign(name);
      reused.AssignTo(name, out);
      ASSERT_EQ(out, want) << "method " << i;
    }
    EXPECT_EQ(reused.Assign("t0"), fresh.Assign("t0"));
  }
}

}  // namespace
}  // namespace ruv::report
