// How many of a set of methods passed, failed and were skipped: the one
// triple that a class, a package, a module and a whole run are counted in.
#pragma once

#include <cstdint>
#include <optional>

namespace ruv::report {

struct MethodCounts {
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t skipped = 0;

  // Counts one method by its outcome: no outcome counts as skipped, as the
  // record's Success spells it.
  void Count(const std::optional<bool>& success) {
    if (!success) {
      ++skipped;
    } else if (*success) {
      ++passed;
    } else {
      ++failed;
    }
  }

  MethodCounts& operator+=(const MethodCounts& other) {
    passed += other.passed;
    failed += other.failed;
    skipped += other.skipped;
    return *this;
  }

  bool operator==(const MethodCounts&) const = default;
};

}  // namespace ruv::report
