#include "base/text_arena.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace ruv::base {
namespace {

// The first block is small and each next one twice the one before, up to
// kBlockBytes, so that an arena holds about what it was given: the report
// keeps one per reading thread, and a whole block each from the start held
// 8 MiB a thread. The blocks are not advised onto huge pages: a huge page is
// held whole once touched, which held up to 2 MiB a thread at the end of its
// last block and took the report past 1.25 times its input; they saved
// about 6% of a one-thread report's time (fewer page faults), and nothing
// on more threads.
constexpr size_t kFirstBlockBytes = size_t{256} << 10;
constexpr size_t kBlockBytes = size_t{8} << 20;

}  // namespace

TextArena::~TextArena() {
  for (const Block& block : blocks_) std::free(block.data);
}

char* TextArena::FreeSpace(size_t size) {
  if (blocks_.empty() || blocks_.back().size - used_ < size) {
    const size_t grown = blocks_.empty() ? kFirstBlockBytes : std::min(2 * blocks_.back().size, kBlockBytes);
    const size_t block = std::max(size, grown);
    char* data = static_cast<char*>(std::malloc(block));
    if (data == nullptr) throw std::bad_alloc();
    blocks_.push_back(Block{data, block});
    used_ = 0;
  }
  return blocks_.back().data + used_;
}

std::string_view TextArena::Commit(size_t used) {
  const std::string_view kept(blocks_.back().data + used_, used);
  used_ += used;
  return kept;
}

std::string_view TextArena::Copy(std::string_view text) {
  char* space = FreeSpace(text.size());
  std::memcpy(space, text.data(), text.size());
  return Commit(text.size());
}

void TextArena::Clear() {
  if (blocks_.size() > 1) {
    const auto largest =
        std::max_element(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) { return a.size < b.size; });
    std::swap(*largest, blocks_.front());
    for (size_t i = 1; i < blocks_.size(); ++i) std::free(blocks_[i].data);
    blocks_.resize(1);
  }
  used_ = 0;
}

}  // namespace ruv::base
