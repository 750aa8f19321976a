// Many small texts kept together for as long as their holder lives.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace ruv::base {

// Holds many texts in a few large blocks, for as long as it lives: one
// allocation per block instead of one per text. The blocks grow with what
// the arena holds, so that an arena given little holds little. Clear gives
// up every text at once, so that one arena can serve one piece of work
// after another. One thread at a time.
class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(TextArena&&) noexcept = default;
  ~TextArena();

  // Free space to write up to size bytes into, valid until the next call.
  // Commit then tells how many of them were written, and those stay for the
  // arena's life. Asked again before Commit, with a size that still fits,
  // FreeSpace gives the same place, the bytes written there unchanged.
  char* FreeSpace(size_t size);
  std::string_view Commit(size_t used);
  // How many bytes the free space given last holds, at least the size asked
  // for.
  size_t FreeSpaceSize() const { return blocks_.back().size - used_; }
  // A copy of text that stays for the arena's life.
  std::string_view Copy(std::string_view text);
  // Ends the life of every text held: their views dangle from here on. The
  // largest block is kept for the texts to come and the others are freed,
  // so that an arena cleared after each piece of work holds no more than
  // the largest piece asked of it.
  void Clear();

 private:
  struct Block {
    char* data;
    size_t size;
  };
  std::vector<Block> blocks_;
  size_t used_ = 0;  // of the last block
};

}  // namespace ruv::base
