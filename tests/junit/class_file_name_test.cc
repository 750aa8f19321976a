/*
 * Pins down how a package and a class name become one JSON file name: which bytes turn into
 * percent escapes, and how a name that is too long is cut and given a hashed tail. The first test
 * compares whole names, the second checks the length, tail and position of the cut. A tilde in the
 * input is escaped, so a bare one marks a cut.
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
  // The class's dots are escaped and the package's are not, so ("a.b", "c") gives a.b.c.json while
  // ("a", "b.c") gives a.b%2Ec.json. The explicit length 4 keeps the zero byte in the string.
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
    // Five bytes of ".json" and 17 of tilde and hash end a cut name.
    EXPECT_EQ(name[name.size() - 5 - 17], '~');
  }
  EXPECT_EQ(std::set<std::string>({a, b, c}).size(), 3u);
  EXPECT_EQ(ClassFileName("p", longName), a);
  // A cut never splits an escape or a UTF-8 sequence.
  std::string escapes, euros;
  for (int i = 0; i < 77; ++i) escapes += "%2F";
  for (int i = 0; i < 77; ++i) euros += "\xE2\x82\xAC";
  const std::string cutEscapes = ClassFileName("", std::string(100, '/'));
  const std::string cutEuros = ClassFileName("", euros + euros);
  // 77 escapes of 3 bytes make 231, and the tilde is byte 232.
  EXPECT_EQ(cutEscapes.substr(0, 232), escapes + "~");
  EXPECT_EQ(cutEuros.substr(0, 232), euros + "~");
  // The largest name that is not cut.
  EXPECT_EQ(ClassFileName("", std::string(250, 'z')), std::string(250, 'z') + ".json");
  EXPECT_NE(ClassFileName("", std::string(251, 'z')).find('~'), std::string::npos);
}

}  // namespace
}  // namespace ruv::junit
