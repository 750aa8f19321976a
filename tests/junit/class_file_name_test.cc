/*
 * Pins down how a package and a class name become one JSON file name, and how such a name is
 * recognised again. Short names are escaped and joined by a dot; names over the limit are cut and
 * given a hash, and only those may also carry a number. The tests take apart names made by
 * ClassFileName to build the wanted numbered names and the near misses that IsClassFileNameOf must
 * refuse.
 */
#include "junit/class_file_name.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ruv::junit {
namespace {

TEST(ClassFileName, EscapesWhatCannotStandInAFileName) {
  struct Case {
    std::string package;
    std::string className;
    std::string want;
  };
  // Dots stay in the package but become %2E in the class, which keeps a.b with c apart from a with
  // b.c. An empty package drops the joining dot, an empty class does not. Escaping % and ~ leaves
  // both free as marks, and bytes that form no valid UTF-8 are escaped one by one.
  const Case cases[] = {
      {"tests.test_cart", "CartTests", "tests.test_cart.CartTests.json"},
      {"", "CartTests", "CartTests.json"},
      {"Linux-c++", "unit test (1)", "Linux-c++.unit test (1).json"},
      {"caf\xC3\xA9", "\xE2\x82\xAC", "caf\xC3\xA9.\xE2\x82\xAC.json"},
      {"src/cart.test.js", "Cart adds", "src%2Fcart.test.js.Cart adds.json"},
      {"a.b", "c", "a.b.c.json"},
      {"a", "b.c", "a.b%2Ec.json"},
      {"", "a.b", "a%2Eb.json"},
      {"..", "..", "...%2E%2E.json"},
      {"", "", ".json"},
      {"p", "", "p..json"},
      {"100%", "~x", "100%25.%7Ex.json"},
      {std::string("nul\0", 4), "tab\tdel\x7F", "nul%00.tab%09del%7F.json"},
      {"bad\xFF", "cut\xC3", "bad%FF.cut%C3.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(ClassFileName(c.package, c.className), c.want);
  }
}

TEST(ClassFileName, LongNamesAreCutAndHashed) {
  const std::string longName(300, 'x');
  const std::string a = ClassFileName("p", longName);
  const std::string b = ClassFileName("p", longName + "y");
  const std::string c = ClassFileName("p.x", longName.substr(2));  // shares a's first 250 bytes
  for (const std::string& name : {a, b, c}) {
    SCOPED_TRACE(name);
    EXPECT_LE(name.size(), kMaxFileNameBytes);
    EXPECT_TRUE(name.ends_with(".json"));
    // Counted from the end: 5 bytes of .json, then 17 for the tilde and a hash of 16 characters.
    EXPECT_EQ(name[name.size() - 5 - 17], '~');
  }
  EXPECT_EQ(std::set<std::string>({a, b, c}).size(), 3u);
  EXPECT_EQ(ClassFileName("p", longName), a);
  // A cut never splits an escape or a UTF-8 sequence.
  std::string escapes, euros;
  for (int i = 0; i < 77; ++i) escapes += "%2F";
  for (int i = 0; i < 77; ++i) euros += "\xE2\x82\xAC";
  // 255 bytes less 5 and 17 leave 233 for the text. 77 escapes of three bytes take 231, and a 78th
  // would need 234, so two bytes go unused.
  const std::string cutEscapes = ClassFileName("", std::string(100, '/'));
  const std::string cutEuros = ClassFileName("", euros + euros);
  EXPECT_EQ(cutEscapes.substr(0, 232), escapes + "~");
  EXPECT_EQ(cutEuros.substr(0, 232), euros + "~");
  // The largest name that is not cut.
  EXPECT_EQ(ClassFileName("", std::string(250, 'z')), std::string(250, 'z') + ".json");
  EXPECT_NE(ClassFileName("", std::string(251, 'z')).find('~'), std::string::npos);
}

TEST(ClassFileName, NamesOfAClassAreItsOwnOrItsCutNameNumbered) {
  const std::string longName(300, 'x');
  const std::string cut = ClassFileName("p", longName);
  // The number takes its bytes from the names, and the hash stays.
  const std::string hash = cut.substr(cut.size() - 5 - 17, 17);
  // The suffix ~2.json takes 7 bytes and the hash 17, leaving 231 of 255: p. and 229 x. With 17 as
  // the number one x fewer fits.
  const std::string second = NumberedClassFileName(cut, 2);
  EXPECT_EQ(second, "p." + std::string(229, 'x') + hash + "~2.json");
  EXPECT_EQ(NumberedClassFileName(cut, 17), "p." + std::string(228, 'x') + hash + "~17.json");
  const std::string escapes = ClassFileName("", std::string(100, '/'));
  EXPECT_EQ(NumberedClassFileName(escapes, 17).substr(0, 229), escapes.substr(0, 228) + "~");  // no escape cut in two
  // Removes ~2.json, so the cases below differ from an accepted name only in what follows the
  // hash.
  const std::string stem = second.substr(0, second.size() - 7);
  struct Case {
    std::string name;
    std::string package;
    std::string className;
    bool want;
  };
  // Numbers start at 2 and are written without leading zeros, so each numbered file has a single
  // spelling.
  const Case cases[] = {
      {"p.C.json", "p", "C", true},
      {"C.json", "", "C", true},
      {"a.b%2Ec.json", "a", "b.c", true},
      {"a.b.c.json", "a", "b.c", false},
      {"p.C.json", "", "p.C", false},
      {"p.C~2.json", "p", "C", false},  // only a cut name is numbered
      {"p.D.json", "p", "C", false},
      {cut, "p", longName, true},
      {second, "p", longName, true},
      {NumberedClassFileName(cut, 17), "p", longName, true},
      {cut.substr(0, cut.size() - 5) + "~2.json", "p", longName, false},  // too long to be written
      {stem + "~1.json", "p", longName, false},
      {stem + "~0.json", "p", longName, false},
      {stem + "~02.json", "p", longName, false},
      {stem + "~.json", "p", longName, false},
      {stem + "~2x.json", "p", longName, false},
      {stem + "~2.json", "p", longName + "y", false},
      {stem + "~2.jso", "p", longName, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsClassFileNameOf(c.name, c.package, c.className), c.want);
  }
}

}  // namespace
}  // namespace ruv::junit
