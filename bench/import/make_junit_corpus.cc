// Writes one JUnit XML file of about the given size for timing `ruv import`,
// shaped like the files the common runners write: nested suites, suites
// with properties, classes of 1 to 20 test cases, a few of them split over
// two suites, failures with stack traces, skips with reasons, output in
// CDATA sections, and texts that need escaping. libxml2's writer does the
// escaping.
//
// usage: make_junit_corpus FILE MEGABYTES [SEED]
// The same arguments always give the same file.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <libxml/xmlwriter.h>

#include "../corpus_text.h"

namespace {

using ruv::bench::kAreas;
using ruv::bench::kDomains;
using ruv::bench::kNouns;
using ruv::bench::kVerbs;
using ruv::bench::RandomText;

class Corpus : public RandomText {
 public:
  Corpus(xmlTextWriterPtr w, uint64_t seed) : RandomText(seed), w_(w) {}

  std::string trace(const std::string& cls) {
    std::string s = "java.lang.AssertionError: expected " + sentence(4) + "\n";
    const size_t frames = 5 + below(20);
    for (size_t i = 0; i < frames; ++i) {
      s += "\tat " + cls + "." + pick(kVerbs) + "_" + pick(kNouns) + "(" + pick(kNouns) +
           ".java:" + std::to_string(10 + below(400)) + ")\n";
    }
    return s;
  }

  void start(const char* name) { xmlTextWriterStartElement(w_, xml(name)); }
  void end() { xmlTextWriterEndElement(w_); }
  void attr(const char* name, const std::string& value) { xmlTextWriterWriteAttribute(w_, xml(name), xml(value)); }
  void text(const std::string& value) { xmlTextWriterWriteString(w_, xml(value)); }
  void cdata(const std::string& value) { xmlTextWriterWriteCDATA(w_, xml(value)); }

  void testcase(const std::string& cls, size_t n) {
    start("testcase");
    attr("name", std::string("test_") + pick(kVerbs) + "_" + pick(kNouns) + "_" + std::to_string(n % 7));
    attr("classname", cls);
    attr("time", std::to_string(below(1000) / 1000.0).substr(0, 5));
    if (chance(0.1)) {
      start(chance(0.8) ? "failure" : "error");
      attr("message", "expected " + sentence(3) + " but was " + sentence(2));
      attr("type", "java.lang.AssertionError");
      if (chance(0.5)) {
        cdata(trace(cls));
      } else {
        text(trace(cls));
      }
      end();
    } else if (chance(0.05)) {
      start("skipped");
      attr("message", sentence(4));
      end();
    }
    if (chance(0.2)) {
      start("system-out");
      cdata(sentence(8) + "\n" + sentence(6) + "\n");
      end();
    }
    end();
  }

  void suite(const std::string& cls, size_t cases) {
    start("testsuite");
    attr("name", cls);
    attr("tests", std::to_string(cases));
    if (chance(0.3)) {
      start("properties");
      for (int i = 0; i < 5; ++i) {
        start("property");
        attr("name", std::string(pick(kDomains)) + "." + pick(kNouns));
        attr("value", sentence(2));
        end();
      }
      end();
    }
    for (size_t n = 0; n < cases; ++n) testcase(cls, n);
    end();
  }

 private:
  static const xmlChar* xml(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
  static const xmlChar* xml(const std::string& s) { return xml(s.c_str()); }

  xmlTextWriterPtr w_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: make_junit_corpus FILE MEGABYTES [SEED]\n");
    return 2;
  }
  const double target = std::atof(argv[2]) * 1e6;
  const uint64_t seed = argc == 4 ? std::strtoull(argv[3], nullptr, 10) : 1;
  xmlTextWriterPtr w = xmlNewTextWriterFilename(argv[1], 0);
  if (w == nullptr) {
    std::fprintf(stderr, "make_junit_corpus: cannot create %s\n", argv[1]);
    return 1;
  }
  xmlTextWriterSetIndent(w, 1);
  xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr);
  Corpus corpus(w, seed);
  corpus.start("testsuites");
  corpus.attr("name", "bench");
  // The writer keeps no count of the bytes it wrote: the file's size after
  // a flush tells it.
  double written = 0;
  for (size_t n = 0; written < target; ++n) {
    const std::string cls =
        std::string("com.example.") + corpus.pick(kDomains) + "." + corpus.pick(kAreas) + ".C" + std::to_string(n);
    corpus.start("testsuite");
    corpus.attr("name", std::string(corpus.pick(kDomains)) + "-" + std::to_string(n));
    corpus.suite(cls, 1 + corpus.below(20));
    // Some classes come back in a second suite, as reruns and shards do.
    if (corpus.chance(0.05)) corpus.suite(cls, 1 + corpus.below(5));
    corpus.end();
    std::error_code ec;
    if (xmlTextWriterFlush(w) < 0 || (written = std::filesystem::file_size(argv[1], ec), ec)) {
      std::fprintf(stderr, "make_junit_corpus: writing %s failed\n", argv[1]);
      return 1;
    }
  }
  corpus.end();
  if (xmlTextWriterEndDocument(w) < 0) {
    std::fprintf(stderr, "make_junit_corpus: writing %s failed\n", argv[1]);
    return 1;
  }
  xmlFreeTextWriter(w);
  return 0;
}
