#include "report/aggregate.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

#include "base/byte_scan.h"
#include "base/thread_spare.h"
#include "json/json_text.h"
#include "report/per_class_json.h"

namespace ruv::report {
namespace {

struct Totals {
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t skipped = 0;
};

Totals countMethods(const PerClassJSON& record) {
  Totals totals;
  if (!record.Methods) return totals;
  for (const MethodJSON& method : *record.Methods) {
    if (!method.Success) {
      ++totals.skipped;
    } else if (*method.Success) {
      ++totals.passed;
    } else {
      ++totals.failed;
    }
  }
  return totals;
}

// The four things of a record that take part in counting and indexing.
struct ClassFacts {
  std::string_view package_name;
  std::string_view class_name;
  std::string_view display_name;
  Totals totals;
};

// The report index without its records: which inputs were accepted, under
// which class keys, in ascending key order.
struct IndexParts {
  std::vector<std::string> packages;
  std::map<std::string, PackageIndex> index_data;
  std::vector<std::pair<std::string, size_t>> accepted;  // (class key, input position)
};

// facts(i) describes input i and must stay valid until the index is built.
// The inputs are sorted by class key, the first of each key in input order
// accepted, and the accepted ones then counted and listed in input order.
// Sorting does the work of a set of the keys taken, and knowing the classes
// of each package before listing them sizes every list exactly once.
template <typename Facts>
IndexParts buildIndex(size_t count, Facts facts) {
  IndexParts parts;
  std::vector<std::pair<std::string, size_t>>& keyed = parts.accepted;
  keyed.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const ClassFacts f = facts(i);
    keyed.emplace_back(ClassKey(f.package_name, f.class_name), i);
  }
  // By key, and for one key by input position: the first of each run is
  // the one to keep.
  std::sort(keyed.begin(), keyed.end());
  keyed.erase(std::unique(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              keyed.end());
  std::vector<bool> accepted(count);
  for (const auto& entry : keyed) accepted[entry.second] = true;

  std::vector<PackageIndex> packages;
  std::vector<size_t> classes;              // per package
  std::vector<uint32_t> package_of(count);  // of each accepted input
  {
    std::unordered_map<std::string_view, uint32_t> package_slot;
    for (size_t i = 0; i < count; ++i) {
      if (!accepted[i]) continue;
      const ClassFacts f = facts(i);
      auto [slot, added] = package_slot.try_emplace(f.package_name, static_cast<uint32_t>(packages.size()));
      if (added) {
        packages.emplace_back();
        packages.back().Package = f.package_name;
        classes.push_back(0);
      }
      package_of[i] = slot->second;
      ++classes[slot->second];
    }
  }
  for (size_t p = 0; p < packages.size(); ++p) packages[p].Classes.reserve(classes[p]);
  for (size_t i = 0; i < count; ++i) {
    if (!accepted[i]) continue;
    const ClassFacts f = facts(i);
    PackageIndex& package = packages[package_of[i]];
    package.Passed += f.totals.passed;
    package.Failed += f.totals.failed;
    package.Skipped += f.totals.skipped;
    package.Classes.push_back(ClassIndex{.Name = std::string(f.class_name),
                                         .DisplayName = std::string(f.display_name),
                                         .Passed = f.totals.passed,
                                         .Failed = f.totals.failed,
                                         .Skipped = f.totals.skipped});
  }
  std::sort(packages.begin(), packages.end(),
            [](const PackageIndex& a, const PackageIndex& b) { return a.Package < b.Package; });
  parts.packages.reserve(packages.size());
  for (PackageIndex& package : packages) {
    parts.packages.push_back(package.Package);
    std::string name = package.Package;
    parts.index_data.emplace_hint(parts.index_data.end(), std::move(name), std::move(package));
  }
  return parts;
}

}  // namespace

std::string ClassKey(std::string_view package_name, std::string_view class_name) {
  std::string key;
  key.reserve(package_name.size() + 1 + class_name.size());
  key.append(package_name).push_back('.');
  key.append(class_name);
  return key;
}

RenderedClass RenderClass(const PerClassJSON& record, TextArena& texts) {
  const Totals totals = countMethods(record);
  RenderedClass rendered{.PackageName = texts.Copy(record.PackageName),
                         .ClassName = texts.Copy(record.ClassName),
                         .DisplayName = texts.Copy(record.DisplayName),
                         .Passed = totals.passed,
                         .Failed = totals.failed,
                         .Skipped = totals.skipped,
                         .JSON = {},
                         .LineFeeds = 0};
  // Rendered into a buffer that keeps its capacity between calls, then kept
  // in the arena.
  base::ThreadSpare<std::string, struct renderText> spare;
  std::string& scratch = *spare;
  scratch.clear();
  JSONTextWriter writer(scratch);
  AppendPerClassJSON(writer, record);
  char* const out = texts.Room(scratch.size());
  std::memcpy(out, scratch.data(), scratch.size());
  rendered.JSON = texts.Keep(scratch.size());
  rendered.LineFeeds = static_cast<size_t>(std::count(scratch.begin(), scratch.end(), '\n'));
  return rendered;
}

namespace {

// The offset of the first line feed among the eight bytes of word, in
// memory order on a little-endian machine; 8 when there is none. A borrow
// can mark bytes after the first match as well, never one before it.
size_t firstLineFeed(uint64_t word) {
  const uint64_t x = word ^ (base::kEachByte * '\n');
  const uint64_t found = (x - base::kEachByte) & ~x & base::kEachHighBit;
  return found == 0 ? 8 : static_cast<size_t>(std::countr_zero(found)) / 8;
}

constexpr size_t kSlack = 8;

// WriteRenderedJSON into a buffer with kSlack bytes of room beyond: the text
// is copied eight bytes at a time, and bytes past a line's end are written
// over by what follows.
char* writeRenderedFast(char* out, const RenderedClass& record, size_t indent) {
  if constexpr (std::endian::native != std::endian::little) return WriteRenderedJSON(out, record, indent);
  static constexpr char kSpaces[kSlack + 1] = "        ";
  const char* p = record.JSON.data();
  const char* end = p + record.JSON.size();
  while (end - p >= 8) {
    const uint64_t word = base::Load8(p);
    std::memcpy(out, &word, 8);
    const size_t lf = firstLineFeed(word);
    if (lf == 8) {
      out += 8;
      p += 8;
      continue;
    }
    out += lf + 1;
    p += lf + 1;
    if (indent <= kSlack) {
      std::memcpy(out, kSpaces, kSlack);
    } else {
      std::memset(out, ' ', indent);
    }
    out += indent;
  }
  for (; p < end; ++p) {
    *out++ = *p;
    if (*p == '\n') {
      std::memset(out, ' ', indent);
      out += indent;
    }
  }
  return out;
}

}  // namespace

// JSON strings hold no raw line feed, so every line feed of the text is one
// of the layout's, and moving the text deeper is moving every line after
// the first by the same indentation.
char* WriteRenderedJSON(char* out, const RenderedClass& record, size_t indent) {
  const char* p = record.JSON.data();
  const char* end = p + record.JSON.size();
  if (indent == 0) {
    std::memcpy(out, p, record.JSON.size());
    return out + record.JSON.size();
  }
  for (;;) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (lf == nullptr) {
      std::memcpy(out, p, static_cast<size_t>(end - p));
      return out + (end - p);
    }
    const size_t line = static_cast<size_t>(lf + 1 - p);
    std::memcpy(out, p, line);
    out += line;
    std::memset(out, ' ', indent);
    out += indent;
    p = lf + 1;
  }
}

