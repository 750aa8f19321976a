#include "report/data_scripts.h"

#include <cstring>

#include "base/quote.h"
#include "report/json_text.h"
#include "report/per_class_json.h"

namespace ruv::report {
namespace {

// Where the class records stand in the index text: members of "classData",
// two levels below the top.
constexpr std::string_view kRecordIndent = "    ";

void appendClass(JsonTextWriter& w, const ClassIndex& c) {
  w.BeginObject();
  w.Key("name");
  w.String(c.Name);
  w.Key("displayName");
  w.String(c.DisplayName);
  w.Key("passed");
  w.Int(c.Passed);
  w.Key("failed");
  w.Int(c.Failed);
  w.Key("skipped");
  w.Int(c.Skipped);
  w.EndObject();
}

void appendPackage(JsonTextWriter& w, const PackageIndex& p) {
  w.BeginObject();
  w.Key("package");
  w.String(p.Package);
  w.Key("passed");
  w.Int(p.Passed);
  w.Key("failed");
  w.Int(p.Failed);
  w.Key("skipped");
  w.Int(p.Skipped);
  w.Key("classes");
  w.BeginArray();
  for (const ClassIndex& c : p.Classes) appendClass(w, c);
  w.EndArray();
  w.EndObject();
}

// Appends text, a JSON value laid out at the top level, as a value nested at
// indent: every line after its first moves right. JSON strings hold no raw
// line feed, so every line feed in the text is one of the layout's.
void appendNested(std::string& out, std::string_view text, std::string_view indent) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) {
    out.append(p, static_cast<size_t>(lf - p) + 1);
    out.append(indent);
    p = lf + 1;
  }
  out.append(p, static_cast<size_t>(end - p));
}

// Appends the JSON text of a report index. for_each_class(emit) calls
// emit(key, text) for each class record in key order, text being the record
// laid out at the top level; class_bytes_bound bounds what those calls add.
//
// The text writer lays out the packages and the package index. It cannot
// take text rendered beforehand, so the classData member, the last one, is
// finished by hand from where the writer left off, one level in.
template <typename ForEachClass>
void appendIndexText(std::string& out, const std::vector<std::string>& packages,
                     const std::map<std::string, PackageIndex>& index_data, size_t class_count,
                     size_t class_bytes_bound, ForEachClass for_each_class) {
  JsonTextWriter w(out);
  w.BeginObject();
  w.Key("packages");
  w.BeginArray();
  for (const std::string& name : packages) w.String(name);
  w.EndArray();
  w.Key("indexData");
  w.BeginObject();
  for (const auto& [name, package] : index_data) {
    w.Key(name);
    appendPackage(w, package);
  }
  w.EndObject();
  w.Key("classData");
  if (class_count == 0) {
    out += "{}\n}";
    return;
  }
  // The records are most of the text: one reservation keeps the string from
  // growing by copies, which would briefly hold the text twice.
  out.reserve(out.size() + class_bytes_bound + 8);
  out += '{';
  bool first = true;
  for_each_class([&](std::string_view key, std::string_view json) {
    out += first ? "\n" : ",\n";
    first = false;
    out += kRecordIndent;
    AppendJsonString(out, key);
    out += ": ";
    appendNested(out, json, kRecordIndent);
  });
  out += "\n  }\n}";
}

// An upper bound of what one class record adds: escaping makes at most six
// bytes of each byte of the key.
size_t classBytesBound(std::string_view key, size_t json_size, size_t line_feeds) {
  return kRecordIndent.size() * (line_feeds + 1) + 6 * key.size() + json_size + 8;
}

void appendIndexJSON(std::string& out, const AggregateData& index) {
  // Records are rendered one at a time; the bound is left to the string.
  appendIndexText(out, index.Packages, index.IndexData, index.ClassData.size(), 0, [&](auto emit) {
    std::string text;
    for (const auto& [key, record] : index.ClassData) {
      text.clear();
      JsonTextWriter record_writer(text);
      AppendPerClassJSON(record_writer, record);
      emit(key, text);
    }
  });
}

void appendIndexJSON(std::string& out, const RenderedIndex& index) {
  size_t bound = 0;
  for (const auto& [key, record] : index.ClassData) bound += classBytesBound(key, record->Json.size(), record->LineFeeds);
  appendIndexText(out, index.Packages, index.IndexData, index.ClassData.size(), bound, [&](auto emit) {
    for (const auto& [key, record] : index.ClassData) emit(key, record->Json);
  });
}

template <typename Index>
base::Status writeCombined(base::ByteSink& out, const Index& index) {
  std::string text = "ruvCallback(";
  appendIndexJSON(text, index);
  text += ");\n";
  return out.Write(text);
}

template <typename Index>
base::Status writeModule(base::ByteSink& out, std::string_view name, const Index& index) {
  std::string text = "ruvAddModule(";
  text += base::Quote(name);
  text += ", ";
  appendIndexJSON(text, index);
  text += ");\n";
  return out.Write(text);
}

}  // namespace

base::Status WriteModulesJSONP(base::ByteSink& out, std::span<const std::string> names) {
  std::string text = "ruvModulesList([";
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += base::Quote(names[i]);
  }
  text += "]);\n";
  return out.Write(text);
}

base::Status WriteCombinedJSONP(base::ByteSink& out, const AggregateData& index) { return writeCombined(out, index); }

base::Status WriteCombinedJSONP(base::ByteSink& out, const RenderedIndex& index) { return writeCombined(out, index); }

base::Status WriteJSONPFull(base::ByteSink& out, std::string_view name, const AggregateData& index) {
  return writeModule(out, name, index);
}

base::Status WriteJSONPFull(base::ByteSink& out, std::string_view name, const RenderedIndex& index) {
  return writeModule(out, name, index);
}

}  // namespace ruv::report
