/*
 * Holds the JSON string escaper to its rules in three ways: tables of inputs with the exact text
 * wanted, sweeps that move one special sequence through plain text of many lengths, and random
 * strings compared with a slower second implementation, plainEscaped. The escaper appends to a
 * string the caller owns, so some tests start with text already in it. The check of
 * AppendJSONParts takes its wanted text from AppendJSONString and so leans on the tests before it.
 * The last tests drive JSONTextWriter through complete values and compare the layout byte for
 * byte.
 */
#include "json/json_text.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace ruv::report {
namespace {

TEST(AppendJSONString, EscapesByTheTextRules) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"plain ASCII, slash and DEL unchanged", "a/b\x7f~", "\"a/b\x7f~\""},
      {"quote and backslash", "say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
      {"short control escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls as \\u00XX in lower case", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"HTML characters", "<a>&", R"("\u003ca\u003e\u0026")"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"other non-ASCII unchanged", "é€😀\u2027\u202a", "\"é€😀\u2027\u202a\""},
      {"lone invalid byte",
       "a\xff"
       "b",
       R"("a\ufffdb")"},
      {"one escape per byte of a cut-off sequence", "\xe2\x82", R"("\ufffd\ufffd")"},
      {"overlong form", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"sequence cut off by the end", "x\xf0\x9f\x98", R"("x\ufffd\ufffd\ufffd")"},
      {"empty", "", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "prefix ";
    AppendJSONString(out, c.in);
    EXPECT_EQ(out, "prefix " + c.want);
  }
}

TEST(AppendJSONString, FindsEverySpecialCharacterAtEveryPlaceOfALongString) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"\"", R"(\")"},    {"\\", R"(\\)"},         {"<", R"(\u003c)"},    {">", R"(\u003e)"},
      {"&", R"(\u0026)"}, {"\n", R"(\n)"},         {"\x7f", "\x7f"},      {"é", "é"},
      {"😀", "😀"},         {"\u2028", R"(\u2028)"}, {"\xff", R"(\ufffd)"},
  };
  for (const Case& c : cases) {
    // Offsets 0 to 16 start the sequence at each of the first sixteen bytes and just past them,
    // while the 20 bytes after it keep it away from the end of the string.
    for (size_t at = 0; at < 17; ++at) {
      SCOPED_TRACE(c.want + " after " + std::to_string(at) + " bytes");
      const std::string before(at, 'a'), after(20, 'b');
      std::string out;
      AppendJSONString(out, before + c.in + after);
      EXPECT_EQ(out, "\"" + before + c.want + after + "\"");
    }
  }
}

// Plain runs are looked at sixteen and eight bytes at a time, and the last
// bytes of a string once more; a special byte must be found wherever it
// falls among those blocks, in strings of every length around them.
TEST(AppendJSONString, FindsASpecialByteAtEveryPlaceOfEveryShortLength) {
  const std::pair<std::string, std::string> specials[] = {
      {"\"", R"(\")"},       {"\\", R"(\\)"},       {"<", R"(\u003c)"},       {"&", R"(\u0026)"},
      {"\x1f", R"(\u001f)"}, {"\xff", R"(\ufffd)"}, {"\xc3\xa9", "\xc3\xa9"},
  };
  for (const auto& [in, want] : specials) {
    for (size_t size = in.size(); size <= 48; ++size) {
      // The sum keeps the unsigned size - at - in.size() below from wrapping. With size 5 and the
      // two bytes of \xc3\xa9, at runs from 0 to 3, and at 3 the sequence ends the string.
      for (size_t at = 0; at + in.size() <= size; ++at) {
        SCOPED_TRACE(want + " at " + std::to_string(at) + " of " + std::to_string(size));
        const std::string before(at, 'a'), after(size - at - in.size(), 'z');
        std::string out;
        AppendJSONString(out, before + in + after);
        ASSERT_EQ(out, "\"" + before + want + after + "\"");
      }
    }
  }
}

