// Many small texts kept together for as long as their holder lives.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace ruv::base {

// Holds many texts in a few large blocks, for as long as it lives: one
// allocation per block instead of one per text. The blocks grow with what
// the arena holds, so that an arena given little holds little. One thread
// at a time.
class TextArena {
 public:
  TextArena() = default;
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(TextArena&&) noexcept = default;
  ~TextArena();

  // Room for at most size bytes, valid until the next call. Keep then says
  // how many of them were written, and those stay for the arena's life.
  // Asked again before Keep, with a size that still fits, Room gives the
  // same place, the bytes written there unchanged.
  char* Room(size_t size);
  std::string_view Keep(size_t used);
  // How many bytes the room given last holds, at least the size asked for.
  size_t Spare() const { return blocks_.back().size - used_; }
  // A copy of text that stays for the arena's life.
  std::string_view Copy(std::string_view text);

 private:
  struct Block {
    char* data;
    size_t size;
  };
  std::vector<Block> blocks_;
  size_t used_ = 0;  // of the last block
};

}  // namespace ruv::base
