#include "junit/xml_text_filter.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace ruv::junit {
namespace {

const std::string kMark = "\xEE\x80\x80";  // U+E000

// What the filter puts for one carried byte: U+E000, then U+E100 plus the byte.
std::string carried(unsigned char byte) {
  const unsigned code = 0xE100 + byte;
  return kMark + static_cast<char>(0xE0 | (code >> 12)) + static_cast<char>(0x80 | ((code >> 6) & 0x3F)) +
         static_cast<char>(0x80 | (code & 0x3F));
}

std::string carried(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) out += carried(static_cast<unsigned char>(c));
  return out;
}

struct Filtered {
  std::string text;
  bool rewrote = false;
  std::string fault;  // empty when there is none
};

// Feeds document in pieces of at most size bytes (the whole at once for
// 0), the last one marked last, and joins what came out.
Filtered filter(std::string_view document, size_t size) {
  XmlTextFilter f;
  Filtered got;
  size_t at = 0;
  do {
    const size_t n = size == 0 ? document.size() : std::min(size, document.size() - at);
    std::string out;
    got.text += f.Feed(document.substr(at, n), at + n == document.size(), out);
    at += n;
  } while (at < document.size());
  got.rewrote = f.Rewrote();
  if (f.Fault()) got.fault = f.Fault()->message();
  return got;
}

struct Case {
  std::string name;
  std::string in;
  std::string want;
  bool rewrote;
  std::string fault = "";
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"plain document", "<a x=\"1\">text &amp; more</a>\n", "<a x=\"1\">text &amp; more</a>\n", false},
      {"tab, line feed and carriage return", "<a t=\"\t\">\t\r\n</a>", "<a t=\"\t\">\t\r\n</a>", false},
      {"raw control in text", "<a>x\x1B[1my</a>", "<a>x" + carried("\x1B") + "[1my</a>", true},
      {"references to a control", "<a>&#27;&#x1b;&#0027;</a>", "<a>" + carried("\x1B\x1B\x1B") + "</a>", true},
      {"reference to an allowed character", "<a>&#65;&#x9;</a>", "<a>&#65;&#x9;</a>", false},
      {"control in an attribute value", "<a n='a\x01&#2;b'/>", "<a n='a" + carried("\x01\x02") + "b'/>", true},
      {"cdata carries raw bytes, not references", "<a><![CDATA[\x1B &#27;]]></a>",
       "<a><![CDATA[" + carried("\x1B") + " &#27;]]></a>", true},
      {"invalid utf-8, byte by byte", "<a>caf\xE9 \xFF\xE2\x82</a>",
       "<a>caf" + carried("\xE9") + " " + carried("\xFF\xE2\x82") + "</a>", true},
      {"noncharacter and surrogate references", "<a>&#xFFFF;&#xD800;</a>",
       "<a>" + carried("\xEF\xBF\xBF\xED\xA0\x80") + "</a>", true},
      {"raw noncharacter", "<a>\xEF\xBF\xBE</a>", "<a>" + carried("\xEF\xBF\xBE") + "</a>", true},
      {"the mark itself is doubled", "<a>" + kMark + "</a>", "<a>" + kMark + kMark + "</a>", true},
      {"valid utf-8 passes", "<a>名 \xF0\x9F\x98\x80</a>", "<a>名 \xF0\x9F\x98\x80</a>", false},
      // Where the parser must see what was written, so that it fails there.
      {"comment", "<a><!-- \x1B --></a>", "<a><!-- \x1B --></a>", false},
      {"processing instruction", "<a><?pi \x01?></a>", "<a><?pi \x01?></a>", false},
      {"outside the root", "<a/>\x01", "<a/>\x01", false},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\x01\xE9</a>",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\x01\xE9</a>", false},
      // Faults: the bytes before pass, nothing after; the place counts
      // what passed, a carried byte as two characters.
      {"]]> in text", "<a>\nxy]]>z</a>", "<a>\nxy", false, "line 2, column 3: \"]]>\" is not allowed in text"},
      {"]]> after a carried byte", "<a>\x1B]]></a>", "<a>" + carried("\x1B"), true,
       "line 1, column 6: \"]]>\" is not allowed in text"},
  };
  return all;
}

TEST(XmlTextFilter, RewritesForbiddenCharactersWholeAndInPieces) {
  for (const Case& c : cases()) {
    for (const size_t size : {0, 1, 2, 3, 5}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(size));
      const Filtered got = filter(c.in, size);
      EXPECT_EQ(got.text, c.want);
      EXPECT_EQ(got.rewrote, c.rewrote);
      EXPECT_EQ(got.fault, c.fault);
    }
  }
}

TEST(XmlTextFilter, RefusesWhatTheParserWouldPayTooMuchFor) {
  std::string attributes = "<a";
  for (size_t i = 0; i <= kMostAttributes; ++i) attributes += " a" + std::to_string(i) + "=''";
  attributes += "/>";
  const std::string long_name = "<a>\n<" + std::string(kLongestName + 1, 'e') + "/></a>";
  struct Fault {
    std::string name;
    std::string in;
    std::string fault;
  };
  const Fault faults[] = {
      {"too many attributes", attributes,
       "line 1, column " + std::to_string(attributes.find(" a1000=") + 2) +
           ": an element with more than 1000 attributes is not accepted"},
      {"long name", long_name, "line 2, column 2: a name longer than 1024 bytes is not accepted"},
  };
  for (const Fault& c : faults) {
    for (const size_t size : {0, 7}) {
      SCOPED_TRACE(c.name + ", pieces of " + std::to_string(size));
      const Filtered got = filter(c.in, size);
      EXPECT_EQ(got.fault, c.fault);
      EXPECT_TRUE(c.in.starts_with(got.text));
      EXPECT_LT(got.text.size(), c.in.size());
    }
  }
}

