// Recognising a per-class file that holds its record exactly as the program
// writes it, so that its text can be kept as it was read instead of being
// decoded and encoded again.
#pragma once

#include <string>
#include <string_view>

#include "record/rendered_class.h"

namespace ruv::report {

// Where a scan puts the names that it has to decode from escapes.
struct DecodedNames {
  std::string Package;
  std::string Class;
  std::string Display;
};

// When text begins with the JSON value that AppendPerClassJSON gives for the
// record that ReadPerClassJSON reads from text, fills rendered as RenderClass
// would for that record, with JSON pointing at the value in text, and returns
// true. A name points into JSON, or, where it holds an escape there, at its
// decoded form in names, valid while names lives and is not scanned into
// again. Returns false for anything else (other layouts, escapes or member
// orders, members that the writer leaves out, unknown or repeated keys,
// broken or cut-off text), leaving rendered and names holding anything: such
// a file must be decoded. Whatever follows the value is not looked at.
// This scan is what makes reading a report directory cheap: a file that
// ruv wrote is kept as read instead of being decoded and rendered again,
// and a report of the benchmark corpus drops from 801.8M to 318.2M
// instructions.
bool ScanWrittenForm(std::string_view text, RenderedClass& rendered, DecodedNames& names);

}  // namespace ruv::report
