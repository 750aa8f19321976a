/*
 * Gives repeated method names distinct final names through an open-addressing hash table. A slot
 * holds a hash tag and a one-based index into names_, with 0 meaning empty, and the text lies in
 * arena_. Given and numbered names share the table, so neither can repeat a name already assigned.
 */
#include "events/name_table.h"

#include <functional>
#include <string>

namespace ruv::events {

size_t NameTable::Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

void NameTable::Prefetch(size_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

NameTable::Entry& NameTable::Find(std::string_view name, size_t hash) {
  // Kept at most half full, so probe sequences stay short.
  if (2 * (names_.size() + 1) > slots_.size()) grow();
  // Low hash bits pick the slot; these high bits rule out other names without reading arena_.
  const auto tag = static_cast<uint32_t>(hash >> 32);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.index == 0) {
      // A log has far fewer than 2^32 methods: their record alone would
      // need hundreds of gigabytes first.
      slot = {tag, static_cast<uint32_t>(names_.size() + 1)};
      names_.push_back({hash, arena_.size(), name.size(), {}});
      arena_.append(name);
      return names_.back().entry;
    }
    if (slot.tag != tag) continue;
    Name& candidate = names_[slot.index - 1];
    if (std::string_view(arena_).substr(candidate.offset, candidate.length) == name) return candidate.entry;
  }
}

void NameTable::grow() {
  // Sizes stay powers of two, from 64 up, as masking with size minus one requires.
  slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), Slot{});
  const size_t mask = slots_.size() - 1;
  for (size_t n = 0; n < names_.size(); ++n) {
    size_t i = names_[n].hash & mask;
    while (slots_[i].index != 0) i = (i + 1) & mask;
    slots_[i] = {static_cast<uint32_t>(names_[n].hash >> 32), static_cast<uint32_t>(n + 1)};
  }
}

namespace {

std::string numbered(std::string_view name, int count) {
  std::string out(name);
  out += " (";
  out += std::to_string(count);
  out += ')';
  return out;
}

}  // namespace

std::string MethodNamer::Assign(std::string_view name, size_t hash) {
  NameTable::Entry& entry = names_.Find(name, hash);
  if (entry.written == 0 && !entry.taken) {
    // A name not seen before, by far the most common case.
    entry.written = 1;
    entry.taken = true;
    return std::string(name);
  }
  // After "a", a second "a" counts from 1 and gets "a (2)". If "a (2)" is then given, written is 0
  // but taken is set: count 1 finds it taken, and count 2 gives "a (2) (2)".
  std::string finalName;
  int count = entry.written;
  for (;;) {
    ++count;
    finalName = count == 1 ? std::string(name) : numbered(name, count);
    NameTable::Entry& candidate = names_.Find(finalName);
    if (!candidate.taken) {
      candidate.taken = true;
      break;
    }
  }
  // Find may have added names since entry was obtained, so it is looked up again.
  names_.Find(name).written = count;
  return finalName;
}

}  // namespace ruv::events
