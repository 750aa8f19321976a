/*
 * Checks the aggregation of per-class records in two stages. The Aggregate tests hold the plain
 * aggregation to results written out by hand, and the AggregateRendered test then takes the plain
 * result as the expected one for the same records passed through RenderClass. Further tests
 * compare a rendered record, appended at several depths, with its directly written JSON, and check
 * that texts copied into a TextArena stay intact. The aggregations take pointers, so each test
 * keeps its records in a vector that outlives the call.
 */
#include "report/aggregate.h"

#include <gtest/gtest.h>

#include "json/json_text.h"
#include "record/per_class_json.h"
#include "reference/aggregate.h"

namespace ruv::report {
namespace {

// A record with one method per outcome given: true, false or nullopt.
PerClassJSON record(std::string package, std::string class_name, std::string display,
                    std::vector<std::optional<bool>> outcomes) {
  PerClassJSON r;
  r.PackageName = std::move(package);
  r.ClassName = std::move(class_name);
  r.DisplayName = std::move(display);
  // The list exists even without outcomes, so {} gives an empty list; a test that wants no list
  // resets Methods afterwards.
  r.Methods.emplace();
  for (size_t i = 0; i < outcomes.size(); ++i) {
    // Names count from m1. Success takes the outcome as it is, and nullopt is what counts as
    // skipped.
    r.Methods->push_back(MethodJSON{.MethodName = "m" + std::to_string(i + 1),
                                    .DisplayName = "",
                                    .Success = outcomes[i],
                                    .DurationMs = std::nullopt,
                                    .ExceptionText = "",
                                    .Labels = {},
                                    .SampleData = std::nullopt});
  }
  return r;
}

// The pointers lead into the given vector and hold only while it lives and is not resized.
std::vector<const PerClassJSON*> refs(const std::vector<PerClassJSON>& records) {
  std::vector<const PerClassJSON*> out;
  for (const PerClassJSON& r : records) out.push_back(&r);
  return out;
}

// The keys come in map order, ascending, not in the order of the records.
std::vector<std::string> keys(const AggregateData& data) {
  std::vector<std::string> out;
  for (const auto& [key, r] : data.ClassData) out.push_back(key);
  return out;
}

// The four records of the worked example: a rerun of CartTests comes last.
std::vector<PerClassJSON> workedExample() {
  return {
      record("shop", "CartTests", "Cart", {true, true, false}),
      record("auth", "LoginTests", "Login", {true, std::nullopt}),
      record("shop", "PayTests", "PayTests", {}),
      record("shop", "CartTests", "Cart rerun", {false}),
  };
}

TEST(Aggregate, WorkedExampleCountsFirstRecordOfEachClassKey) {
  const std::vector<PerClassJSON> records = workedExample();
  // The vector of pointers lasts until the end of this statement, which is enough because the
  // index holds copies.
  const AggregateData data = Aggregate(refs(records));

  EXPECT_EQ(data.Packages, (std::vector<std::string>{"auth", "shop"}));
  // The numbers are passed, failed and skipped, in that order. CartTests gives shop 2 passed and 1
  // failed, and PayTests adds a class but no counts. Had the rerun been counted, shop would show 2
  // failed.
  const std::map<std::string, PackageIndex> want_index = {
      {"auth", {"auth", 1, 0, 1, {{"LoginTests", "Login", 1, 0, 1}}}},
      {"shop", {"shop", 2, 1, 0, {{"CartTests", "Cart", 2, 1, 0}, {"PayTests", "PayTests", 0, 0, 0}}}},
  };
  EXPECT_EQ(data.IndexData, want_index);
  EXPECT_EQ(keys(data), (std::vector<std::string>{"auth.LoginTests", "shop.CartTests", "shop.PayTests"}));
  EXPECT_EQ(data.ClassData.at("auth.LoginTests"), records[1]);
  // The whole first record must be kept, not the rerun in records[3] with its other display name.
  EXPECT_EQ(data.ClassData.at("shop.CartTests"), records[0]);
  EXPECT_EQ(data.ClassData.at("shop.PayTests"), records[2]);
}

TEST(Aggregate, EmptyInputGivesEmptyIndex) {
  const AggregateData data = Aggregate({});
  EXPECT_TRUE(data.Packages.empty());
  EXPECT_TRUE(data.IndexData.empty());
  EXPECT_TRUE(data.ClassData.empty());
}

TEST(Aggregate, OrdersPackagesAndResolvesKeyCollisions) {
  struct Case {
    std::string name;
    std::vector<PerClassJSON> records;
    std::vector<std::string> packages;
    std::vector<std::string> keys;
  };
  // In the first case "Zeta" leads because upper-case letters have lower byte values, and
  // "app.core" precedes "apps" because a full stop is lower than "s". In the second case "a.b"
  // with "C" and "a" with "b.C" both give the key "a.b.C". The later record is skipped before its
  // package gets an entry, so "a" is missing from the packages too.
  const Case cases[] = {
      {"packages sort by bytes",
       {record("apps", "A", "", {}), record("alpha", "A", "", {}), record("app.core", "A", "", {}),
        record("Zeta", "A", "", {}), record("app", "A", "", {})},
       {"Zeta", "alpha", "app", "app.core", "apps"},
       {"Zeta.A", "alpha.A", "app.A", "app.core.A", "apps.A"}},
      {"keys that coincide across packages collide; the later package vanishes",
       {record("a.b", "C", "", {true}), record("a", "b.C", "", {false})},
       {"a.b"},
       {"a.b.C"}},
      {"an empty package name sorts first and keys begin with the full stop",
       {record("z", "Y", "", {}), record("", "X", "", {})},
       {"", "z"},
       {".X", "z.Y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AggregateData data = Aggregate(refs(c.records));
    EXPECT_EQ(data.Packages, c.packages);
    EXPECT_EQ(keys(data), c.keys);
    // With equal sizes, finding each listed name below shows that the index holds no other
    // package.
    ASSERT_EQ(data.IndexData.size(), c.packages.size());
    for (const std::string& p : c.packages) EXPECT_EQ(data.IndexData.at(p).Package, p);
  }
}

TEST(Aggregate, CountsOnlyMethodOutcomes) {
  PerClassJSON failed_class = record("p", "Passing", "", {true, true});
  // The class failed as a whole while both its methods passed; it must still count as 2 passed and
  // 0 failed.
  failed_class.Success = false;
  failed_class.ExceptionText = "class set-up failed";
  PerClassJSON failed_empty = record("p", "Empty", "", {});
  failed_empty.Success = false;
  PerClassJSON no_list = record("p", "NoList", "", {});
  no_list.Methods.reset();
  const std::vector<PerClassJSON> records = {failed_class, failed_empty, no_list};

  const AggregateData data = Aggregate(refs(records));
  // Classes with an empty list or none at all still get an entry, with zero counts.
  const PackageIndex want = {"p", 2, 0, 0, {{"Passing", "", 2, 0, 0}, {"Empty", "", 0, 0, 0}, {"NoList", "", 0, 0, 0}}};
  EXPECT_EQ(data.IndexData.at("p"), want);
}

// What the report command aggregates over modules: packages merge, class
// lists follow the input order, and a key seen in an earlier module wins.
TEST(Aggregate, RecordsOfOnePackageFromSeveralModulesMerge) {
  const std::vector<PerClassJSON> records = {
      record("shared", "B", "first module", {true}),
      record("shared", "A", "", {false}),
      record("shared", "B", "second module", {false, false}),
      record("shared", "C", "", {std::nullopt}),
  };
  const AggregateData data = Aggregate(refs(records));
  // The classes keep the input order B, A, C instead of being sorted. The second B is skipped
  // whole: its two failures would have raised failed from 1 to 3.
  const PackageIndex want = {
      "shared", 1, 1, 1, {{"B", "first module", 1, 0, 0}, {"A", "", 0, 1, 0}, {"C", "", 0, 0, 1}}};
  EXPECT_EQ(data.IndexData.at("shared"), want);
  EXPECT_EQ(data.ClassData.at("shared.B"), records[0]);
}

// The program aggregates rendered records; the plain aggregation above is
// the definition it must meet on every case of the tests above.
TEST(AggregateRendered, MatchesAggregateOverTheSameRecords) {
  std::vector<PerClassJSON> example = workedExample();
  example.push_back(record("a.b", "C", "", {true}));
  // This key, "a.b.C", is already taken by the record added just before.
  example.push_back(record("a", "b.C", "", {false}));
  example.push_back(record("", "X", "", {std::nullopt}));
  example[1].SetupData = {{"browser", "firefox"}};
  PerClassJSON failed_class = record("p", "Passing", "", {true, true});
  failed_class.Success = false;
  PerClassJSON no_list = record("p", "NoList", "", {});
  no_list.Methods.reset();
  struct Case {
    std::string name;
    std::vector<PerClassJSON> records;
  };
  const Case cases[] = {
      {"worked example, colliding keys, empty package", example},
      {"packages sort by bytes",
       {record("apps", "A", "", {}), record("alpha", "A", "", {}), record("app.core", "A", "", {}),
        record("Zeta", "A", "", {}), record("app", "A", "", {})}},
      {"only method outcomes count", {failed_class, record("p", "Empty", "", {}), no_list}},
      {"one package over several modules",
       {record("shared", "B", "first module", {true}), record("shared", "A", "", {false}),
        record("shared", "B", "second module", {false, false}), record("shared", "C", "", {std::nullopt})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextArena texts;
    std::vector<RenderedClass> rendered;
    for (const PerClassJSON& r : c.records) rendered.push_back(RenderClass(r, texts));
    // The pointers are taken once rendered is full, since a push_back that reallocates would leave
    // earlier ones dangling.
    std::vector<const RenderedClass*> rendered_refs;
    for (const RenderedClass& r : rendered) rendered_refs.push_back(&r);

    const AggregateData want = Aggregate(refs(c.records));
    const RenderedIndex got = AggregateRendered(rendered_refs);
    EXPECT_EQ(got.Packages, want.Packages);
    EXPECT_EQ(got.IndexData, want.IndexData);
    // The loop below advances w once per entry of got, so with unequal sizes it could run past the
    // end of want.
    ASSERT_EQ(got.ClassData.size(), want.ClassData.size());
    // Both maps are walked in step, which pairs the right entries only if their key orders agree;
    // the key comparison checks that.
    auto w = want.ClassData.begin();
    for (const auto& [key, r] : got.ClassData) {
      SCOPED_TRACE(key);
      EXPECT_EQ(key, w->first);
      EXPECT_EQ(r->ClassName, w->second.ClassName);
      EXPECT_EQ(r->DisplayName, w->second.DisplayName);
      ++w;
    }
  }
}

TEST(RenderClass, CountsMethodOutcomes) {
  TextArena texts;
  const RenderedClass r = RenderClass(record("p", "C", "D", {true, std::nullopt, false, false}), texts);
  EXPECT_EQ(r.Counts, (MethodCounts{.passed = 1, .failed = 2, .skipped = 1}));
}

// The rendered text is kept at the top level; appended at any depth it
// must give the bytes of the record's own text at that depth.
TEST(RenderClass, AppendRestoresTheLayoutAtAnyDepth) {
  // Brackets stand at the ends of names and values, where code that took them for JSON structure
  // would indent wrongly. Empty and absent lists are mixed in because they are laid out without
  // lines of their own contents.
  PerClassJSON brackets = record("p{", "C[", "ends with {", {true, false});
  brackets.SetupData = {{"key [", "value {"}, {"}", "]"}};
  (*brackets.Methods)[0].ExceptionText = "[\n{";
  (*brackets.Methods)[0].Labels = {LabelJSON{.Type = "GIVEN", .Text = "{", .Details = {"[", "}", ""}}};
  (*brackets.Methods)[1].SampleData =
      SampleData{.Columns = std::vector<std::string>{},
                 .Rows = std::vector<std::optional<std::vector<std::string>>>{std::vector<std::string>{}, std::nullopt,
                                                                              std::vector<std::string>{"[", "{"}}};
  PerClassJSON no_list = record("p", "NoList", "", {});
  no_list.Methods.reset();
  struct Case {
    std::string name;
    PerClassJSON record;
  };
  const Case cases[] = {
      {"brackets inside strings and empty containers", brackets},
      {"empty methods list", record("p", "Empty", "", {})},
      {"no methods list", no_list},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string top;
    JSONTextWriter writer(top);
    AppendPerClassJSON(writer, c.record);
    TextArena texts;
    const RenderedClass rendered = RenderClass(c.record, texts);
    for (size_t indent : {0, 2, 4, 10}) {
      SCOPED_TRACE(indent);
      std::string want;
      // The expected text puts the indent after each line feed and leaves the first line alone.
      // This works because JSON escapes line feeds inside strings, as in the exception text above,
      // so a raw one is always layout. With indent 4, a line that began with 2 spaces begins with
      // 6.
      for (char ch : top) {
        want.push_back(ch);
        if (ch == '\n') want.append(indent, ' ');
      }
      // A prefix longer than the record, so that the string grows by less
      // than doubling.
      const std::string prefix(1000, '.');
      std::string got = prefix;
      AppendRenderedJSON(got, rendered, indent);
      // What the string held before must survive in front of the record.
      EXPECT_EQ(got, prefix + want);
      // The size leaves out the prefix: it is the top-level length plus indent for each line feed.
      EXPECT_EQ(RenderedJSONSize(rendered, indent), want.size());
    }
  }
}

// The report keeps an arena per reading thread: one that is given a little
// must hold a little, and the texts kept must stay as they were while the
// blocks grow, through texts larger than any block.
TEST(TextArena, HoldsAboutWhatItWasGiven) {
  TextArena small;
  small.Copy("one short text");
  // After one short text the unused room may be at most 1 MiB.
  EXPECT_LE(small.FreeSpaceSize(), size_t{1} << 20);

  TextArena texts;
  std::vector<std::pair<std::string, std::string_view>> kept;
  // Small sizes run from 1 to 20000: i = 0 gives 1, i = 1 gives 7920 and i = 3 gives 3758. The
  // large ones fall at i = 999, 1999 and 2999, each 9 MiB plus i bytes.
  for (size_t i = 0; i < 3000; ++i) {
    // Mostly small texts, now and then one of several mebibytes.
    const size_t size = i % 1000 == 999 ? (size_t{9} << 20) + i : 1 + (i * 7919) % 20000;
    std::string text(size, static_cast<char>('a' + i % 26));
    // The upper-case first letter marks where a text starts, so a copy shifted or overwritten by a
    // neighbour shows up. A size is at least 1, so front() is valid.
    text.front() = static_cast<char>('A' + i % 26);
    const std::string_view copy = texts.Copy(text);
    // The original moves into kept, so the view has to refer to the arena's copy and not to text.
    kept.emplace_back(std::move(text), copy);
  }
  // Comparing after the last copy lets later growth of the arena show any damage to earlier texts.
  for (const auto& [want, got] : kept) {
    ASSERT_EQ(got.size(), want.size());
    // ASSERT_TRUE on the comparison keeps a failure from printing both texts, which can exceed
    // nine mebibytes.
    ASSERT_TRUE(got == want);
  }
}

}  // namespace
}  // namespace ruv::report