void AppendRenderedJSON(std::string& out, const RenderedClass& record, size_t indent) {
  // The length is the one written, not the size handed to the callback:
  // g++ 12's library hands it the grown capacity instead.
  const size_t start = out.size();
  out.resize_and_overwrite(start + RenderedJSONSize(record, indent) + kSlack, [&](char* buf, size_t) {
    return static_cast<size_t>(writeRenderedFast(buf + start, record, indent) - buf);
  });
}

size_t RenderedJSONSize(const RenderedClass& record, size_t indent) {
  return record.JSON.size() + indent * record.LineFeeds;
}

RenderedIndex AggregateRendered(std::span<const RenderedClass* const> records) {
  IndexParts parts = buildIndex(records.size(), [&](size_t i) {
    const RenderedClass& r = *records[i];
    return ClassFacts{r.PackageName, r.ClassName, r.DisplayName, Totals{r.Passed, r.Failed, r.Skipped}};
  });
  RenderedIndex index{.Packages = std::move(parts.packages), .IndexData = std::move(parts.index_data), .ClassData = {}};
  index.ClassData.reserve(parts.accepted.size());
  for (auto& [key, position] : parts.accepted) index.ClassData.emplace_back(std::move(key), records[position]);
  return index;
}

}  // namespace ruv::report
