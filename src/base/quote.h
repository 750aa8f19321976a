// Quoting of names as double-quoted literals with backslash escapes.
#pragma once

#include <string>
#include <string_view>

namespace ruv::base {

// s in double quotes: '"' and '\' escaped, printable characters (Unicode
// letters, marks, numbers, punctuation, symbols and the ASCII space) kept,
// \a \b \f \n \r \t \v, \xNN for other controls, DEL and bytes outside valid
// UTF-8, \uNNNN and \UNNNNNNNN for other non-printable characters.
std::string Quote(std::string_view s);

// Whether r is printable in the sense of Quote.
bool IsPrintable(char32_t r);

}  // namespace ruv::base
