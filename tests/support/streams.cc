/*
 * In-memory streams that record what they are asked to do and fail at a chosen point.
 */
#include "support/streams.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace ruv::testing {

base::Status RecordingSink::Write(std::string_view bytes) {
  writes.emplace_back(bytes);
  return {};
}

FailingSink FailingSink::AtWrite(size_t index, base::Error error) {
  // SIZE_MAX switches off the limit not asked for.
  return FailingSink(index, SIZE_MAX, std::move(error));
}

FailingSink FailingSink::PastBytes(size_t limit, base::Error error) {
  return FailingSink(SIZE_MAX, limit, std::move(error));
}

base::Error FailingSink::NoSpace() { return base::Error::FromErrno("write", "out.json", ENOSPC); }

base::Status FailingSink::Write(std::string_view bytes) {
  writes.emplace_back(bytes);
  // With limit 10 and 8 taken, a write of 3 exceeds the 2 left and fails whole; taken_ stays
  // within the limit, so the subtraction cannot wrap.
  full_ = full_ || writes.size() - 1 >= failing_write_ || bytes.size() > byte_limit_ - taken_;
  if (full_) return base::Fail(error_);
  taken_ += bytes.size();
  return {};
}

base::Result<size_t> TrickleSource::Read(char* buf, size_t size) {
  ++reads;
  largest_request = std::max(largest_request, size);
  if (failure_ && pos_ >= fail_at_) return base::Fail(*failure_);
  // Ten bytes with step 4 and fail_at 6 give reads of 4 and 2, then the failure.
  const size_t n = std::min({size, step_, text_.size() - pos_, fail_at_ - pos_});
  text_.copy(buf, n, pos_);
  pos_ += n;
  return n;
}

}  // namespace ruv::testing
