// The two forms of a RunSummary: aligned text and Markdown tables.
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "summary/summary.h"

namespace ruv::report {
namespace {

constexpr size_t kMessageChars = 200;        // of a failure's line, in either form
constexpr size_t kMarkdownCellChars = 1000;  // of any other Markdown cell
constexpr size_t kLabelChars = 100;          // of a run's label in a failure's mark
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kPlain = "\x1b[0m";

// "850 ms", "12.35 s", "3 min 05 s".
std::string formatDuration(double ms) {
  char buf[64];
  if (ms < 999.5) {
    std::snprintf(buf, sizeof buf, "%.0f ms", ms);
  } else if (ms < 59995) {
    std::snprintf(buf, sizeof buf, "%.2f s", ms / 1000);
  } else {
    const auto seconds = static_cast<long long>(std::llround(ms / 1000));
    std::snprintf(buf, sizeof buf, "%lld min %02lld s", seconds / 60, seconds % 60);
  }
  return buf;
}

// "1 run", "2 runs": a count and its noun, singular for one.
std::string counted(uint64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// text on one line and harmless to a terminal: a tab becomes a space, other
// control characters "?"; at most max_chars characters, the cut marked "…".
std::string oneLine(std::string_view text, size_t max_chars) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < text.size();) {
    const base::DecodedRune r = base::DecodeRune(text, i);
    if (chars == max_chars) {
      out += "…";
      break;
    }
    if (r.rune == '\t') {
      out += ' ';
    } else if (isControl(r.rune)) {
      out += '?';
    } else {
      out.append(text.substr(i, r.size));
    }
    ++chars;
    i += r.size;
  }
  return out;
}

// The columns a text takes on a terminal: wide characters two, combining
// marks none.
size_t displayWidth(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size();) {
    const base::DecodedRune r = base::DecodeRune(text, i);
    width += static_cast<size_t>(std::max(0, utf8proc_charwidth(static_cast<utf8proc_int32_t>(r.rune))));
    i += r.size;
  }
  return width;
}

// Rows of cells laid out in columns two spaces apart, each line indented;
// right-aligned columns are given by a mask. Trailing blanks are dropped.
// A cell may carry colour, which counts for no width: colour[column] wraps
// the cells of that column below the heading whose text is not "0".
struct Table {
  std::vector<std::vector<std::string>> rows;
  std::vector<bool> right;
  std::vector<bool> colour;

  void write(std::string& out, std::string_view indent, bool use_colour) const {
    std::vector<size_t> widths;
    for (const auto& row : rows) {
      widths.resize(std::max(widths.size(), row.size()));
      for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], displayWidth(row[c]));
    }
    for (size_t r = 0; r < rows.size(); ++r) {
      std::string line(indent);
      for (size_t c = 0; c < rows[r].size(); ++c) {
        const std::string& cell = rows[r][c];
        const std::string pad(widths[c] - displayWidth(cell), ' ');
        const bool red = use_colour && r > 0 && c < colour.size() && colour[c] && cell != "0";
        if (c > 0) line += "  ";
        const bool right_aligned = c < right.size() && right[c];
        if (right_aligned) line += pad;
        if (red) line += kRed;
        line += cell;
        if (red) line += kPlain;
        if (!right_aligned) line += pad;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out += line;
      out += '\n';
    }
  }
};

bool hasDurations(const RunSummary& summary) { return summary.total.duration_ms.has_value(); }

std::vector<std::string> totalsRow(const ModuleTotals& totals, bool durations) {
  std::vector<std::string> row = {oneLine(totals.name, SIZE_MAX), std::to_string(totals.counts.passed),
                                  std::to_string(totals.counts.failed), std::to_string(totals.counts.skipped)};
  if (durations) row.push_back(totals.duration_ms ? formatDuration(*totals.duration_ms) : "");
  return row;
}

// A Markdown table cell: one line, the characters that Markdown or HTML
// would read escaped, and at most max_chars characters.
std::string cell(std::string_view text, size_t max_chars = kMarkdownCellChars) {
  std::string out;
  for (char c : oneLine(text, max_chars)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '|':
      case '~':
        out += '\\';
        out += c;
        break;
      default: out += c;
    }
  }
  return out;
}

std::string markdownRow(const std::vector<std::string>& cells) {
  std::string row = "|";
  for (const std::string& c : cells) row += " " + c + " |";
  return row + "\n";
}

