// The per-class JSON file: writing and reading one PerClassJSON.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "base/stream.h"
#include "json/json_text.h"
#include "record/records.h"

namespace ruv::report {

// Writes the record as one JSON value through the writer, at whatever depth
// the writer stands (the report index nests records inside its own text).
void AppendPerClassJSON(JSONTextWriter& writer, const PerClassJSON& record);

// Writes the record's JSON text and one line feed to the stream, in writes of
// about a mebibyte. Returns the stream's error unchanged.
base::Status WritePerClassJSON(base::ByteSink& out, const PerClassJSON& record);

// Strings that a record leaves to be written from elsewhere, for texts too
// large to hold whole: keyed by the address of the record's string that
// stands for one (left empty), each hands its text's bytes to put in order,
// in pieces cut anywhere, and returns put's first error or its own.
using PutPiece = std::function<base::Status(std::string_view piece)>;
using OutsideStrings = std::unordered_map<const std::string*, std::function<base::Status(const PutPiece& put)>>;

// WritePerClassJSON, with the strings named in outside written from there,
// a piece at a time, as the record's own would be written.
base::Status WritePerClassJSON(base::ByteSink& out, const PerClassJSON& record, const OutsideStrings& outside);

// Reads one JSON value from the stream into a new record; whatever follows
// the value is left unread. Errors: "EOF" (no value), "unexpected EOF" (cut
// inside the value), syntax and kind errors, and the stream's own errors.
base::Result<PerClassJSON> ReadPerClassJSON(base::ByteSource& in);

// Opens the file and reads it with ReadPerClassJSON. An open failure is the
// system's error ("open PATH: reason"), unwrapped.
base::Result<PerClassJSON> ReadPerClassJSONFromFile(std::string_view path);

}  // namespace ruv::report
