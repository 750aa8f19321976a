#include "support/streams.h"

#include <algorithm>

namespace ruv::testing {

base::Status RecordingSink::Write(std::string_view bytes) {
  writes.emplace_back(bytes);
  if (failure_) return base::Fail(*failure_);
  return {};
}

base::Result<size_t> TrickleSource::Read(char* buf, size_t size) {
  ++reads;
  largest_request = std::max(largest_request, size);
  if (failure_ && pos_ >= fail_at_) return base::Fail(*failure_);
  const size_t n = std::min({size, step_, text_.size() - pos_, fail_at_ - pos_});
  text_.copy(buf, n, pos_);
  pos_ += n;
  return n;
}

}  // namespace ruv::testing
