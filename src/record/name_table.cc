#include "record/name_table.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <string>

namespace ruv::report {

size_t NameTable::Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

void NameTable::Prefetch(size_t hash) const {
  if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

NameTable::Entry& NameTable::Find(std::string_view name, size_t hash) {
  // Kept at most half full, so probe sequences stay short.
  if (2 * (names_.size() + 1) > slots_.size()) grow();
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

const NameTable::Entry* NameTable::Lookup(std::string_view name, size_t hash) const {
  if (slots_.empty()) return nullptr;
  const auto tag = static_cast<uint32_t>(hash >> 32);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.index == 0) return nullptr;
    if (slot.tag != tag) continue;
    const Name& candidate = names_[slot.index - 1];
    if (std::string_view(arena_).substr(candidate.offset, candidate.length) == name) return &candidate.entry;
  }
}

void NameTable::Clear() {
  // Wiping costs a write a slot; past this many the table is freed.
  constexpr size_t kKeptSlots = 1024;
  if (slots_.size() > kKeptSlots) {
    slots_ = {};
    names_ = {};
    arena_ = {};
    return;
  }
  std::fill(slots_.begin(), slots_.end(), Slot{});
  names_.clear();
  arena_.clear();
}

void NameTable::grow() {
  slots_.assign(slots_.empty() ? 64 : 2 * slots_.size(), Slot{});
  const size_t mask = slots_.size() - 1;
  for (size_t n = 0; n < names_.size(); ++n) {
    size_t i = names_[n].hash & mask;
    while (slots_[i].index != 0) i = (i + 1) & mask;
    slots_[i] = {static_cast<uint32_t>(names_[n].hash >> 32), static_cast<uint32_t>(n + 1)};
  }
}

namespace {

// Makes out "name (count)", keeping out's buffer.
void makeNumbered(std::string_view name, int count, std::string& out) {
  char digits[16];
  const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, count);
  out.assign(name);
  out += " (";
  out.append(digits, end);
  out += ')';
}

}  // namespace

bool MethodNamer::numberedTaken(std::string_view name) const {
  // The number: digits without a leading zero between " (" and the final ")".
  if (name.size() < 4 || name.back() != ')') return false;
  const size_t open = name.rfind('(');
  if (open == std::string_view::npos || open == 0 || name[open - 1] != ' ' || open + 2 == name.size() ||
      name[open + 1] == '0')
    return false;
  int64_t count = 0;
  for (size_t i = open + 1; i + 1 < name.size(); ++i) {
    const char c = name[i];
    if (c < '0' || c > '9') return false;
    count = 10 * count + (c - '0');
    if (count > INT32_MAX) return false;  // more than any count reaches
  }
  const std::string_view base = name.substr(0, open - 1);
  const NameTable::Entry* entry = names_.Lookup(base, NameTable::Hash(base));
  return entry != nullptr && count >= 2 && count <= entry->written;
}

std::string MethodNamer::Assign(std::string_view name, size_t hash) {
  std::string final_name;
  assign(name, hash, final_name);
  return final_name;
}

void MethodNamer::AssignTo(std::string_view name, std::string& final_name) {
  assign(name, NameTable::Hash(name), final_name);
}

void MethodNamer::assign(std::string_view name, size_t hash, std::string& final_name) {
  NameTable::Entry& entry = names_.Find(name, hash);
  if (entry.written == 0 && !numberedTaken(name)) {
    // A name not seen before, by far the most common case.
    entry.written = 1;
    entry.taken = true;
    final_name.assign(name);
    return;
  }
  // The name itself is taken, so the numbers begin at 2. A numbered name
  // beyond the count is taken only when written as such; looking it up adds
  // nothing, so entry stays valid.
  int count = std::max(entry.written, 1);
  for (;;) {
    ++count;
    makeNumbered(name, count, final_name);
    const size_t finalHash = NameTable::Hash(final_name);
    const NameTable::Entry* candidate = names_.Lookup(final_name, finalHash);
    if (candidate == nullptr || !candidate->taken) break;
  }
  entry.written = count;
}

}  // namespace ruv::report
