// Reads every document of the JSONTestSuite corpus, alone and embedded in
// per-class records, and compares outcome, error class and the text written
// back with the expectations recorded beside the corpus (testdata/jsontestsuite,
// whose README describes them).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/utf8.h"
#include "record/per_class_json.h"
#include "support/streams.h"

namespace ruv::report {
namespace {

const std::string kCorpus = RUV_SOURCE_DIR "/tests/json/testdata/jsontestsuite";

// One line of expected.jsonl.
struct Expectation {
  std::string file;
  std::string variant;
  bool ok = false;
  std::string error;    // "EOF", "unexpected EOF" or "error"
  std::string written;  // the per-class file written back
};

// A reader of the flat objects of expected.jsonl (string and boolean members
// only), kept apart from the reader under test so that the two cannot agree
// on a fault.
class LineParser {
 public:
  explicit LineParser(std::string_view line) : s_(line) {}

  bool Parse(Expectation& e) {
    if (!take('{')) return false;
    do {
      std::string key, value;
      if (!string(key) || !take(':')) return false;
      if (s_.starts_with("true") || s_.starts_with("false")) {
        e.ok = s_[0] == 't';
        s_.remove_prefix(e.ok ? 4 : 5);
        continue;
      }
      if (!string(value)) return false;
      if (key == "file") e.file = value;
      if (key == "variant") e.variant = value;
      if (key == "error") e.error = value;
      if (key == "written") e.written = value;
    } while (take(','));
    return take('}');
  }

 private:
  bool take(char c) {
    if (s_.empty() || s_[0] != c) return false;
    s_.remove_prefix(1);
    return true;
  }

  bool string(std::string& out) {
    if (!take('"')) return false;
    while (!s_.empty() && s_[0] != '"') {
      char c = s_[0];
      s_.remove_prefix(1);
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (s_.empty()) return false;
      c = s_[0];
      s_.remove_prefix(1);
      switch (c) {
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'u': {
          if (s_.size() < 4) return false;
          base::AppendRune(out, std::stoul(std::string(s_.substr(0, 4)), nullptr, 16));
          s_.remove_prefix(4);
          break;
        }
        default: out.push_back(c);
      }
    }
    return take('"');
  }

  std::string_view s_;
};

// The document as the variant embeds it; false when the variant does not
// apply to it.
bool buildVariant(const std::string& variant, const std::string& doc, std::string& out) {
  if (variant == "raw") {
    out = doc;
  } else if (variant == "unknown-member") {
    out = "{\"x\":" + doc + "}";
  } else if (variant == "className") {
    out = "{\"className\":" + doc + "}";
  } else if (variant == "setupData-value") {
    out = "{\"setupData\":{\"k\":" + doc + "}}";
  } else if (variant == "className-unwrapped") {
    const size_t first = doc.find_first_not_of(" \t\r\n");
    const size_t last = doc.find_last_not_of(" \t\r\n");
    if (first == std::string::npos || doc[first] != '[' || doc[last] != ']' || first == last) return false;
    out = "{\"className\":" + doc.substr(first + 1, last - first - 1) + "}";
  } else {
    return false;
  }
  return true;
}

std::string errorClass(const base::Error& error) {
  if (error.message() == "EOF" || error.message() == "unexpected EOF") return error.message();
  return "error";
}

// What reading text gives, in the terms of expected.jsonl.
std::string outcome(base::ByteSource& in) {
  auto record = ReadPerClassJSON(in);
  if (!record) return "fails with " + errorClass(record.error()) + " (" + record.error().message() + ")";
  base::StringSink sink;
  EXPECT_TRUE(WritePerClassJSON(sink, *record).has_value());
  return "writes " + sink.text();
}

std::string wanted(const Expectation& e) { return e.ok ? "writes " + e.written : "fails with " + e.error; }

// The message of a failure is free, so only its class is compared.
std::string withoutMessage(const std::string& got) {
  if (!got.starts_with("fails with ")) return got;
  return got.substr(0, got.find(" ("));
}

TEST(JsonTestSuite, EveryDocumentInEveryVariantReadsAsExpected) {
  std::ifstream lines(kCorpus + "/expected.jsonl", std::ios::binary);
  ASSERT_TRUE(lines) << "the JSONTestSuite corpus is missing: " << kCorpus;
  std::string line;
  size_t checked = 0;
  while (std::getline(lines, line)) {
    Expectation e;
    ASSERT_TRUE(LineParser(line).Parse(e)) << line;
    SCOPED_TRACE(e.file + " as " + e.variant);
    auto doc = base::ReadWholeFile(kCorpus + "/test_parsing/" + e.file);
    ASSERT_TRUE(doc.has_value()) << doc.error().message();
    std::string text;
    ASSERT_TRUE(buildVariant(e.variant, *doc, text));

    base::StringSource whole(text);
    EXPECT_EQ(withoutMessage(outcome(whole)), wanted(e));
    // A few bytes at a time, so that every token also meets the end of a chunk.
    testing::TrickleSource trickle(text, 3);
    EXPECT_EQ(withoutMessage(outcome(trickle)), wanted(e)) << "read three bytes at a time";
    ++checked;
  }
  EXPECT_GT(checked, 0u) << "expected.jsonl holds no cases";
}

}  // namespace
}  // namespace ruv::report
