// An event log file as convert names and reads it: one test class's shell
// test run, one event a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ruv::events {

// Longest line accepted, its terminator included.
inline constexpr size_t kMaxLineBytes = 65536;

// The package of every class converted from an event log.
inline constexpr std::string_view kPackageName = "shell-tests";

// The class of the event log at path: its file name without ".events".
std::string ClassNameOf(std::string_view path);

}  // namespace ruv::events
