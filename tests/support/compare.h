// Comparisons that name what differs, for results too large to print whole:
// directory trees, long texts and the writes a stream saw. A failure is
// reported at the caller's line.
#pragma once

#include <map>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

namespace ruv::testing {

// What a tree holds, by path relative to its root (as ReadTree reads it).
using Tree = std::map<std::string, std::string>;

// Expects got to be want; otherwise names each path that is gone, added or
// different, and for a difference the first byte where it starts.
void ExpectTree(const Tree& got, const Tree& want, std::source_location where = std::source_location::current());

// Expects got to be want; otherwise names the first differing byte, both
// lengths and the bytes around it.
void ExpectSameText(std::string_view got, std::string_view want,
                    std::source_location where = std::source_location::current());

// Expects the same writes, one by one; otherwise names each write that
// differs and the counts when they differ.
void ExpectSameWrites(const std::vector<std::string>& got, const std::vector<std::string>& want,
                      std::source_location where = std::source_location::current());

}  // namespace ruv::testing
