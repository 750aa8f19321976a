// The per-class JSON reader on arbitrary bytes. A record it reads must come
// through a round trip unchanged: written, read back and written again, it
// gives the same record and the same bytes. The outcome must not depend on
// how the stream cuts the input into reads, since files arrive in chunks, nor
// on what follows the value. A text that the scan for the written form
// takes must give what decoding and rendering give, and the scan must take
// every text the writer writes.
#include "record/per_class_json.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/stream.h"
#include "check.h"
#include "json/json_text.h"
#include "record/rendered_class.h"
#include "record/written_form.h"

namespace {

using ruv::base::Result;
using ruv::base::StringSink;
using ruv::base::StringSource;
using ruv::report::PerClassJSON;
using ruv::report::RenderedClass;

std::string written(const PerClassJSON& record) {
  StringSink sink;
  FUZZ_CHECK(ruv::report::WritePerClassJSON(sink, record).has_value());
  return sink.text();
}

// Checks that the scan of text, when it takes it, agrees with rendering the
// record decoded from it; returns whether it took it.
bool scannedLikeRendered(std::string_view text, const Result<PerClassJSON>& decoded) {
  RenderedClass fast;
  ruv::report::DecodedNames names;
  if (!ruv::report::ScanWrittenForm(text, fast, names)) return false;
  if (!decoded) FUZZ_CHECK_EQ("", decoded.error().message());
  ruv::report::TextArena texts;
  const RenderedClass slow = ruv::report::RenderClass(*decoded, texts);
  FUZZ_CHECK_EQ(fast.JSON, slow.JSON);
  FUZZ_CHECK(fast.LineFeeds == slow.LineFeeds);
  FUZZ_CHECK_EQ(fast.PackageName, slow.PackageName);
  FUZZ_CHECK_EQ(fast.ClassName, slow.ClassName);
  FUZZ_CHECK_EQ(fast.DisplayName, slow.DisplayName);
  FUZZ_CHECK(fast.Counts == slow.Counts);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  StringSource whole(input);
  const Result<PerClassJSON> first = ruv::report::ReadPerClassJSON(whole);
  scannedLikeRendered(input, first);
  ruv::fuzz::TrickleSource trickle(input);
  const Result<PerClassJSON> trickled = ruv::report::ReadPerClassJSON(trickle);
  FUZZ_CHECK(first.has_value() == trickled.has_value());
  // What follows a complete value is never looked at, so bytes added at the
  // end change nothing unless the input ended too early.
  const std::string extended = std::string(input) + " }\x01\xff";
  StringSource extended_source(extended);
  const Result<PerClassJSON> with_tail = ruv::report::ReadPerClassJSON(extended_source);
  if (!first) {
    FUZZ_CHECK_EQ(first.error().message(), trickled.error().message());
    const std::string& message = first.error().message();
    if (message != "EOF" && message != "unexpected EOF") {
      FUZZ_CHECK(!with_tail.has_value());
      FUZZ_CHECK_EQ(with_tail.error().message(), message);
    }
    return 0;
  }
  FUZZ_CHECK(*first == *trickled);
  FUZZ_CHECK(with_tail.has_value() && *with_tail == *first);

  const std::string text = written(*first);
  FUZZ_CHECK(text.ends_with("}\n"));
  FUZZ_CHECK(ruv::fuzz::IsSafeJsonText(text));
  StringSource again(text);
  const Result<PerClassJSON> second = ruv::report::ReadPerClassJSON(again);
  if (!second) FUZZ_CHECK_EQ("", second.error().message());
  FUZZ_CHECK(*second == *first);
  FUZZ_CHECK_EQ(written(*second), text);
  // The scan takes everything the writer writes but set-up data with a key
  // that the writer escapes: such a key's text is not its order, so a file
  // holding one is left to the decoder.
  const bool escaped_setup_key = std::ranges::any_of(second->SetupData, [](const auto& entry) {
    std::string key;
    ruv::report::AppendJSONString(key, entry.first);
    return key.find('\\') != std::string::npos;
  });
  FUZZ_CHECK(scannedLikeRendered(text, second) == !escaped_setup_key);
  return 0;
}