// A piece in which nothing is rewritten is handed back as a part of itself,
// so that most pieces are never copied.
TEST(XmlTextFilter, PassesCleanPiecesWithoutCopying) {
  const std::string document = "<a x=\"1\">" + std::string(100, 't') + "</a>\n";
  XmlTextFilter f;
  std::string joined;
  size_t uncopied = 0;
  for (size_t at = 0; at < document.size(); at += 10) {
    const std::string_view piece = std::string_view(document).substr(at, 10);
    std::string out;
    const std::string_view got = f.Feed(piece, at + 10 >= document.size(), out);
    if (!got.empty() && got.data() >= piece.data() && got.data() + got.size() <= piece.data() + piece.size()) {
      EXPECT_EQ(out, "");
      ++uncopied;
    }
    joined += got;
  }
  EXPECT_EQ(joined, document);
  EXPECT_GE(uncopied, 8u);
  EXPECT_FALSE(f.Rewrote());
  EXPECT_FALSE(f.Fault().has_value());
}

// Once a fault is set, Feed passes nothing more, whatever follows.
TEST(XmlTextFilter, PassesNothingAfterAFault) {
  const std::string_view document = "<a>x]]>y<b>more\x01</b></a>";
  XmlTextFilter f;
  std::string joined;
  size_t after_fault = 0;
  for (size_t at = 0; at < document.size(); ++at) {
    const bool faulted = f.Fault().has_value();
    std::string out;
    const std::string_view got = f.Feed(document.substr(at, 1), at + 1 == document.size(), out);
    if (faulted) {
      EXPECT_EQ(got, "") << "piece " << at;
      ++after_fault;
    }
    joined += got;
  }
  EXPECT_GT(after_fault, 0u);
  EXPECT_EQ(joined, "<a>x");
}

// UnescapeXmlText gives back the bytes the filter carried.
TEST(XmlTextFilter, UnescapeGivesBackTheOriginalBytes) {
  const std::string text = std::string("x\x1B\x01\xFF", 4) + kMark + std::string(1, '\0') + "\xEF\xBF\xBE";
  const Filtered got = filter("<a>" + text + "</a>", 0);
  ASSERT_TRUE(got.text.starts_with("<a>") && got.text.ends_with("</a>")) << got.text;
  std::string inner = got.text.substr(3, got.text.size() - 7);
  EXPECT_TRUE(HoldsXmlTextEscapes(inner));
  UnescapeXmlText(inner);
  EXPECT_EQ(inner, text);
  EXPECT_FALSE(HoldsXmlTextEscapes("plain text"));
}

}  // namespace
}  // namespace ruv::junit

namespace ruv::junit {
namespace {

// Feeds a file of documents one after another in pieces of at most size
// bytes, starting each next document where the filter says, and returns
// what passed of each, with the place the next one starts.
std::vector<std::string> documents(std::string_view file, size_t size, std::vector<std::string>& starts) {
  XmlTextFilter f;
  std::vector<std::string> docs(1);
  size_t at = 0;
  std::string_view rest;
  for (;;) {
    if (rest.empty()) {
      if (at == file.size() && !docs.empty() && at != 0) break;
      const size_t n = std::min(size, file.size() - at);
      rest = file.substr(at, n);
      at += n;
    }
    const bool last = at == file.size();
    std::string out;
    docs.back() += f.Feed(rest, last, out);
    if (!f.AtNextDocument()) {
      rest = {};
      if (last) break;
      continue;
    }
    rest = rest.substr(f.NextDocumentAt());
    starts.push_back(std::to_string(f.NextDocumentLine()) + ":" + std::to_string(f.NextDocumentColumn()));
    f.StartNextDocument();
    docs.emplace_back();
  }
  return docs;
}

TEST(XmlTextFilter, StopsWhereAnotherDocumentStartsInAnyPieces) {
  const std::string file =
      "<?xml version=\"1.0\"?><a>\x1B</a>\n<?xml version=\"1.0\"?><b/>  <!-- c --><c x='\x01'/>\n<?xml-p?>";
  for (const size_t size : {file.size(), size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{7}}) {
    SCOPED_TRACE("pieces of " + std::to_string(size));
    std::vector<std::string> starts;
    const std::vector<std::string> docs = documents(file, size, starts);
    EXPECT_EQ(docs, (std::vector<std::string>{"<?xml version=\"1.0\"?><a>" + carried(0x1B) + "</a>\n",
                                              "<?xml version=\"1.0\"?><b/>  <!-- c -->",
                                              "<c x='" + carried(0x01) + "'/>\n<?xml-p?>"}));
    // Lines and columns of the whole file: the third starts after 37
    // characters of the second line.
    EXPECT_EQ(starts, (std::vector<std::string>{"2:1", "2:38"}));
  }
}

}  // namespace
}  // namespace ruv::junit
