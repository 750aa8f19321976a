#include "reference/history.h"

#include <utility>

namespace ruv::report {
namespace {

// Hands out what its source gives and keeps a copy, so that after Replay
// the same bytes are read again, then on from the source: a stream cannot
// be opened a second time as a file can.
class KeepingSource : public base::ByteSource {
 public:
  explicit KeepingSource(base::ByteSource& in) : in_(in) {}

  base::Result<size_t> Read(char* buf, size_t size) override {
    if (!replaying_) {
      auto got = in_.Read(buf, size);
      if (got) kept_.append(buf, *got);
      return got;
    }
    if (at_ == kept_.size()) return in_.Read(buf, size);
    const size_t n = kept_.copy(buf, size, at_);
    at_ += n;
    return n;
  }

  void Replay() {
    replaying_ = true;
    at_ = 0;
  }

 private:
  base::ByteSource& in_;
  std::string kept_;
  bool replaying_ = false;
  size_t at_ = 0;
};

}  // namespace

base::Result<History> ReadHistory(base::ByteSource& in) {
  KeepingSource source(in);
  if (auto h = ReadWrittenHistory(source)) return std::move(*h);
  source.Replay();
  return DecodeHistory(source);
}

std::string HistoryText(const History& history) {
  base::StringSink out;
  (void)WriteHistory(out, history);  // a string takes every byte
  return out.text();
}

HistoryRun MakeRun(const std::vector<CurrentClass>& classes, std::string time, std::string label) {
  RunTally tally;
  for (const CurrentClass& c : classes) tally.Add(c);
  HistoryRun run = tally.Run(std::move(time), std::move(label));
  // The tally's digest follows the order given; the run's is that of the
  // sorted order.
  run.digest = RunDigest(classes);
  return run;
}

}  // namespace ruv::report
