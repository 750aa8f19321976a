// What a failure has in common with other failures: the rule the summary and
// the viewer (viewer.js, failureCause) both follow, so that a grouping reads
// the same in a terminal and on the page. The line a cause is taken from is
// FirstInformativeLine's, included here for the summary's callers.
#pragma once

#include <string>
#include <string_view>

#include "record/failure_line.h"

namespace ruv::report {

// The cause of a failure whose informative line is line: the line with the
// parts that vary from one occurrence to the next set aside, so that two
// failures of one cause give the same text. Set aside, each as a mark:
//   "<str>"  a quoted value: '...', "..." or `...` opened where no letter
//            or digit stands before the quote, up to the same quote;
//   "<path>" a run of characters without spaces, quotes, brackets, commas,
//            semicolons, colons, "=" or "|" that holds a "/" or a "\" and
//            either starts with "/", "\", "." or "~" or ends in a file name
//            with an extension ("tests/test_cart.py"), so that a namespace
//            ("PHPUnit\Framework\X") or an arity ("total/0") stays;
//   "<n>"    a number ("111", "-2", "0.25", "1.2.3") standing as a word;
//   "<dur>"  a duration written as one word ("50ms", "1.5s", "2m30s");
//   "<hex>"  "0x" and hexadecimal digits, or a word of hexadecimal digits
//            and dashes with at least eight digits, one of them 0-9 (a
//            hash, an identifier);
//   "<tmp>"  a word that holds "tmp" beside other characters (a temporary
//            name such as "tmpa3x9k2").
// A word here is a run of letters, digits, "_", "." and "-" (its trailing
// dots and dashes not counted); words of other kinds, exception types among
// them, stay as they are.
std::string FailureCause(std::string_view line);

}  // namespace ruv::report
