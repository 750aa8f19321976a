/*
 * Checks the steps that turn a JSON record into the text of a script file, and the test that tells
 * split file names from others. Layout is stripped from the JSON first, then the compact text is
 * written as a single-quoted JavaScript literal. The literal tests compare against fixed text and
 * also read the literal back with a small decoder kept here, so a wrong escape shows even where no
 * expected text is spelled out. The file-name test stands apart and works on names alone, without
 * touching a disk.
 */
#include "report/split_scripts.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace ruv::report {
namespace {

TEST(CompactJSON, DropsTheLayoutAndNothingInsideStrings) {
  struct Case {
    std::string name;
    std::string json;
    std::string want;
  };
  // The backslash rows check that a quote is judged by the escapes before it. In [ "a\\" , 1 ] the
  // second backslash is used up by the first, so the next quote ends the string and the spaces
  // after it must go.
  const Case cases[] = {
      {"empty", "", ""},
      {"scalar", " 12 ", "12"},
      {"ruv's layout", "{\n  \"a\": [\n    1,\n    2\n  ],\n  \"b\": {}\n}\n", "{\"a\":[1,2],\"b\":{}}"},
      {"tabs and carriage returns", "[\t1,\r\n\t2 ]", "[1,2]"},
      {"spaces and newlines inside a string", "[ \"a b\\n c\" , \"\\t\" ]", "[\"a b\\n c\",\"\\t\"]"},
      {"escaped quotes and backslashes", "{ \"k\\\"ey\" : \"v\\\\\", \"x\" : \"\\\\\\\"\" }",
       "{\"k\\\"ey\":\"v\\\\\",\"x\":\"\\\\\\\"\"}"},
      {"a string ending in a backslash pair", "[ \"a\\\\\" , 1 ]", "[\"a\\\\\",1]"},
      {"brackets and commas inside strings", "[ \"[ , ]\" , \"{ : }\" ]", "[\"[ , ]\",\"{ : }\"]"},
      {"nested arrays", "[ [ [ ] , [ 1 , [ 2 ] ] ] ]", "[[[],[1,[2]]]]"},
      {"literals and numbers", "[ true , false , null , -1.5e+3 ]", "[true,false,null,-1.5e+3]"},
      {"UTF-8 and line separators in strings", "[ \"\xC3\xA9 \xE2\x80\xA8\" ]", "[\"\xC3\xA9 \xE2\x80\xA8\"]"},
      {"unicode escapes", "[ \"\\u0000 \\u2028\" ]", "[\"\\u0000 \\u2028\"]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CompactJSON(c.json), c.want);
  }
}

// The text a single-quoted JavaScript string literal stands for, for the
// escapes a literal may hold; "" with ok false for anything else, or for
// a quote or line terminator left raw.
std::string decodeLiteral(std::string_view literal, bool& ok) {
  // The size check comes first so that a lone quote is not taken for both the opening and the
  // closing one.
  ok = literal.size() >= 2 && literal.front() == '\'' && literal.back() == '\'';
  std::string out;
  // Stops before the closing quote, and as soon as ok turns false.
  for (size_t i = 1; ok && i + 1 < literal.size(); ++i) {
    const char c = literal[i];
    const std::string_view rest = literal.substr(i);
    if (c == '\'' || c == '\n' || c == '\r' || rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
      ok = false;
    } else if (c != '\\') {
      out += c;
    } else if (i + 2 < literal.size()) {
      // The condition above keeps the escaped character in front of the closing quote. For the
      // three characters '\' it asks 3 < 3, so the literal is refused as unterminated.
      const char e = literal[++i];
      if (e == '\\' || e == '\'') {
        out += e;
      } else if (e == 'n') {
        out += '\n';
      } else if (e == 'r') {
        out += '\r';
      } else if (literal.substr(i, 5) == "u2028") {
        out += "\xE2\x80\xA8";
        // i stands on the u; four more steps reach the last digit, and the loop's own increment
        // moves past it.
        i += 4;
      } else if (literal.substr(i, 5) == "u2029") {
        out += "\xE2\x80\xA9";
        i += 4;
      } else {
        ok = false;
      }
    } else {
      ok = false;
    }
  }
  // Text gathered before a failure is dropped. An empty result is also what '' stands for, so
  // callers must look at ok.
  return ok ? out : "";
}

TEST(JSStringLiteral, EscapesWhatWouldEndTheStringOrTheLine) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  // The rows beside U+2028 share its first one or two bytes, so matching must cover all three.
  // Texts with a zero byte give their length, or they would end at that byte.
  const Case cases[] = {
      {"empty", "", "''"},
      {"plain", "{\"a\":1}", "'{\"a\":1}'"},
      {"quotes", "it's \"so\"", "'it\\'s \"so\"'"},
      {"backslashes", "a\\b\\\\", "'a\\\\b\\\\\\\\'"},
      {"an escaped quote of JSON", "\"\\\"\"", "'\"\\\\\"\"'"},
      {"line feed and carriage return", "a\nb\rc", "'a\\nb\\rc'"},
      {"U+2028 and U+2029",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "'a\\u2028b\\u2029'"},
      {"other three-byte characters beside them", "\xE2\x80\xA7\xE2\x80\xAA\xE2\x82\xAC",
       "'\xE2\x80\xA7\xE2\x80\xAA\xE2\x82\xAC'"},
      {"a cut sequence at the end", "a\xE2\x80", "'a\xE2\x80'"},
      {"control bytes other than line ends stay", std::string("\x01\t\x1F\x7F", 4), std::string("'\x01\t\x1F\x7F'", 6)},
      {"a zero byte", std::string("a\0b", 3), std::string("'a\0b'", 5)},
      {"script end tags need nothing in a script file", "</script>", "'</script>'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string literal = JSStringLiteral(c.text);
    EXPECT_EQ(literal, c.want);
    bool ok = false;
    EXPECT_EQ(decodeLiteral(literal, ok), c.text);
    EXPECT_TRUE(ok);
  }
}

// Each byte that needs care, at every offset of a text: the literal stands
// for the text exactly, whatever stands beside the byte.
TEST(JSStringLiteral, RoundTripsEachSpecialByteAtEveryOffset) {
  // Thirteen bytes with a backslash pair and quotes inside, so that some insertions fall between
  // two backslashes or next to a quote.
  const std::string base = "{\"m\":\"ab\\\\c\"}";
  for (const std::string special : {"'", "\\", "\n", "\r", "\xE2\x80\xA8", "\xE2\x80\xA9", "\"", "\x01"}) {
    // The upper bound is included, which puts the special after the last byte too: fourteen
    // positions in all.
    for (size_t at = 0; at <= base.size(); ++at) {
      std::string text = base;
      text.insert(at, special);
      SCOPED_TRACE(testing::PrintToString(text));
      bool ok = false;
      EXPECT_EQ(decodeLiteral(JSStringLiteral(text), ok), text);
      EXPECT_TRUE(ok);
    }
  }
}

// A record in ruv's layout, made compact and put in a literal, reads back
// as the compact record, which is the record without its layout.
TEST(JSStringLiteral, CarriesACompactRecordWhole) {
  const std::string record =
      "{\n  \"className\": \"It's \\\"odd\\\"\",\n  \"methods\": [\n    {\n      \"methodName\": \"a\\\\b \\n "
      "\xE2\x80\xA8\",\n      \"success\": false\n    }\n  ]\n}\n";
  const std::string compact =
      "{\"className\":\"It's \\\"odd\\\"\",\"methods\":[{\"methodName\":\"a\\\\b \\n \xE2\x80\xA8\",\"success\":"
      "false}]}";
  EXPECT_EQ(CompactJSON(record), compact);
  bool ok = false;
  EXPECT_EQ(decodeLiteral(JSStringLiteral(compact), ok), compact);
  EXPECT_TRUE(ok);
}

TEST(IsSplitFileName, KnowsTheNamesTheLayoutWritesAndNoOthers) {
  struct Case {
    std::string name;
    bool want;
  };
  // Most refused names are one change away from an accepted one, such as a missing number, a
  // letter after a digit or something added at either end, so a match on part of a name fails
  // here.
  const Case cases[] = {
      {"split.files", true},
      {"split.0.index.0.js", true},
      {"split.12.classes.345.js", true},
      {"split.3.failures.0.js", true},
      {"split.3.methods.0.js", true},
      {"modules.jsonp", false},  // written by both layouts, never removed as a split file
      {"split.jsonp", false},
      {"split.js", false},
      {"split..index.0.js", false},
      {"split.0.index..js", false},
      {"split.0.index.js", false},
      {"split.a.index.0.js", false},
      {"split.0.index.0a.js", false},
      {"split.0.notes.0.js", false},
      {"split.0.index.0.js.bak", false},
      {"split.0.index.0.jsonp", false},
      {"split.-1.index.0.js", false},
      {"split.0.in.dex.0.js", false},
      {"Split.0.index.0.js", false},
      {"split.files.old", false},
      {"../split.0.index.0.js", false},
      {"x/split.0.index.0.js", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsSplitFileName(c.name), c.want);
  }
}

}  // namespace
}  // namespace ruv::report