// "1 MiB", "64 KiB" or "100 bytes".
std::string sizeText(size_t bytes) {
  if (bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return counted(bytes, "byte", "bytes");
}

std::string moreLine(size_t more) { return "and " + std::to_string(more) + " more"; }

// The note that ends a list cut short for its size.
std::string sizeNote(size_t more, size_t max_bytes) {
  return "\n" + moreLine(more) + ", not listed to keep this summary under " + sizeText(max_bytes) + "\n";
}

// One table of the Markdown summary and the rows it may show. Rows are made
// only as far as the space asks, so a list of huge rows costs no more memory
// than the space it could take.
struct MarkdownList {
  std::string heading;                     // the text before the rows, down to the alignment line
  std::string closing;                     // a row after the others (the totals), always written
  std::function<std::string(size_t)> row;  // the row of entry i, for i < listable
  size_t count = 0;                        // the entries the list stands for
  size_t listable = 0;                     // the first ones it may list
  std::vector<std::string> rows;           // the rows made so far
  std::vector<size_t> ends;                // ends[i]: the bytes of rows 0 to i
  size_t shown = 0;                        // the rows written

  size_t bytes(size_t n) const { return n == 0 ? 0 : ends[n - 1]; }

  // Makes rows until they take more than limit bytes or none is left; the
  // bytes of every listable row, or more than limit.
  size_t need(size_t limit) {
    while (rows.size() < listable && bytes(rows.size()) <= limit) {
      rows.push_back(row(rows.size()));
      ends.push_back(bytes(rows.size() - 1) + rows.back().size());
    }
    return bytes(rows.size());
  }

  // Shows the rows after those shown that fit in space bytes; the bytes taken.
  size_t showWithin(size_t space) {
    const size_t before = bytes(shown);
    while (shown < rows.size() && ends[shown] - before <= space) ++shown;
    return bytes(shown) - before;
  }

  std::string text(size_t max_bytes) const {
    std::string out = heading;
    for (size_t i = 0; i < shown; ++i) out += rows[i];
    out += closing;
    if (shown < listable) {
      out += sizeNote(count - shown, max_bytes);
    } else if (count > shown) {
      out += "\n" + moreLine(count - shown) + "\n";
    }
    return out;
  }
};

// Shares space bytes out among the lists' rows so that one long list cannot
// crowd out the others: a list whose rows fit in an equal share shows them
// all and leaves the rest to the others; the longer lists show what fits in
// an equal share of what is left. Space the cuts leave unused goes to the
// lists in the order they are written.
void shareOut(std::span<MarkdownList* const> lists, size_t space) {
  std::vector<std::pair<size_t, MarkdownList*>> by_need;
  for (MarkdownList* list : lists) {
    if (!list->heading.empty()) by_need.emplace_back(list->need(space), list);
  }
  std::stable_sort(by_need.begin(), by_need.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t left = space;
  for (size_t i = 0; i < by_need.size(); ++i) left -= by_need[i].second->showWithin(left / (by_need.size() - i));
  for (MarkdownList* list : lists) left -= list->showWithin(left);
}

// "against 3 earlier runs: 1 new failure, 2 fixed, 1 flaky method".
std::string historyLine(const HistorySummary& h) {
  return "against " + counted(h.earlier_runs, "earlier run", "earlier runs") + ": " +
         counted(static_cast<uint64_t>(h.new_failures), "new failure", "new failures") + ", " +
         std::to_string(h.fixed) + " fixed, " + counted(h.flaky.size(), "flaky method", "flaky methods");
}

// Whether the failed list has a column for the history's marks: only where
// there were earlier runs to mark against.
bool marksFailures(const RunSummary& summary) { return summary.history && summary.history->earlier_runs > 0; }

// A failure's mark, one line: "new", "since build 12", "since build 12,
// flaky"; the label cut to kLabelChars.
std::string failureMark(const FailedMethod& f) {
  if (!f.history) return "";
  std::string mark;
  if (f.history->new_failure) {
    mark = "new";
  } else if (!f.history->since.empty()) {
    mark = "since " + oneLine(f.history->since, kLabelChars);
  }
  if (f.history->flaky) mark += mark.empty() ? "flaky" : ", flaky";
  return mark;
}

// The text form of a list of methods the history names.
void writeHistoryList(std::string& out, std::string_view name, size_t count, const std::vector<HistoryMethod>& methods,
                      size_t most) {
  const size_t shown = std::min({most, methods.size(), count});
  out += "\n" + std::string(name) + " (" + std::to_string(count) + "):\n";
  Table list;
  for (size_t i = 0; i < shown; ++i) {
    const HistoryMethod& m = methods[i];
    list.rows.push_back({oneLine(m.module, SIZE_MAX), oneLine(m.package, SIZE_MAX), oneLine(m.class_name, SIZE_MAX),
                         oneLine(m.method, SIZE_MAX)});
  }
  list.write(out, "  ", false);
  if (count > shown) out += "  " + moreLine(count - shown) + "\n";
}

// The Markdown form of a list of methods the history names.
MarkdownList historyList(std::string_view title, size_t count, const std::vector<HistoryMethod>& methods, size_t most) {
  MarkdownList list;
  list.heading = "\n**" + std::string(title) + " (" + std::to_string(count) +
                 ")**\n\n| module | package | class | method |\n|:--|:--|:--|:--|\n";
  list.count = count;
  list.listable = std::min({most, methods.size(), count});
  list.row = [&methods](size_t i) {
    const HistoryMethod& m = methods[i];
    return markdownRow({cell(m.module), cell(m.package), cell(m.class_name), cell(m.method)});
  };
  return list;
}

// "27× ConnectionRefusedError: [Errno 111] Connection refused · 9 classes":
// the methods, the line and the classes of a cause more than one method
// shares, after the failed methods so that one cause reads as one line.
std::string causeLine(const SharedCause& c) {
  return oneLine(c.line, kMessageChars) + " · " + std::to_string(c.classes) + (c.classes == 1 ? " class" : " classes");
}

void sharedCausesText(const RunSummary& summary, const TextOptions& options, std::string& out) {
  if (summary.causes.empty()) return;
  const size_t shown = std::min(options.failures_shown, summary.causes.size());
  out += "\nshared causes (" + std::to_string(summary.causes.size()) + "):\n";
  Table list;
  list.right = {true};
  for (size_t i = 0; i < shown; ++i) {
    const SharedCause& c = summary.causes[i];
    list.rows.push_back({std::to_string(c.methods) + "×", causeLine(c)});
  }
  list.write(out, "  ", false);
  if (summary.causes.size() > shown) out += "  " + moreLine(summary.causes.size() - shown) + "\n";
}

// The Markdown table of the shared causes, cut as the failed methods are.
MarkdownList sharedCausesList(const RunSummary& summary, const MarkdownOptions& options) {
  MarkdownList list;
  if (summary.causes.empty()) return list;
  list.heading = "\n**Shared causes (" + std::to_string(summary.causes.size()) +
                 ")**\n\n| methods | classes | cause |\n|--:|--:|:--|\n";
  list.count = summary.causes.size();
  list.listable = std::min(options.failures_shown, list.count);
  list.row = [&summary](size_t i) {
    const SharedCause& c = summary.causes[i];
    return markdownRow({std::to_string(c.methods), std::to_string(c.classes), cell(c.line, kMessageChars)});
  };
  return list;
}

}  // namespace

std::string SummaryText(const RunSummary& summary, const TextOptions& options) {
  if (summary.modules.empty()) return "no test results\n";
  const bool durations = hasDurations(summary);
  std::string out;

  Table totals;
  totals.rows = {{"module", "passed", "failed", "skipped"}};
  totals.right = {false, true, true, true, true};
  totals.colour = {false, false, true};
  if (durations) totals.rows[0].push_back("duration");
  for (const ModuleTotals& module : summary.modules) totals.rows.push_back(totalsRow(module, durations));
  totals.rows.push_back(totalsRow(summary.total, durations));
  totals.write(out, "", options.colour);

  if (summary.history) {
    const HistorySummary& h = *summary.history;
    out += "\nhistory " + historyLine(h) + "\n";
    if (!h.flaky.empty()) writeHistoryList(out, "flaky methods", h.flaky.size(), h.flaky, options.failures_shown);
  }

  const auto failed = static_cast<size_t>(summary.total.counts.failed);
  if (failed > 0) {
    const size_t shown = std::min({options.failures_shown, summary.failures.size(), failed});
    std::string heading = "failed methods (" + std::to_string(failed) + "):";
    if (options.colour) heading = std::string(kRed) + heading + std::string(kPlain);
    out += "\n" + heading + "\n";
    Table list;
    for (size_t i = 0; i < shown; ++i) {
      const FailedMethod& f = summary.failures[i];
      list.rows.push_back({oneLine(f.module, SIZE_MAX), oneLine(f.package, SIZE_MAX), oneLine(f.class_name, SIZE_MAX),
                           oneLine(f.method, SIZE_MAX)});
      if (marksFailures(summary)) list.rows.back().push_back(failureMark(f));
      list.rows.back().push_back(oneLine(f.message, kMessageChars));
    }
    list.write(out, "  ", false);
    if (failed > shown) out += "  " + moreLine(failed - shown) + "\n";
  }
  sharedCausesText(summary, options, out);

  if (summary.history && summary.history->fixed > 0) {
    const HistorySummary& h = *summary.history;
    writeHistoryList(out, "fixed methods", static_cast<size_t>(h.fixed), h.fixed_methods, options.failures_shown);
  }

  if (!summary.slowest.empty()) {
    out += "\nslowest methods:\n";
    Table list;
    list.right = {true};
    for (const SlowMethod& s : summary.slowest) {
      list.rows.push_back({formatDuration(s.duration_ms), oneLine(s.module, SIZE_MAX), oneLine(s.package, SIZE_MAX),
                           oneLine(s.class_name, SIZE_MAX), oneLine(s.method, SIZE_MAX)});
    }
    list.write(out, "  ", false);
  }
  return out;
}

std::string SummaryMarkdown(const RunSummary& summary, const MarkdownOptions& options) {
  if (summary.modules.empty()) return "No test results.\n";
  const bool durations = hasDurations(summary);
  const HistorySummary* history = summary.history ? &*summary.history : nullptr;
  const auto failed = static_cast<size_t>(summary.total.counts.failed);

  MarkdownList modules;
  modules.heading = "| module | passed | failed | skipped |";
  modules.heading += durations ? " duration |\n|:--|--:|--:|--:|--:|\n" : "\n|:--|--:|--:|--:|\n";
  modules.count = modules.listable = summary.modules.size();
  modules.row = [&](size_t i) {
    std::vector<std::string> row = totalsRow(summary.modules[i], durations);
    row[0] = cell(summary.modules[i].name);
    return markdownRow(row);
  };
  std::vector<std::string> total = totalsRow(summary.total, durations);
  for (std::string& c : total) c = c.empty() ? c : "**" + c + "**";
  modules.closing = markdownRow(total);

  std::string history_line;
  MarkdownList flaky;
  if (history) {
    history_line = "\n**History** " + historyLine(*history) + "\n";
    if (!history->flaky.empty()) {
      flaky = historyList("Flaky methods", history->flaky.size(), history->flaky, options.failures_shown);
    }
  }

  MarkdownList failures;
  if (failed > 0) {
    failures.heading = "\n**Failed methods (" + std::to_string(failed) + ")**\n\n";
    failures.heading += marksFailures(summary)
                            ? "| module | package | class | method | history | failure |\n|:--|:--|:--|:--|:--|:--|\n"
                            : "| module | package | class | method | failure |\n|:--|:--|:--|:--|:--|\n";
    failures.count = failed;
    failures.listable = std::min({options.failures_shown, summary.failures.size(), failed});
    failures.row = [&](size_t i) {
      const FailedMethod& f = summary.failures[i];
      std::vector<std::string> row = {cell(f.module), cell(f.package), cell(f.class_name), cell(f.method)};
      if (marksFailures(summary)) row.push_back(cell(failureMark(f), SIZE_MAX));
      row.push_back(cell(f.message, kMessageChars));
      return markdownRow(row);
    };
  }

  MarkdownList fixed_list;
  if (history && history->fixed > 0) {
    fixed_list = historyList("Fixed methods", static_cast<size_t>(history->fixed), history->fixed_methods,
                             options.failures_shown);
  }

  MarkdownList slowest;
  if (!summary.slowest.empty()) {
    slowest.heading =
        "\n**Slowest methods**\n\n| duration | module | package | class | method |\n|--:|:--|:--|:--|:--|\n";
    slowest.count = slowest.listable = summary.slowest.size();
    slowest.row = [&](size_t i) {
      const SlowMethod& s = summary.slowest[i];
      return markdownRow(
          {formatDuration(s.duration_ms), cell(s.module), cell(s.package), cell(s.class_name), cell(s.method)});
    };
  }

  MarkdownList causes = sharedCausesList(summary, options);
  MarkdownList* const lists[] = {&modules, &flaky, &failures, &causes, &fixed_list, &slowest};
  // What is written whatever the size: every heading, the totals row, the
  // history line, and a note for each list in case it is cut.
  size_t fixed = history_line.size();
  for (const MarkdownList* list : lists) {
    if (list->heading.empty()) continue;
    fixed += list->heading.size() + list->closing.size() + sizeNote(list->count, options.max_bytes).size();
  }
  // The text stays below max_bytes, so the rows share max_bytes - 1 - fixed.
  const size_t space = options.max_bytes > fixed ? options.max_bytes - 1 - fixed : 0;
  shareOut(lists, space);

  std::string out = modules.text(options.max_bytes) + history_line;
  for (const MarkdownList* list : {&flaky, &failures, &causes, &fixed_list, &slowest}) {
    if (!list->heading.empty()) out += list->text(options.max_bytes);
  }
  return out;
}

}  // namespace ruv::report
