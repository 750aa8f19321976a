/*
 * ParseEvents reads nothing and returns a failed Result for any path.
 */
#include "events/parse_events.h"

namespace ruv::events {

base::Result<report::PerClassJSON> ParseEvents(std::string_view) { return base::Fail("not implemented"); }

}  // namespace ruv::events
