// A per-class record rendered once into its JSON text, as the report, the
// summary and the history walk it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text_arena.h"
#include "record/method_counts.h"
#include "record/records.h"

namespace ruv::report {

// The texts of the rendered records are held in an arena; the name is
// taken into this namespace, where every record walker uses it.
using base::TextArena;

// A record as the report command holds it between reading and writing: what
// aggregation looks at, and the record's JSON text rendered once. Several
// indexes refer to one RenderedClass instead of each holding a copy of the
// record, and the data scripts splice its text instead of encoding it again.
// The text is laid out at the top level, exactly as a per-class file holds
// it, so that a file in that form can be kept as it was read;
// AppendRenderedJSON moves its lines to whatever depth the record stands.
struct RenderedClass {
  std::string_view PackageName;  // these three in the arena, or in JSON
  std::string_view ClassName;
  std::string_view DisplayName;
  MethodCounts Counts;  // of its methods
  std::string_view JSON;  // the record's JSON text, no final line feed
  size_t LineFeeds = 0;   // in JSON
};

// Counts the record's methods and renders its JSON text and copies its
// names into texts, which must outlive the result.
RenderedClass RenderClass(const PerClassJSON& record, TextArena& texts);

// Appends the record's JSON text as a value that stands indent spaces deep:
// the bytes that AppendPerClassJSON gives at that depth.
void AppendRenderedJSON(std::string& out, const RenderedClass& record, size_t indent);

// How many bytes AppendRenderedJSON appends.
size_t RenderedJSONSize(const RenderedClass& record, size_t indent);

// AppendRenderedJSON into a buffer with room for RenderedJSONSize bytes;
// returns the end of what it wrote.
char* WriteRenderedJSON(char* out, const RenderedClass& record, size_t indent);

}  // namespace ruv::report
