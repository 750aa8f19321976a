// The per-class JSON file: writing and reading one PerClassJSON.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/stream.h"
#include "report/json_text.h"
#include "report/records.h"

namespace ruv::report {

// Writes the record as one JSON value through the writer, at whatever depth
// the writer stands (the report index nests records inside its own text).
void AppendPerClassJSON(JSONTextWriter& writer, const PerClassJSON& record);

// Writes the record's JSON text and one line feed to the stream, in writes of
// about a mebibyte. Returns the stream's error unchanged.
base::Status WritePerClassJSON(base::ByteSink& out, const PerClassJSON& record);

// Reads one JSON value from the stream into a new record; whatever follows
// the value is left unread. Errors: "EOF" (no value), "unexpected EOF" (cut
// inside the value), syntax and kind errors, and the stream's own errors.
base::Result<PerClassJSON> ReadPerClassJSON(base::ByteSource& in);

// Opens the file and reads it with ReadPerClassJSON. An open failure is the
// system's error ("open PATH: reason"), unwrapped.
base::Result<PerClassJSON> ReadPerClassJSONFromFile(std::string_view path);

}  // namespace ruv::report
