// Reading JUnit XML: the test cases of one file, in document order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "record/records.h"

namespace ruv::junit {

// Takes what a JUnit XML file holds, class by class. Classes are named by
// an id that the sink hands out.
class JUnitSink {
 public:
  virtual ~JUnitSink() = default;
  // The id of the class with this package and class name.
  virtual size_t ClassId(std::string_view package, std::string_view class_name) = 0;
  // A set-up value of the class; a later value of the same name replaces it.
  virtual void Setup(size_t class_id, std::string_view name, std::string_view value) = 0;
  // Time the class itself took, in milliseconds: a class named by several
  // suites took the sum of their times.
  virtual void ClassDuration(size_t class_id, double ms) = 0;
  // The next method of the class, named as written (not yet numbered),
  // lent for the call only: the reader reuses the record's room for the
  // next method.
  virtual void Method(size_t class_id, const report::MethodJSON& method) = 0;
};

// Reads one JUnit XML document from in and hands every test case to the
// sink as it ends, named by SplitClassname, with its time, outcome, texts,
// output steps and properties (as sample data). A suite's own failures
// become a failed method "(suite)" of its class, at the suite's end. A
// document type declaration is ignored and never loaded; entity
// declarations are refused, so only the predefined and character references
// are replaced, and nothing is fetched. Control characters and bytes that
// are not UTF-8 in the texts and attribute values of a UTF-8 document, raw
// or as character references, reach the sink as they are (see
// XmlTextFilter). A malformed document, one whose root is none of
// "testsuites", "testsuite" and the .NET roots below, or a time that is not a non-negative number of seconds
// fails with "line L, column C: reason"; what the sink received before then
// is the caller's to drop. Errors of in are returned unchanged. A document
// whose root is "TestRun", "test-run" or "assemblies" is read as TRX,
// NUnit 3 or xUnit.net v2 XML (see dotnet_formats.h), by the same parser.
base::Status ReadJUnit(base::ByteSource& in, JUnitSink& sink);

}  // namespace ruv::junit
