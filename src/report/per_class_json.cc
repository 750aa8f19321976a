#include "report/per_class_json.h"

namespace ruv::report {

void AppendPerClassJSON(JsonTextWriter&, const PerClassJSON&) {}

base::Status WritePerClassJSON(base::ByteSink&, const PerClassJSON&) {
  return base::Fail("not implemented");
}

base::Result<PerClassJSON> ReadPerClassJSON(base::ByteSource&) { return base::Fail("not implemented"); }

base::Result<PerClassJSON> ReadPerClassJSONFromFile(std::string_view) {
  return base::Fail("not implemented");
}

}  // namespace ruv::report
