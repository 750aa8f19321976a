// Content types for served files: by name first, by content when the name says nothing.
#pragma once

#include <string_view>

namespace ruv::serve {

// How many leading bytes of a file content sniffing looks at.
inline constexpr size_t kSniffLength = 512;

// The type for a file extension (".js", with its dot) from the table of common
// web types; text types carry "; charset=utf-8". An unknown extension gives "".
// Exact match first, then the extension in lower case.
std::string_view TypeByExtension(std::string_view ext);

// The type of content whose first bytes are head, by the content-sniffing
// rules for resources of unknown type: markup, document, image, audio, video,
// font and archive signatures, then "text/plain; charset=utf-8" for text and
// "application/octet-stream" for anything with binary bytes. Looks at no more
// than kSniffLength bytes.
std::string_view DetectContentType(std::string_view head);

}  // namespace ruv::serve
