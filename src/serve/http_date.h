// Dates in HTTP header fields.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace ruv::serve {

// The preferred form, always in GMT: "Sun, 06 Nov 1994 08:49:37 GMT".
std::string FormatHttpDate(std::time_t t);

// Parses any of the three forms a recipient must accept: the preferred one,
// the obsolete RFC 850 form "Sunday, 06-Nov-94 08:49:37 GMT" and the asctime
// form "Sun Nov  6 08:49:37 1994". Anything else gives no value.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace ruv::serve
