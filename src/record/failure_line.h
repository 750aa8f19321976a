// The line of a failure text worth showing: the one rule the summary, the
// viewer (viewer.js, informativeLine) and the import of JUnit XML follow, so
// that a failure reads the same wherever it is shown.
#pragma once

#include <string_view>

namespace ruv::report {

// The line of a failure text worth showing, trimmed; "" when there is none.
// In this order:
//   1. the first line of Go's test failures ("cart_test.go:25: got 12") or
//      of a located diagnostic whose message says more than the outcome
//      ("a.test:3:10: error: no match", from the location on), wherever it
//      stands, since Go puts its framing first and lit its command trace;
//   2. else the first line pytest marks with "E" (the failed assertion),
//      shown without the mark;
//   3. else the line after the first line that announces the message: the
//      bare label "Message:", or words ending in a source location and a
//      colon ("thread 'main' panicked at src/lib.rs:5:1:"); the line after
//      is the first after it that says something, as in 4;
//   4. else the first line that says something: not blank, not without
//      letters and digits ("---", "..."), not Go's "=== RUN" and "--- FAIL:"
//      framing, not only a source location ("Main.hs:17:", "x_test.go:26"),
//      and not a line each of whose parts between colons is empty, an
//      outcome word ("Failed", "FAIL:", "error", "assert", "panic", the
//      heading import writes for a bare message, "failure: Failed") or
//      TAP's bare "not ok", "not ok 3" or "not ok 3 - name". A "---" line
//      there opens a block of TAP's YAML, up to its "...", which stands as
//      one line: the value of its "message", else its first "found",
//      "wanted", "expected" or "actual" line, else its "details" line, else
//      the error its "stack" starts with; a block with none of them reads
//      as other lines do.
// A source location is a file name with an extension and one or two
// numbers after colons ("Main.hs:17", "src/lib.rs:42:9").
std::string_view FirstInformativeLine(std::string_view text);

}  // namespace ruv::report
