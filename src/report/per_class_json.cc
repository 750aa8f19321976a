/*
 * Turns a per-class record into JSON text through a JsonTextWriter. AppendPerClassJSON writes the
 * class's members and hands each method to appendMethod, which passes labels and sample data on to
 * helpers of their own, so the calls nest as the JSON does. Members come out in the order of the
 * calls. Some absent values leave their member out, while others are written as null.
 */
#include "report/per_class_json.h"

namespace ruv::report {
namespace {

void appendStrings(JsonTextWriter& w, const std::vector<std::string>& list) {
  w.BeginArray();
  for (const std::string& s : list) w.String(s);
  w.EndArray();
}

// Both keys are written even without data: a missing list gives null, an empty one []. A single
// row can be null too, which keeps the later rows at their index.
void appendSampleData(JsonTextWriter& w, const SampleData& data) {
  w.BeginObject();
  w.Key("columns");
  if (data.Columns) {
    appendStrings(w, *data.Columns);
  } else {
    w.Null();
  }
  w.Key("rows");
  if (data.Rows) {
    w.BeginArray();
    for (const auto& row : *data.Rows) {
      if (row) {
        appendStrings(w, *row);
      } else {
        w.Null();
      }
    }
    w.EndArray();
  } else {
    w.Null();
  }
  w.EndObject();
}

void appendLabel(JsonTextWriter& w, const LabelJSON& label) {
  w.BeginObject();
  w.Key("type");
  w.String(label.Type);
  w.Key("text");
  w.String(label.Text);
  if (!label.Details.empty()) {
    w.Key("details");
    appendStrings(w, label.Details);
  }
  w.EndObject();
}

void appendMethod(JsonTextWriter& w, const MethodJSON& method) {
  w.BeginObject();
  w.Key("methodName");
  w.String(method.MethodName);
  w.Key("displayName");
  w.String(method.DisplayName);
  // Tests whether there is a value, not what it is: a stored false is still written as false.
  if (method.Success) {
    w.Key("success");
    w.Bool(*method.Success);
  }
  if (!method.ExceptionText.empty()) {
    w.Key("exceptionText");
    w.String(method.ExceptionText);
  }
  if (!method.Labels.empty()) {
    w.Key("labels");
    w.BeginArray();
    for (const LabelJSON& label : method.Labels) appendLabel(w, label);
    w.EndArray();
  }
  if (method.SampleData) {
    w.Key("sampleData");
    appendSampleData(w, *method.SampleData);
  }
  w.EndObject();
}

}  // namespace

// Ends without a line feed, so that the value can stand inside a larger text.
void AppendPerClassJSON(JsonTextWriter& w, const PerClassJSON& record) {
  w.BeginObject();
  w.Key("packageName");
  w.String(record.PackageName);
  w.Key("className");
  w.String(record.ClassName);
  w.Key("displayName");
  w.String(record.DisplayName);
  if (record.Success) {
    w.Key("success");
    w.Bool(*record.Success);
  }
  if (!record.ExceptionText.empty()) {
    w.Key("exceptionText");
    w.String(record.ExceptionText);
  }
  if (!record.SetupData.empty()) {
    w.Key("setupData");
    w.BeginObject();
    for (const auto& [name, value] : record.SetupData) {
      w.Key(name);
      w.String(value);
    }
    w.EndObject();
  }
  // Unlike the optional members above, this key is always present: null without a list, [] for an
  // empty one.
  w.Key("methods");
  if (record.Methods) {
    w.BeginArray();
    for (const MethodJSON& method : *record.Methods) appendMethod(w, method);
    w.EndArray();
  } else {
    w.Null();
  }
  w.EndObject();
}

base::Status WritePerClassJSON(base::ByteSink& out, const PerClassJSON& record) {
  std::string text;
  JsonTextWriter writer(text);
  AppendPerClassJSON(writer, record);
  // Added before the write, so the record and its line feed reach the stream in the same call.
  text.push_back('\n');
  return out.Write(text);
}

base::Result<PerClassJSON> ReadPerClassJSON(base::ByteSource&) { return base::Fail("not implemented"); }

base::Result<PerClassJSON> ReadPerClassJSONFromFile(std::string_view) {
  return base::Fail("not implemented");
}

}  // namespace ruv::report
