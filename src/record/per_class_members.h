// The member names of the per-class JSON record, spelled once for
// everything that writes or recognises its layout: the record writer, the
// event log's writer, the written-form scanner and the summary's digest.
#pragma once

#include <string_view>

namespace ruv::report::members {

// One member's name: its key as written in the file, quoted and followed by
// ": ". No key holds a byte that escaping changes.
struct Name {
  std::string_view written;

  // The key itself, without the quotes and ": ".
  constexpr std::string_view key() const { return written.substr(1, written.size() - 4); }
};

// The record.
inline constexpr Name kPackageName{"\"packageName\": "};
inline constexpr Name kClassName{"\"className\": "};
inline constexpr Name kDisplayName{"\"displayName\": "};      // of a method as well
inline constexpr Name kSuccess{"\"success\": "};              // of a method as well
inline constexpr Name kDurationMs{"\"durationMs\": "};        // of a method as well
inline constexpr Name kExceptionText{"\"exceptionText\": "};  // of a method as well
inline constexpr Name kSetupData{"\"setupData\": "};
inline constexpr Name kMethods{"\"methods\": "};
// A method.
inline constexpr Name kMethodName{"\"methodName\": "};
inline constexpr Name kLabels{"\"labels\": "};
inline constexpr Name kSampleData{"\"sampleData\": "};
// A step, an element of "labels".
inline constexpr Name kType{"\"type\": "};
inline constexpr Name kText{"\"text\": "};
inline constexpr Name kDetails{"\"details\": "};
// Sample data.
inline constexpr Name kColumns{"\"columns\": "};
inline constexpr Name kRows{"\"rows\": "};

static_assert(kMethodName.key() == "methodName" && kRows.key() == "rows");

}  // namespace ruv::report::members
