// The method names of one event log, kept flat in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ruv::report {

// A hash table of names with a small entry each. Logs hold hundreds of
// thousands of methods, and a node-based map spent most of the parse chasing
// pointers through a heap full of steps. Here the probed array holds 8 bytes
// a slot, names are added to two arrays in order, and name bytes are
// compared only when 32 bits of the hash agree.
class NameTable {
 public:
  struct Entry {
    int written = 0;     // METHOD lines written under the name, raised past taken names
    bool taken = false;  // a method written under the name has it as its final name
  };

  static size_t Hash(std::string_view name);
  // Starts loading the slot where the name with this hash is looked for;
  // the first probe of a big table costs a trip to main memory, which the
  // caller can overlap with other work.
  void Prefetch(size_t hash) const;
  // The entry of name, whose hash is given, added empty if new. Valid until
  // the next call.
  Entry& Find(std::string_view name, size_t hash);
  Entry& Find(std::string_view name) { return Find(name, Hash(name)); }
  // The entry of name, or null when it has none; adds nothing.
  const Entry* Lookup(std::string_view name, size_t hash) const;
  size_t size() const { return names_.size(); }
  // Forgets every name. The memory of a small table is kept for the next
  // names; a large one is given back rather than wiped each time.
  void Clear();

 private:
  struct Slot {
    uint32_t tag = 0;    // the high half of the name's hash
    uint32_t index = 0;  // one more than the name's place in names_; 0 when free
  };
  struct Name {
    size_t hash;
    size_t offset;  // of its bytes in arena_
    size_t length;
    Entry entry;
  };

  void grow();

  std::vector<Slot> slots_;
  std::vector<Name> names_;
  std::string arena_;
};

// The final names of one class's methods, given in the order the methods
// are written. The first method written as N is named N, later ones
// "N (2)", "N (3)", ...; a number whose name is already taken (a method
// written literally as "N (2)") is passed over, so that no two methods share
// a final name.
//
// Only the names written are kept. A numbered name "N (k)" is taken exactly
// when a method was written under it and kept it, or when 2 <= k <= the
// count of N: every number up to the count was either given to a method
// written as N or passed over because it was taken. So a log of many
// methods under few names needs space for the few.
class MethodNamer {
 public:
  // Starts loading the slot of the name with this hash (see NameTable).
  void Prefetch(size_t hash) const { names_.Prefetch(hash); }
  // The final name of the next method written as name, whose hash is given.
  std::string Assign(std::string_view name, size_t hash);
  std::string Assign(std::string_view name) { return Assign(name, NameTable::Hash(name)); }
  // The same into final_name, reusing its buffer: for a reader that names
  // hundreds of thousands of methods one after another.
  void AssignTo(std::string_view name, std::string& final_name);
  // Starts afresh, as for the methods of another class.
  void Clear() { names_.Clear(); }

 private:
  // Whether name, not written itself, is a numbered name already given.
  bool numberedTaken(std::string_view name) const;
  void assign(std::string_view name, size_t hash, std::string& final_name);

  NameTable names_;  // the names written
};

}  // namespace ruv::report
