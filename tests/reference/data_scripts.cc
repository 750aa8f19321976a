/*
 * Writes a report index that holds copies of its records as a script calling one function with the
 * index as a JSON argument. Both public writers pass the opening of the call to writeCall, which
 * has appendIndex append the JSON to that same string, closes the call and hands the sink the
 * whole text in one Write, whose status is the result.
 */
#include "reference/data_scripts.h"

#include <string>

#include "base/quote.h"
#include "json/json_text.h"
#include "record/per_class_json.h"

namespace ruv::report {
namespace {

// The whole index goes through one text writer, the records included at
// their depth, where the program splices text rendered beforehand.
void appendIndex(JSONTextWriter& w, const AggregateData& index) {
  w.BeginObject();
  w.Key("packages");
  w.BeginArray();
  for (const std::string& name : index.Packages) w.String(name);
  w.EndArray();
  w.Key("indexData");
  w.BeginObject();
  for (const auto& [name, package] : index.IndexData) {
    w.Key(name);
    w.BeginObject();
    w.Key("package");
    w.String(package.Package);
    w.Key("passed");
    w.Int(package.Counts.passed);
    w.Key("failed");
    w.Int(package.Counts.failed);
    w.Key("skipped");
    w.Int(package.Counts.skipped);
    w.Key("classes");
    w.BeginArray();
    for (const ClassIndex& c : package.Classes) {
      w.BeginObject();
      w.Key("name");
      w.String(c.Name);
      w.Key("displayName");
      w.String(c.DisplayName);
      w.Key("passed");
      w.Int(c.Counts.passed);
      w.Key("failed");
      w.Int(c.Counts.failed);
      w.Key("skipped");
      w.Int(c.Counts.skipped);
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
  }
  w.EndObject();
  w.Key("classData");
  w.BeginObject();
  // ClassData is a std::map, so the records come out ascending by class key, whatever order they
  // were aggregated in.
  for (const auto& [key, record] : index.ClassData) {
    w.Key(key);
    AppendPerClassJSON(w, record);
  }
  w.EndObject();
  w.EndObject();
}

// text arrives holding the call up to its last argument, and the JSON is appended behind it.
base::Status writeCall(base::ByteSink& out, std::string text, const AggregateData& index) {
  JSONTextWriter w(text);
  appendIndex(w, index);
  text += ");\n";
  return out.Write(text);
}

}  // namespace

base::Status WriteCombinedJSONP(base::ByteSink& out, const AggregateData& index) {
  return writeCall(out, "ruvCallback(", index);
}

base::Status WriteJSONPFull(base::ByteSink& out, std::string_view name, const AggregateData& index) {
  return writeCall(out, "ruvAddModule(" + base::Quote(name) + ", ", index);
}

}  // namespace ruv::report
