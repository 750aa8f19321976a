#include "record/rendered_class.h"

#include <algorithm>
#include <cstring>

#include "base/thread_spare.h"
#include "json/json_text.h"
#include "record/per_class_json.h"

namespace ruv::report {
namespace {

struct Totals {
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t skipped = 0;
};

Totals countMethods(const PerClassJSON& record) {
  Totals totals;
  if (!record.Methods) return totals;
  for (const MethodJSON& method : *record.Methods) {
    if (!method.Success) {
      ++totals.skipped;
    } else if (*method.Success) {
      ++totals.passed;
    } else {
      ++totals.failed;
    }
  }
  return totals;
}

}  // namespace

RenderedClass RenderClass(const PerClassJSON& record, TextArena& texts) {
  const Totals totals = countMethods(record);
  RenderedClass rendered{.PackageName = texts.Copy(record.PackageName),
                         .ClassName = texts.Copy(record.ClassName),
                         .DisplayName = texts.Copy(record.DisplayName),
                         .Passed = totals.passed,
                         .Failed = totals.failed,
                         .Skipped = totals.skipped,
                         .JSON = {},
                         .LineFeeds = 0};
  // Rendered into a buffer that keeps its capacity between calls, then kept
  // in the arena.
  base::ThreadSpare<std::string, struct renderText> spare;
  std::string& scratch = *spare;
  scratch.clear();
  JSONTextWriter writer(scratch);
  AppendPerClassJSON(writer, record);
  char* const out = texts.FreeSpace(scratch.size());
  std::memcpy(out, scratch.data(), scratch.size());
  rendered.JSON = texts.Commit(scratch.size());
  rendered.LineFeeds = static_cast<size_t>(std::count(scratch.begin(), scratch.end(), '\n'));
  return rendered;
}

namespace {

// JSON strings hold no raw line feed, so every line feed of the text is one
// of the layout's, and moving the text deeper is moving every line after
// the first by the same indentation.
char* writeRenderedJSON(char* out, const RenderedClass& record, size_t indent) {
  const char* p = record.JSON.data();
  const char* end = p + record.JSON.size();
  if (indent == 0) {
    std::memcpy(out, p, record.JSON.size());
    return out + record.JSON.size();
  }
  for (;;) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lf == nullptr) {
      std::memcpy(out, p, static_cast<size_t>(end - p));
      return out + (end - p);
    }
    const size_t line = static_cast<size_t>(lf + 1 - p);
    std::memcpy(out, p, line);
    out += line;
    std::memset(out, ' ', indent);
    out += indent;
    p = lf + 1;
  }
}

}  // namespace

void AppendRenderedJSON(std::string& out, const RenderedClass& record, size_t indent) {
  // The length is the one written, not the size handed to the callback:
  // g++ 12's library hands it the grown capacity instead.
  const size_t start = out.size();
  out.resize_and_overwrite(start + RenderedJSONSize(record, indent), [&](char* buf, size_t) {
    return static_cast<size_t>(writeRenderedJSON(buf + start, record, indent) - buf);
  });
}

size_t RenderedJSONSize(const RenderedClass& record, size_t indent) {
  return record.JSON.size() + indent * record.LineFeeds;
}

}  // namespace ruv::report
