#include "report/data_scripts.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/background_writer.h"
#include "base/borrowed_thread_value.h"
#include "base/quote.h"
#include "json/json_text.h"

namespace ruv::report {
namespace {

// Where the class records stand in the index text: members of "classData",
// two levels below the top.
constexpr std::string_view kRecordIndent = "    ";

void appendClass(JSONTextWriter& w, const ClassIndex& c) {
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

// next() is asked after each class for the string to go on in.
template <typename Next>
void appendPackage(JSONTextWriter& w, const PackageIndex& p, Next next) {
  w.BeginObject();
  w.Key("package");
  w.String(p.Package);
  w.Key("passed");
  w.Int(p.Counts.passed);
  w.Key("failed");
  w.Int(p.Counts.failed);
  w.Key("skipped");
  w.Int(p.Counts.skipped);
  w.Key("classes");
  w.BeginArray();
  for (const ClassIndex& c : p.Classes) {
    appendClass(w, c);
    w.Retarget(next());
  }
  w.EndArray();
  w.EndObject();
}

// Appends the JSON text of a report index up to the value of its last
// member, "classData", whose records the callers append in their own ways.
// The text writer cannot take text rendered beforehand, so that member is
// finished by hand from where the writer left off, one level in. After each
// class, next() gives the string to go on in, so that the text may be
// handed on in parts.
template <typename Next>
void appendIndexHead(std::string& out, const std::vector<std::string>& packages,
                     const std::map<std::string, PackageIndex>& index_data, Next next) {
  JSONTextWriter w(out);
  w.BeginObject();
  w.Key("packages");
  w.BeginArray();
  for (const std::string& name : packages) w.String(name);
  w.EndArray();
  w.Key("indexData");
  w.BeginObject();
  for (const auto& [name, package] : index_data) {
    w.Key(name);
    appendPackage(w, package, next);
  }
  w.EndObject();
  w.Key("classData");
}

constexpr std::string_view kNoClasses = "{}\n}";
constexpr std::string_view kCallEnd = ");\n";
constexpr std::string_view kIndexEnd = "\n  }\n}";

// Begins the member of one class record: its separator, indentation and key.
void appendClassKey(std::string& out, bool first, std::string_view key) {
  out += first ? "{\n" : ",\n";
  out += kRecordIndent;
  AppendJSONString(out, key);
  out += ": ";
}

// A data script's text on its way to the stream: collected in buffers
// that the thread keeps from script to script and handed on in writes of
// about kFlushBytes. The pages of the buffer are touched once per run
// instead of once per script, and a script never stands whole in memory.
// In the background, each write goes on while the next one is composed in
// a second buffer.
class ChunkedText {
 public:
  static constexpr size_t kFlushBytes = size_t{1} << 20;

  // step_bytes: the most that one step appends between two Flush calls.
  ChunkedText(base::ByteSink& out, size_t step_bytes, bool background) : out_(out) {
    for (std::string& text : *texts_) {
      text.clear();
      text.reserve(kFlushBytes + step_bytes);
    }
    if (background) writer_.emplace(out);
  }

  std::string& text() { return (*texts_)[current_]; }

  // Hands the text on once it holds kFlushBytes, or at the end.
  base::Status Flush(bool end = false) {
    std::string& text = (*texts_)[current_];
    if (!text.empty() && (end || text.size() >= kFlushBytes)) {
      if (!writer_) {
        auto written = out_.Write(text);
        text.clear();
        if (!written) return written;
      } else {
        if (auto handed = writer_->Hand(text); !handed) return handed;
        // The other buffer's write has ended: Hand waited for it.
        current_ = 1 - current_;
        (*texts_)[current_].clear();
      }
    }
    if (end && writer_) return writer_->Finish();
    return {};
  }

 private:
  base::ByteSink& out_;
  base::BorrowedThreadValue<std::array<std::string, 2>, ChunkedText> texts_;
  size_t current_ = 0;
  // Last: destroyed first, so its write ends before the buffers go back.
  std::optional<base::BackgroundWriter> writer_;
};

// head: the text of the script up to the index. The records are most of the
// text; each is written straight into the buffer at its depth.
base::Status writeScript(base::ByteSink& out, std::string_view head, const RenderedIndex& index, bool background) {
  // An escaped character takes at most six bytes.
  size_t step_bytes = 0;
  for (const auto& [key, record] : index.ClassData) {
    step_bytes = std::max(step_bytes, 6 * key.size() + 16 + RenderedJSONSize(*record, kRecordIndent.size()));
  }
  ChunkedText chunks(out, step_bytes, background);
  chunks.text() = head;
  // After a failed write the rest of the head is composed and dropped.
  base::Status flushed;
  appendIndexHead(chunks.text(), index.Packages, index.IndexData, [&]() -> std::string& {
    if (flushed) flushed = chunks.Flush();
    return chunks.text();
  });
  if (!flushed) return flushed;
  if (index.ClassData.empty()) {
    chunks.text() += kNoClasses;
  } else {
    bool first = true;
    for (const auto& [key, record] : index.ClassData) {
      if (auto flushed = chunks.Flush(); !flushed) return flushed;
      // The buffer to append to changes with a flush in the background.
      std::string& text = chunks.text();
      appendClassKey(text, first, key);
      first = false;
      AppendRenderedJSON(text, *record, kRecordIndent.size());
    }
    chunks.text() += kIndexEnd;
  }
  chunks.text() += kCallEnd;
  return chunks.Flush(/*end=*/true);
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

base::Status WriteCombinedJSONP(base::ByteSink& out, const RenderedIndex& index, bool background) {
  return writeScript(out, "ruvCallback(", index, background);
}

base::Status WriteJSONPFull(base::ByteSink& out, std::string_view name, const RenderedIndex& index, bool background) {
  return writeScript(out, "ruvAddModule(" + base::Quote(name) + ", ", index, background);
}

}  // namespace ruv::report
