#include "report/split_scripts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <set>
#include <unordered_map>

#include "base/dir.h"
#include "base/file.h"
#include "base/first_failure.h"
#include "base/output_file.h"
#include "base/parallel_for.h"
#include "base/path.h"
#include "base/quote.h"
#include "base/temporary.h"
#include "json/json_text.h"

namespace ruv::report {
namespace {

// ---- Reading the rendered records ----
// The records' texts were written by ruv itself and are valid JSON, so
// these walks only find where values end; they validate nothing.

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

size_t skipSpace(std::string_view s, size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

// i at the opening quote; returns the index after the closing one.
size_t stringEnd(std::string_view s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

// i at the first byte of a value; returns the index after its last.
size_t valueEnd(std::string_view s, size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return stringEnd(s, i);
  if (s[i] == '{' || s[i] == '[') {
    size_t depth = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        i = stringEnd(s, i);
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < s.size() && !isSpace(s[i]) && s[i] != ',' && s[i] != ']' && s[i] != '}') ++i;
  return i;
}

// Calls f(key, value) for each member of the object value, the key as it
// stands between its quotes, the value's text whole.
template <typename F>
void forEachMember(std::string_view value, F f) {
  if (value.empty() || value[0] != '{') return;
  size_t i = skipSpace(value, 1);
  while (i < value.size() && value[i] == '"') {
    const size_t key_end = stringEnd(value, i);
    const std::string_view key = value.substr(i + 1, key_end - i - 2);
    const size_t v = skipSpace(value, skipSpace(value, key_end) + 1);
    const size_t v_end = valueEnd(value, v);
    f(key, value.substr(v, v_end - v));
    i = skipSpace(value, v_end);
    if (i < value.size() && value[i] == ',') i = skipSpace(value, i + 1);
  }
}

// Calls f(element) for each element of the array value.
template <typename F>
void forEachElement(std::string_view value, F f) {
  if (value.empty() || value[0] != '[') return;
  size_t i = skipSpace(value, 1);
  while (i < value.size() && value[i] != ']') {
    const size_t end = valueEnd(value, i);
    f(value.substr(i, end - i));
    i = skipSpace(value, end);
    if (i < value.size() && value[i] == ',') i = skipSpace(value, i + 1);
  }
}

// What the split files take from a method record: raw JSON values, empty
// where the member is absent (a later member of one name wins, as in
// JSON.parse).
struct MethodFacts {
  std::string_view record;
  std::string_view name;
  std::string_view display;
  std::string_view success;
  std::string_view duration;
};

// What the split files take from a class record. The methods are those the
// viewer walks: the objects of its "methods" array.
struct RecordFacts {
  std::string_view class_name;
  std::string_view display;
  std::string_view duration;
  std::vector<MethodFacts> methods;
};

RecordFacts recordFacts(std::string_view json) {
  RecordFacts facts;
  std::string_view methods;
  forEachMember(json, [&](std::string_view key, std::string_view value) {
    if (key == "className") {
      facts.class_name = value;
    } else if (key == "displayName") {
      facts.display = value;
    } else if (key == "durationMs") {
      facts.duration = value;
    } else if (key == "methods") {
      methods = value;
    }
  });
  forEachElement(methods, [&](std::string_view element) {
    if (element.empty() || element[0] != '{') return;
    MethodFacts m;
    m.record = element;
    forEachMember(element, [&](std::string_view key, std::string_view value) {
      if (key == "methodName") {
        m.name = value;
      } else if (key == "displayName") {
        m.display = value;
      } else if (key == "success") {
        m.success = value;
      } else if (key == "durationMs") {
        m.duration = value;
      }
    });
    facts.methods.push_back(m);
  });
  return facts;
}

// A duration as the viewer takes it: a finite number not below zero.
std::optional<double> durationOf(std::string_view value) {
  if (value.empty() || !(value[0] == '-' || (value[0] >= '0' && value[0] <= '9'))) return std::nullopt;
  double ms = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
  if (ec == std::errc::result_out_of_range) {
    // Too small for a double reads as zero, too large as infinite.
    if (value.find("e-") == std::string_view::npos && value.find("E-") == std::string_view::npos) return std::nullopt;
    ms = 0;
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  if (!(ms >= 0)) return std::nullopt;
  return ms;
}

// ---- Writing ----

void appendNumber(std::string& out, double value) {
  char buf[kMaxJSONNumberBytes];
  out.append(buf, WriteJSONNumber(buf, value));
}

// A member whose value is a raw JSON text, left out where it is absent.
void appendRawMember(std::string& out, bool& first, std::string_view key, std::string_view raw) {
  if (raw.empty()) return;
  if (!first) out += ',';
  first = false;
  AppendJSONString(out, key);
  out += ':';
  out += CompactJSON(raw);
}

// {"className":..,"displayName":..} of a record, for the names the viewer
// shows of a class.
void appendClassNames(std::string& out, const RecordFacts& facts) {
  out += '{';
  bool first = true;
  appendRawMember(out, first, "className", facts.class_name);
  appendRawMember(out, first, "displayName", facts.display);
}

void appendMethodNames(std::string& out, const MethodFacts& m, std::string_view name_key,
                       std::string_view display_key) {
  out += '{';
  bool first = true;
  appendRawMember(out, first, name_key, m.name);
  appendRawMember(out, first, display_key, m.display);
  out += '}';
}

// The packages of index with their counts and, unless packages_only,
// their classes and the first key of each chunk of records.
void appendIndex(std::string& out, const RenderedIndex& index, const std::vector<std::string>& chunk_keys,
                 bool packages_only) {
  out += "{\"packages\":[";
  for (size_t i = 0; i < index.Packages.size(); ++i) {
    if (i > 0) out += ',';
    AppendJSONString(out, index.Packages[i]);
  }
  out += "],\"indexData\":{";
  bool first_package = true;
  for (const auto& [name, p] : index.IndexData) {
    if (!first_package) out += ',';
    first_package = false;
    AppendJSONString(out, name);
    out += ":{\"package\":";
    AppendJSONString(out, p.Package);
    out += ",\"passed\":" + std::to_string(p.Counts.passed) + ",\"failed\":" + std::to_string(p.Counts.failed) +
           ",\"skipped\":" + std::to_string(p.Counts.skipped);
    if (packages_only) {
      out += '}';
      continue;
    }
    out += ",\"classes\":[";
    for (size_t i = 0; i < p.Classes.size(); ++i) {
      const ClassIndex& c = p.Classes[i];
      if (i > 0) out += ',';
      out += "{\"name\":";
      AppendJSONString(out, c.Name);
      out += ",\"displayName\":";
      AppendJSONString(out, c.DisplayName);
      out += ",\"passed\":" + std::to_string(c.Counts.passed) + ",\"failed\":" + std::to_string(c.Counts.failed) +
             ",\"skipped\":" + std::to_string(c.Counts.skipped) + "}";
    }
    out += "]}";
  }
  if (packages_only) {
    out += "}}";
    return;
  }
  out += "},\"chunks\":[";
  for (size_t i = 0; i < chunk_keys.size(); ++i) {
    if (i > 0) out += ',';
    AppendJSONString(out, chunk_keys[i]);
  }
  out += "]}";
}

// The overview's slowest methods, longest first: the viewer's rule, so
// that the list is the one it would make from every record.
constexpr size_t kSlowest = 20;

struct SlowMethod {
  double ms = 0;
  size_t module = 0;
  std::string_view pkg;
  std::string_view cls;
  std::string names;  // "cd" and "md" members, compact
};

void addSlow(std::vector<SlowMethod>& slowest, SlowMethod entry) {
  if (slowest.size() == kSlowest && entry.ms <= slowest.back().ms) return;
  size_t at = slowest.size();
  while (at > 0 && slowest[at - 1].ms < entry.ms) --at;
  slowest.insert(slowest.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  if (slowest.size() > kSlowest) slowest.pop_back();
}

// One module's totals as the overview shows them.
struct ModuleTotals {
  MethodCounts counts;
  double ms = 0;
  bool timed = false;
  bool failures = false;  // a method failed: there is a failures file
};

// One split file: its name and its text.
struct SplitFile {
  std::string name;
  std::string text;
};

SplitFile splitFile(std::string key, std::string_view json) {
  SplitFile file;
  file.name = "split." + key + ".js";
  file.text = "ruvSplit(\"" + key + "\", " + JSStringLiteral(json) + ");\n";
  return file;
}

// Puts file in dir through a temporary file renamed over the name, so that
// a link planted under the name is replaced, never followed, and a reader
// meets the old text or the new one whole. The permission bits are those
// of a new file (0666 less the umask).
base::Status replaceFile(std::string_view dir, const SplitFile& file, mode_t mode) {
  const std::string path = base::JoinPath(dir, file.name);
  auto temporary = base::CreateTemporaryFile(dir, file.name);
  if (!temporary) return base::Fail(base::Error::Wrap("writing " + path, temporary.error()));
  const auto fail = [&](base::Error error) {
    ::unlink(temporary->path.c_str());
    return base::Fail(base::Error::Wrap("writing " + path, std::move(error)));
  };
  base::File& handle = temporary->handle;
  if (auto written = handle.Write(file.text); !written) return fail(written.error());
  if (::fchmod(handle.fd(), mode) != 0) {
    return fail(base::Error::FromErrno("chmod", temporary->path, errno));
  }
  // Closing may be when a lost write is reported, so it comes before the
  // rename; a second descriptor keeps the lock meanwhile, so that no other
  // run takes the file for one a killed run left.
  const int kept_fd = ::dup(handle.fd());
  if (kept_fd < 0) return fail(base::Error::FromErrno("open", temporary->path, errno));
  const base::File kept = base::File::Adopt(kept_fd, temporary->path);
  if (auto closed = handle.Close(); !closed) return fail(closed.error());
  if (::rename(temporary->path.c_str(), path.c_str()) != 0) {
    return fail(base::Error::FromErrno("rename", temporary->path, errno));
  }
  return {};
}

// Writes the split files into a directory and keeps the list of those
// written. One writer serves one thread: the modules are written on
// several, each into a writer of its own, and the lists are joined in
// module order.
struct SplitWriter {
  std::string_view dir;
  mode_t mode = 0;
  std::vector<std::string> written;

  base::Status write(const SplitFile& file) {
    if (auto done = replaceFile(dir, file, mode); !done) return done;
    written.push_back(file.name);
    return {};
  }
};

// Writes module m's files, its index last, since it names the chunks.
base::Status writeModuleFiles(SplitWriter& writer, size_t m, const SplitModule& module, ModuleTotals& totals,
                              std::vector<SlowMethod>& slowest) {
  const std::string prefix = std::to_string(m) + ".";
  const RenderedIndex& index = module.index;

  // The class records, by key, in chunks.
  std::vector<std::string> chunk_keys;
  std::string chunk;
  const auto flush = [&]() -> base::Status {
    if (chunk.empty()) return {};
    chunk += '}';
    const SplitFile file = splitFile(prefix + "classes." + std::to_string(chunk_keys.size() - 1), chunk);
    chunk.clear();
    return writer.write(file);
  };
  std::unordered_map<std::string_view, const RenderedClass*> by_key;
  by_key.reserve(index.ClassData.size());
  for (const auto& [key, record] : index.ClassData) {
    by_key.emplace(key, record);
    if (chunk.empty()) {
      chunk_keys.push_back(key);
      chunk += '{';
    } else {
      chunk += ',';
    }
    AppendJSONString(chunk, key);
    chunk += ':';
    chunk += CompactJSON(record->JSON);
    if (chunk.size() >= kSplitChunkBytes) {
      if (auto done = flush(); !done) return done;
    }
  }
  if (auto done = flush(); !done) return done;

  // The index order, which the viewer's lists, totals and failures follow.
  std::string failures = "{\"classes\":[";
  bool first_failure = true;
  std::string methods = "{\"methods\":[";
  for (size_t p = 0; p < index.Packages.size(); ++p) {
    const std::string& pkg = index.Packages[p];
    const PackageIndex& package = index.IndexData.at(pkg);
    totals.counts += package.Counts;
    methods += p > 0 ? ",[" : "[";
    for (size_t c = 0; c < package.Classes.size(); ++c) {
      const ClassIndex& cls = package.Classes[c];
      const RenderedClass* record = by_key.at(ClassKey(pkg, cls.Name));
      const RecordFacts facts = recordFacts(record->JSON);

      // A class's time is its own, or else the sum of its methods'.
      const std::optional<double> own = durationOf(facts.duration);
      double sum = 0;
      bool timed = false;
      bool failed = false;
      methods += c > 0 ? ",[" : "[";
      for (size_t i = 0; i < facts.methods.size(); ++i) {
        const MethodFacts& md = facts.methods[i];
        if (i > 0) methods += ',';
        appendMethodNames(methods, md, "n", "d");
        failed = failed || md.success == "false";
        const std::optional<double> ms = durationOf(md.duration);
        if (!ms) continue;
        sum += *ms;
        timed = true;
        if (slowest.size() == kSlowest && *ms <= slowest.back().ms) continue;
        SlowMethod slow{.ms = *ms, .module = m, .pkg = pkg, .cls = cls.Name, .names = "\"cd\":"};
        appendClassNames(slow.names, facts);
        slow.names += "},\"md\":";
        appendMethodNames(slow.names, md, "methodName", "displayName");
        addSlow(slowest, std::move(slow));
      }
      methods += ']';
      if (own || timed) {
        totals.ms += own ? *own : sum;
        totals.timed = true;
      }
      if (!failed) continue;

      // The class with its failed methods whole and the others by name
      // only: in the same places, so that a failure's place and the
      // history's pairing of methods by name are those of the record.
      totals.failures = true;
      failures += first_failure ? "{\"p\":" : ",{\"p\":";
      first_failure = false;
      failures += std::to_string(p) + ",\"c\":" + std::to_string(c) + ",\"pkg\":";
      AppendJSONString(failures, pkg);
      failures += ",\"cls\":";
      AppendJSONString(failures, cls.Name);
      failures += ",\"cd\":";
      appendClassNames(failures, facts);
      failures += failures.back() == '{' ? "\"methods\":[" : ",\"methods\":[";
      for (size_t i = 0; i < facts.methods.size(); ++i) {
        const MethodFacts& md = facts.methods[i];
        if (i > 0) failures += ',';
        if (md.success == "false") {
          failures += CompactJSON(md.record);
        } else {
          failures += '{';
          bool first = true;
          appendRawMember(failures, first, "methodName", md.name);
          failures += '}';
        }
      }
      failures += "]}}";
    }
    methods += ']';
  }
  failures += "]}";
  methods += "]}";
  for (const SplitFile& file : {splitFile(prefix + "methods.0", methods),
                                totals.failures ? splitFile(prefix + "failures.0", failures) : SplitFile{}}) {
    if (file.name.empty()) continue;
    if (auto done = writer.write(file); !done) return done;
  }
  std::string index_json;
  appendIndex(index_json, index, chunk_keys, false);
  return writer.write(splitFile(prefix + "index.0", index_json));
}

std::string firstViewJSON(std::span<const SplitModule> modules, const std::vector<ModuleTotals>& totals,
                          const std::vector<SlowMethod>& slowest) {
  std::string out = "{\"version\":1,\"modules\":[";
  for (size_t m = 0; m < modules.size(); ++m) {
    const ModuleTotals& t = totals[m];
    if (m > 0) out += ',';
    out += "{\"name\":";
    AppendJSONString(out, modules[m].name);
    out += ",\"passed\":" + std::to_string(t.counts.passed) + ",\"failed\":" + std::to_string(t.counts.failed) +
           ",\"skipped\":" + std::to_string(t.counts.skipped) + ",\"ms\":";
    appendNumber(out, t.ms);
    out += std::string(",\"timed\":") + (t.timed ? "true" : "false") +
           ",\"failures\":" + (t.failures ? "true" : "false") + "}";
  }
  out += "],\"slowest\":[";
  for (size_t i = 0; i < slowest.size(); ++i) {
    const SlowMethod& s = slowest[i];
    if (i > 0) out += ',';
    out += "{\"ms\":";
    appendNumber(out, s.ms);
    out += ",\"module\":";
    AppendJSONString(out, modules[s.module].name);
    out += ",\"pkg\":";
    AppendJSONString(out, s.pkg);
    out += ",\"cls\":";
    AppendJSONString(out, s.cls);
    out += ',' + s.names + '}';
  }
  // Of the first module, the package list the first view draws: the
  // classes come with the module's index, so that this file does not grow
  // with the module.
  out += "],\"index\":";
  if (modules.empty()) {
    out += "{\"packages\":[],\"indexData\":{}}";
  } else {
    appendIndex(out, modules[0].index, {}, true);
  }
  out += '}';
  return out;
}

// The names the list in dir holds; none where there is no list.
base::Result<std::vector<std::string>> readManifest(std::string_view dir) {
  const std::string path = base::JoinPath(dir, kSplitManifestName);
  auto text = base::ReadWholeFile(path);
  if (!text) {
    if (text.error().errnum() == ENOENT) return std::vector<std::string>{};
    return base::Fail(base::Error::Wrap("reading " + path, text.error()));
  }
  std::vector<std::string> names;
  size_t begin = 0;
  while (begin < text->size()) {
    size_t end = text->find('\n', begin);
    if (end == std::string::npos) end = text->size();
    if (end > begin) names.push_back(text->substr(begin, end - begin));
    begin = end + 1;
  }
  return names;
}

base::Status removeFile(std::string_view dir, std::string_view name) {
  const std::string path = base::JoinPath(dir, name);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return base::Fail(base::Error::FromErrno("remove", path, errno));
  }
  return {};
}

// Removes the split files the list in dir names that keep does not hold.
base::Status removeListed(std::string_view dir, const std::vector<std::string>& listed,
                          const std::set<std::string, std::less<>>& keep) {
  for (const std::string& name : listed) {
    if (!IsSplitFileName(name) || keep.contains(name)) continue;
    if (auto removed = removeFile(dir, name); !removed) return removed;
  }
  return {};
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The default layout's data scripts in dir that ruv wrote: data.jsonp and
// each data.NAME.jsonp whose NAME the module list names, where the module
// list is the default layout's (ruvModulesList([...]), each name quoted as
// base::Quote quotes it). A module list the split layout wrote names none.
base::Result<std::vector<std::string>> listedDefaultScripts(std::string_view dir) {
  const std::string list_path = base::JoinPath(dir, "modules.jsonp");
  auto list = base::ReadWholeFile(list_path);
  if (!list) {
    if (list.error().errnum() == ENOENT) return std::vector<std::string>{};
    return base::Fail(base::Error::Wrap("reading " + list_path, list.error()));
  }
  constexpr std::string_view kCall = "ruvModulesList([";
  if (!list->starts_with(kCall)) return std::vector<std::string>{};
  // A quoted name ends at the first '"' that no backslash escapes.
  std::set<std::string, std::less<>> quoted;
  const size_t close = list->rfind("]);");
  for (size_t i = list->find('"'); i != std::string::npos && i < close;) {
    const size_t end = stringEnd(*list, i);
    quoted.insert(list->substr(i, end - i));
    i = list->find('"', end);
  }
  auto entries = base::ListDir(dir);
  if (!entries) return base::Fail(std::move(entries.error()));
  std::vector<std::string> names;
  for (const base::DirEntry& entry : *entries) {
    const std::string_view name = entry.name;
    if (entry.kind == base::EntryKind::kDirectory) continue;
    if (name == "data.jsonp") {
      names.push_back(entry.name);
      continue;
    }
    if (!name.starts_with("data.") || !name.ends_with(".jsonp") || name.size() <= 11) continue;
    if (quoted.contains(base::Quote(name.substr(5, name.size() - 11)))) names.push_back(entry.name);
  }
  return names;
}

// Removes the temporary files of split names that a killed run left (no
// live run holds them): after this run's own are renamed, so that one
// listing finds every leftover.
void removeLeftoverTemporaries(std::string_view dir) {
  base::RemoveLeftoverFilesOf(dir,
                              [](std::string_view name) { return name == kSplitFirstName || IsSplitFileName(name); });
}

}  // namespace

std::string CompactJSON(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size();) {
    const char c = json[i];
    if (c == '"') {
      const size_t end = stringEnd(json, i);
      out.append(json.substr(i, end - i));
      i = end;
    } else {
      if (!isSpace(c)) out += c;
      ++i;
    }
  }
  return out;
}

std::string JSStringLiteral(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  out += '\'';
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        // U+2028 and U+2029 end a line in a script: E2 80 A8 and E2 80 A9.
        if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
            (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
          out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out += c;
        }
    }
  }
  out += '\'';
  return out;
}

bool IsSplitFileName(std::string_view name) {
  if (name == kSplitManifestName) return true;
  if (!name.starts_with("split.") || !name.ends_with(".js")) return false;
  std::string_view rest = name.substr(6, name.size() - 9);  // M.KIND.N
  const size_t a = rest.find('.');
  const size_t b = rest.rfind('.');
  if (a == std::string_view::npos || a == b) return false;
  const std::string_view kind = rest.substr(a + 1, b - a - 1);
  return allDigits(rest.substr(0, a)) && allDigits(rest.substr(b + 1)) &&
         (kind == "index" || kind == "classes" || kind == "failures" || kind == "methods");
}

base::Status WriteSplitScripts(std::string_view dir, std::span<const SplitModule> modules, unsigned threads) {
  // What the report before wrote, read before this one's files replace
  // the lists that tell it.
  auto earlier = readManifest(dir);
  if (!earlier) return base::Fail(std::move(earlier.error()));
  auto default_scripts = listedDefaultScripts(dir);
  if (!default_scripts) return base::Fail(std::move(default_scripts.error()));

  const auto mode = static_cast<mode_t>(0666 & ~base::CurrentUmask());
  // Each module on a thread, into its own writer, totals and slowest
  // methods; joined below in module order, so that the files are those of
  // a writing in order whatever the thread count.
  std::vector<SplitWriter> writers(modules.size(), SplitWriter{.dir = dir, .mode = mode, .written = {}});
  std::vector<ModuleTotals> totals(modules.size());
  std::vector<std::vector<SlowMethod>> module_slowest(modules.size());
  base::FirstFailure failure;
  base::ParallelFor(modules.size(), std::max(1U, threads), [&](size_t m, unsigned) {
    if (failure.Skips(m)) return;
    if (auto done = writeModuleFiles(writers[m], m, modules[m], totals[m], module_slowest[m]); !done) {
      failure.Offer(m, std::move(done.error()));
    }
  });
  if (auto failed = failure.Take()) return base::Fail(std::move(*failed));
  // A module's slowest hold every method of it that the slowest of all
  // would; offered in module order, ties fall as in one pass over all.
  SplitWriter writer{.dir = dir, .mode = mode, .written = {}};
  removeLeftoverTemporaries(dir);
  std::vector<SlowMethod> slowest;
  for (size_t m = 0; m < modules.size(); ++m) {
    writer.written.insert(writer.written.end(), writers[m].written.begin(), writers[m].written.end());
    for (SlowMethod& entry : module_slowest[m]) addSlow(slowest, std::move(entry));
  }
  // The list first, so that a report stopped after it leaves no file that a
  // later report would not know to remove.
  std::string manifest;
  for (const std::string& name : writer.written) manifest += name + "\n";
  manifest += std::string(kSplitManifestName) + "\n";
  if (auto done = writer.write(SplitFile{.name = std::string(kSplitManifestName), .text = manifest}); !done) {
    return done;
  }
  // The first view in the module list's place, where the page looks first.
  const SplitFile first{
      .name = std::string(kSplitFirstName),
      .text = "ruvSplit(\"first\", " + JSStringLiteral(firstViewJSON(modules, totals, slowest)) + ");\n"};
  if (auto done = replaceFile(dir, first, writer.mode); !done) return done;
  const std::set<std::string, std::less<>> keep(writer.written.begin(), writer.written.end());
  if (auto removed = removeListed(dir, *earlier, keep); !removed) return removed;
  for (const std::string& name : *default_scripts) {
    if (auto removed = removeFile(dir, name); !removed) return removed;
  }
  return {};
}

base::Status RemoveSplitFiles(std::string_view dir) {
  removeLeftoverTemporaries(dir);
  auto listed = readManifest(dir);
  if (!listed) return base::Fail(std::move(listed.error()));
  if (listed->empty()) return {};
  if (auto removed = removeListed(dir, *listed, {}); !removed) return removed;
  // The list names itself; one written by hand might not.
  return removeFile(dir, kSplitManifestName);
}

}  // namespace ruv::report