// Long strings are escaped piece by piece; a character standing across the
// place where one piece would end must come out as it does anywhere else.
TEST(AppendJSONString, LongStringsKeepCharactersAcrossTheirPieces) {
  const std::pair<std::string, std::string> characters[] = {
      {"é", "é"},
      {"€", "€"},
      {"😀", "😀"},
      {"\u2028", R"(\u2028)"},
      {"\xe2\x82", R"(\ufffd\ufffd)"},
      {"\x80\x80\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
  };
  for (const auto& [in, want] : characters) {
    // The sizes crowd around 16384 so that characters of two to four bytes end before it, cross it
    // or start on it: a four-byte one placed after 16381 bytes fills offsets 16381 to 16384. The
    // last size does the same near 32768.
    for (size_t before_size : {16380, 16381, 16382, 16383, 16384, 32766}) {
      SCOPED_TRACE(want + " after " + std::to_string(before_size) + " bytes");
      const std::string before(before_size, 'a'), after(40, 'z');
      std::string out;
      // The second copy lies at an offset shifted by the first and the 41 bytes after it, and it
      // ends the string, so there a cut-off \xe2\x82 has no byte behind it.
      AppendJSONString(out, before + in + after + "\n" + before + in);
      ASSERT_EQ(out, "\"" + before + want + after + "\\n" + before + want + "\"");
    }
  }
}

// The text rules written out byte by byte, to hold the escaper to.
std::string plainEscaped(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    // Where char is signed, \xc3 would be negative without this cast, miss the test for 0x80 and
    // end up as a negative index into kHex.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const base::DecodedRune r = base::DecodeRune(s, i);
      if (!r.valid) {
        out += "\\ufffd";
      } else if (r.rune == 0x2028 || r.rune == 0x2029) {
        out += r.rune == 0x2028 ? "\\u2028" : "\\u2029";
      } else {
        out.append(s.substr(i, r.size));
      }
      // A failed decode has written one escape for its r.size bytes; the size must be at least 1
      // for the loop to end.
      i += r.size;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

// Random strings of every short length and a few long ones, mostly plain
// with special bytes, characters and broken sequences strewn in, through
// the escaper and through the rules written out byte by byte.
TEST(AppendJSONString, MatchesTheRulesByteByByteOnRandomStrings) {
  // Neighbouring picks can join up: \xe2\x82 followed by \x80 is a complete three-byte character,
  // so the escaper has to judge the bytes as they end up, not as they were added.
  const std::vector<std::string> strewn = {"\"",
                                           "\\",
                                           "<",
                                           ">",
                                           "&",
                                           "\n",
                                           "\x01",
                                           "\x7f",
                                           "\xc3\xa9",
                                           "\xe2\x82\xac",
                                           "\xf0\x9f\x98\x80",
                                           "\xe2\x80\xa8",
                                           "\xe2\x80\xa9",
                                           "\xff",
                                           "\xe2\x82",
                                           "\xc0\xaf",
                                           "\xed\xa0\x80",
                                           "\x80"};
  // The fixed seed gives the same strings on each run, so a failing round can be repeated.
  std::mt19937 rng(5);
  for (int round = 0; round < 20000; ++round) {
    // One round in a hundred aims at 16000 to 35999 bytes, the others at 0 to 79. The size is a
    // lower bound: a four-byte piece added one byte short of it overshoots by three.
    const size_t size = round % 100 == 0 ? 16000 + rng() % 20000 : rng() % 80;
    std::string in;
    while (in.size() < size) {
      if (rng() % 6 == 0) {
        in += strewn[rng() % strewn.size()];
      } else {
        in += static_cast<char>(' ' + rng() % 95);
      }
    }
    std::string out = "x";
    AppendJSONString(out, in);
    ASSERT_EQ(out, "x" + plainEscaped(in)) << ::testing::PrintToString(in);
  }
}

TEST(AppendJSONParts, AppendsTextAsItStandsAndLiteralsEscaped) {
  using namespace std::string_view_literals;
  std::string out = "{";
  AppendJSONParts(out, "\n  \"k\": "sv, JSONLiteral{"a<\"b\"\n\xff"}, ",\n  \"e\": "sv, JSONLiteral{""}, "\n}"sv);
  std::string want = "{\n  \"k\": ";
  // Only the JSONLiteral parts gain quotes and escapes; the views keep their raw newlines and
  // quotes. An empty literal still yields its two quotes.
  AppendJSONString(want, "a<\"b\"\n\xff");
  want += ",\n  \"e\": \"\"\n}";
  EXPECT_EQ(out, want);
}

TEST(JSONTextWriter, LaysOutNestedValuesTwoSpacesALevel) {
  std::string out;
  JSONTextWriter w(out);
  // The calls name only structure and values; commas, line breaks and indentation come from the
  // writer, which therefore has to know at each call how deep it is and whether a value came
  // before. Containers closed without content stay on one line, and no newline follows the last
  // brace.
  w.BeginObject();
  w.Key("a");
  w.BeginArray();
  w.Int(-12);
  w.Int(0);
  w.BeginObject();
  w.EndObject();
  w.BeginArray();
  w.EndArray();
  w.EndArray();
  w.Key("b<");
  w.Bool(false);
  w.Key("c");
  w.Null();
  w.Key("d");
  w.BeginObject();
  w.Key("e");
  w.String("f");
  w.EndObject();
  w.EndObject();
  EXPECT_EQ(out,
            "{\n"
            "  \"a\": [\n"
            "    -12,\n"
            "    0,\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"b\\u003c\": false,\n"
            "  \"c\": null,\n"
            "  \"d\": {\n"
            "    \"e\": \"f\"\n"
            "  }\n"
            "}");
}

TEST(JSONTextWriter, TopLevelScalarsAndEmptyContainersStandAlone) {
  struct Case {
    std::string name;
    // A plain function pointer is enough because the lambdas capture nothing; each receives a
    // fresh writer, so its value stands at the top level.
    void (*write)(JSONTextWriter&);
    std::string want;
  };
  const Case cases[] = {
      {"empty object",
       [](JSONTextWriter& w) {
         w.BeginObject();
         w.EndObject();
       },
       "{}"},
      {"empty array",
       [](JSONTextWriter& w) {
         w.BeginArray();
         w.EndArray();
       },
       "[]"},
      {"string", [](JSONTextWriter& w) { w.String("x"); }, "\"x\""},
      {"true", [](JSONTextWriter& w) { w.Bool(true); }, "true"},
      {"largest integer", [](JSONTextWriter& w) { w.Int(9223372036854775807); }, "9223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    JSONTextWriter w(out);
    c.write(w);
    EXPECT_EQ(out, c.want);
  }
}

}  // namespace
}  // namespace ruv::report
