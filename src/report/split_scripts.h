// The split layout of a report's data: a small first-view script, and
// scripts the viewer loads only when a view needs them. Every script is one
// call ruvSplit("KEY", 'JSON') whose JSON text is compact and stands in a
// single-quoted JavaScript string, so that the page reads it with
// JSON.parse, several times faster than an object literal. The files stand
// flat in the report directory (each of its subdirectories is a module
// directory) and are named by module number, since a display name may hold
// any character:
//   modules.jsonp                     key "first": the module list, each
//                                     module's totals, the slowest methods and
//                                     the first module's packages with their
//                                     counts (not its classes); the default
//                                     layout's module list, in its place, so
//                                     that the page loads the same scripts
//                                     first in either layout
//   split.M.index.0.js                key "M.index.0": module M's index and
//                                     the first class key of each chunk
//   split.M.classes.C.js              key "M.classes.C": class records by key
//   split.M.failures.0.js             key "M.failures.0": the module's
//                                     failed methods under their classes
//   split.M.methods.0.js              key "M.methods.0": method names, for search
//   split.files                       the names of the split.* files, one a
//                                     line, itself included
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "report/aggregate.h"

namespace ruv::report {

// The first-view script and the list of the split files written.
inline constexpr std::string_view kSplitFirstName = "modules.jsonp";
inline constexpr std::string_view kSplitManifestName = "split.files";

// A chunk of class records ends once its JSON text reaches this size; a
// class larger than that is a chunk of its own.
inline constexpr size_t kSplitChunkBytes = size_t{256} << 10;

// A module as the split layout writes it: its display name and index.
struct SplitModule {
  std::string name;
  RenderedIndex index;
};

// json, a valid JSON text, without white space outside its strings.
std::string CompactJSON(std::string_view json);

// text as a single-quoted JavaScript string literal: '\' and ''' escaped,
// line feed, carriage return, U+2028 and U+2029 as escapes.
std::string JSStringLiteral(std::string_view text);

// Whether name is one of the split.* files the split layout writes (split.files or
// split.M.KIND.N.js with a known kind): only such names are ever removed
// as split files.
bool IsSplitFileName(std::string_view name);

// Writes the split files of modules into dir, the list of them, then the
// first-view script; then removes the split files the earlier list named
// that this report did not write again, and the default layout's data
// scripts: data.jsonp and each data.NAME.jsonp whose NAME an earlier
// default module list named (all written by ruv). The modules are written
// on up to threads threads; the files are the same at any count, and a
// failure is the one a writing in order would meet first.
base::Status WriteSplitScripts(std::string_view dir, std::span<const SplitModule> modules, unsigned threads);

// Removes every split file the list in dir names, then the list: what a
// report in the default layout does, so that no split file describes other
// data. A name the list holds that the split layout does not write is left.
base::Status RemoveSplitFiles(std::string_view dir);

}  // namespace ruv::report
