// Word-at-a-time tests over eight bytes, for scanners that skip plain runs.
#pragma once

#include <cstdint>
#include <cstring>

namespace ruv::base {

inline constexpr uint64_t kEachByte = 0x0101010101010101;
inline constexpr uint64_t kEachHighBit = 0x8080808080808080;

// The eight bytes at p, in memory order whatever the machine's byte order
// (the tests below look at every byte alike, so the order never matters).
inline uint64_t Load8(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// Nonzero in a byte's high bit when that byte is below n (n <= 0x80). A
// borrow can mark a byte above a real match as well, so the result answers
// only whether there is one.
constexpr uint64_t BytesBelow(uint64_t word, uint8_t n) { return (word - kEachByte * n) & ~word & kEachHighBit; }

// Nonzero when a byte of word equals b.
constexpr uint64_t BytesEqual(uint64_t word, uint8_t b) { return BytesBelow(word ^ (kEachByte * b), 1); }

}  // namespace ruv::base
