/*
 * Checks the two layers that produce JSON text. AppendJSONString is given special, multi-byte and
 * invalid input, first in short strings and then at many offsets and lengths, since it works
 * through long runs in blocks and pieces. JSONTextWriter is driven by calls that name only keys
 * and values, and its commas, line breaks and indentation are compared with the full text.
 */
#include "report/json_text.h"

#include <gtest/gtest.h>

namespace ruv::report {
namespace {

TEST(AppendJSONString, EscapesByTheTextRules) {
  struct Case {
    std::string name;
    std::string in;
    std::string want;
  };
  // The control characters are passed with their length, 3, because a plain literal would end at
  // the leading zero byte. U+2027 and U+202A stand just outside the two escaped separators and
  // must stay as they are.
  const Case cases[] = {
      {"plain ASCII, slash and DEL unchanged", "a/b\x7f~", "\"a/b\x7f~\""},
      {"quote and backslash", "say \"hi\" \\o/", R"("say \"hi\" \\o/")"},
      {"short control escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls as \\u00XX in lower case", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"HTML characters", "<a>&", R"("\u003ca\u003e\u0026")"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"other non-ASCII unchanged", "é€😀\u2027\u202a", "\"é€😀\u2027\u202a\""},
      {"lone invalid byte", "a\xff" "b", R"("a\ufffdb")"},
      {"one escape per byte of a cut-off sequence", "\xe2\x82", R"("\ufffd\ufffd")"},
      {"overlong form", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"sequence cut off by the end", "x\xf0\x9f\x98", R"("x\ufffd\ufffd\ufffd")"},
      {"empty", "", R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The text already there must survive, as the function appends and does not replace.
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
  // The expected texts leave out the enclosing quotes, which the loop adds around the padding.
  const Case cases[] = {
      {"\"", R"(\")"},
      {"\\", R"(\\)"},
      {"<", R"(\u003c)"},
      {">", R"(\u003e)"},
      {"&", R"(\u0026)"},
      {"\n", R"(\n)"},
      {"\x7f", "\x7f"},
      {"é", "é"},
      {"😀", "😀"},
      {"\u2028", R"(\u2028)"},
      {"\xff", R"(\ufffd)"},
  };
  for (const Case& c : cases) {
    // Offsets 0 to 16 go just past a sixteen-byte block. A four-byte character at 14 fills bytes
    // 14 to 17 and so lies across its end.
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
      {"\"", R"(\")"}, {"\\", R"(\\)"}, {"<", R"(\u003c)"}, {"&", R"(\u0026)"},
      {"\x1f", R"(\u001f)"}, {"\xff", R"(\ufffd)"}, {"\xc3\xa9", "\xc3\xa9"},
  };
  for (const auto& [in, want] : specials) {
    // Lengths run up to 48, three blocks of sixteen, so full blocks and leftovers of every size
    // occur. A one-byte special gives 1176 strings.
    for (size_t size = in.size(); size <= 48; ++size) {
      // The condition keeps the whole character inside the string, so the length of the padding
      // after it cannot drop below zero.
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
      {"é", "é"}, {"€", "€"}, {"😀", "😀"}, {"\u2028", R"(\u2028)"},
      {"\xe2\x82", R"(\ufffd\ufffd)"}, {"\x80\x80\x80\x80", R"(\ufffd\ufffd\ufffd\ufffd)"},
  };
  for (const auto& [in, want] : characters) {
    // The sizes lie around 16384 and 32768. After 16383 bytes a two-byte character has one byte on
    // each side of 16384; after 32766 a three-byte one crosses 32768.
    for (size_t before_size : {16380, 16381, 16382, 16383, 16384, 32766}) {
      SCOPED_TRACE(want + " after " + std::to_string(before_size) + " bytes");
      const std::string before(before_size, 'a'), after(40, 'z');
      std::string out;
      // The character comes twice, the second time as the very end of the string, where no byte
      // follows to complete a cut-off sequence.
      AppendJSONString(out, before + in + after + "\n" + before + in);
      ASSERT_EQ(out, "\"" + before + want + after + "\\n" + before + want + "\"");
    }
  }
}

// Containers without members stay on one line as {} and [], even inside an indented array, and
// still take a comma like other elements.
TEST(JSONTextWriter, LaysOutNestedValuesTwoSpacesALevel) {
  std::string out;
  JSONTextWriter w(out);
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
  // The text stops at the closing brace; a line break after it is up to the caller.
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
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*write)(JSONTextWriter&);
    std::string want;
  };
  const Case cases[] = {
      {"empty object", [](JSONTextWriter& w) { w.BeginObject(); w.EndObject(); }, "{}"},
      {"empty array", [](JSONTextWriter& w) { w.BeginArray(); w.EndArray(); }, "[]"},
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
