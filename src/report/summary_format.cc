// The two forms of a RunSummary: aligned text and Markdown tables.
#include <utf8proc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "report/summary.h"

namespace ruv::report {
namespace {

constexpr size_t kMessageChars = 200;        // of a failure's line, in either form
constexpr size_t kMarkdownCellChars = 1000;  // of any other Markdown cell
// Colour codes take no columns on a terminal, so they are added outside the text that displayWidth
// measures. Text that opens with kRed closes with kPlain, or the colour would run on into what
// follows.
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kPlain = "\x1b[0m";

// "850 ms", "12.35 s", "3 min 05 s".
std::string formatDuration(double ms) {
  char buf[64];
  // The limit is 999.5 and not 1000 because "%.0f" would round 999.7 up to "1000 ms"; from 999.5
  // on, the next form takes over and gives "1.00 s".
  if (ms < 999.5) {
    std::snprintf(buf, sizeof buf, "%.0f ms", ms);
  } else if (ms < 59995) {
    // The limit above follows the rounding here too: 59995 ms would print as "60.00 s", so it goes
    // to the minutes form and reads "1 min 00 s".
    std::snprintf(buf, sizeof buf, "%.2f s", ms / 1000);
  } else {
    // Rounded to whole seconds before the split, so the seconds part never reaches 60: 119600 ms
    // becomes 120 s and then "2 min 00 s", not "1 min 60 s".
    const auto seconds = static_cast<long long>(std::llround(ms / 1000));
    std::snprintf(buf, sizeof buf, "%lld min %02lld s", seconds / 60, seconds % 60);
  }
  return buf;
}

// Covers the C0 controls, DEL and the C1 range 0x80 to 0x9f, which some terminals obey like escape
// sequences. Newline is among them, which is what keeps a cell on one line.
bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// text on one line and harmless to a terminal: a tab becomes a space, other
// control characters "?"; at most max_chars characters, the cut marked "…".
std::string oneLine(std::string_view text, size_t max_chars) {
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < text.size();) {
    const base::DecodedRune r = base::DecodeRune(text, i);
    // Tested only while text is left, so a text of exactly max_chars characters comes out whole
    // and unmarked; with a limit of 200, one of 201 gives 200 characters and the mark. SIZE_MAX as
    // the limit means no cut.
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
    // Clamped before the cast, since a negative int would turn into a huge size_t and ruin the
    // column's padding.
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
  // Both masks may be shorter or longer than a row: a column past the end of a mask is
  // left-aligned and uncoloured, and spare entries are ignored.
  std::vector<bool> right;
  std::vector<bool> colour;

  // Works in two passes, as no line can be padded before the widest cell of each column is known.
  // Rows may differ in length. Cells must already have gone through oneLine or hold plain text,
  // since a newline in one would break the layout.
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
        // Cannot wrap below zero: the first pass took widths[c] as the maximum over this very cell
        // too.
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

// One answer for the whole table: the total has a duration as soon as one module has, and then
// each row gets the column.
bool hasDurations(const RunSummary& summary) { return summary.total.duration_ms.has_value(); }

// The order of the cells must match the headings that SummaryText and SummaryMarkdown write for
// themselves.
std::vector<std::string> totalsRow(const ModuleTotals& totals, bool durations) {
  std::vector<std::string> row = {oneLine(totals.name, SIZE_MAX), std::to_string(totals.passed),
                                  std::to_string(totals.failed), std::to_string(totals.skipped)};
  // A module without a duration still gets an empty cell, so that its row has as many columns as
  // the heading.
  if (durations) row.push_back(totals.duration_ms ? formatDuration(*totals.duration_ms) : "");
  return row;
}

// A Markdown table cell: one line, the characters that Markdown or HTML
// would read escaped, and at most max_chars characters.
std::string cell(std::string_view text, size_t max_chars = kMarkdownCellChars) {
  std::string out;
  // The cut comes before the escaping, so it never splits an escape and max_chars counts
  // characters as read; the result may be longer in bytes. Going byte by byte is fine, because the
  // bytes of a multi-byte UTF-8 character never equal an ASCII one.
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

// Cells must come escaped, as a bare "|" in one would start another column.
std::string markdownRow(const std::vector<std::string>& cells) {
  std::string row = "|";
  for (const std::string& c : cells) row += " " + c + " |";
  return row + "\n";
}

// "1 MiB", "64 KiB" or "100 bytes".
std::string sizeText(size_t bytes) {
  // Uses the largest unit that divides the size evenly, so the figure is exact: 65536 gives "64
  // KiB", but 1536 gives "1536 bytes".
  if (bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string moreLine(size_t more) { return "and " + std::to_string(more) + " more"; }

// "against 3 earlier runs: 1 new failure, 2 fixed, 1 flaky".
std::string historyLine(const HistorySummary& h) {
  const auto runs = h.earlier_runs;
  return "against " + std::to_string(runs) + (runs == 1 ? " earlier run: " : " earlier runs: ") +
         std::to_string(h.new_failures) + (h.new_failures == 1 ? " new failure, " : " new failures, ") +
         std::to_string(h.fixed) + " fixed, " + std::to_string(h.flaky.size()) + " flaky";
}

}  // namespace

std::string SummaryText(const RunSummary& summary, const TextOptions& options) {
  if (summary.modules.empty()) return "no test results\n";
  const bool durations = hasDurations(summary);
  std::string out;

  Table totals;
  totals.rows = {{"module", "passed", "failed", "skipped"}};
  // The fifth entry is for the duration column and goes unused when there is none. The colour mask
  // below marks only "failed", where a count of "0" stays plain.
  totals.right = {false, true, true, true, true};
  totals.colour = {false, false, true};
  if (durations) totals.rows[0].push_back("duration");
  for (const ModuleTotals& module : summary.modules) totals.rows.push_back(totalsRow(module, durations));
  totals.rows.push_back(totalsRow(summary.total, durations));
  totals.write(out, "", options.colour);

  if (summary.history) {
    const HistorySummary& h = *summary.history;
    out += "\nhistory " + historyLine(h) + "\n";
    if (!h.flaky.empty()) {
      const size_t shown = std::min(options.failures_shown, h.flaky.size());
      out += "\nflaky methods (" + std::to_string(h.flaky.size()) + "):\n";
      Table list;
      for (size_t i = 0; i < shown; ++i) {
        const FlakyMethod& f = h.flaky[i];
        list.rows.push_back({oneLine(f.module, SIZE_MAX), oneLine(f.class_key, SIZE_MAX), oneLine(f.method, SIZE_MAX)});
      }
      list.write(out, "  ", false);
      if (h.flaky.size() > shown) out += "  " + moreLine(h.flaky.size() - shown) + "\n";
    }
  }

  const auto failed = static_cast<size_t>(summary.total.failed);
  if (failed > 0) {
    // The failures list may hold fewer than total.failed counts, so the rest is reckoned from the
    // total: with 260 failed, 200 kept and 50 shown, the note says "and 210 more". Including
    // failed in the minimum keeps that subtraction from wrapping.
    const size_t shown = std::min({options.failures_shown, summary.failures.size(), failed});
    std::string heading = "failed methods (" + std::to_string(failed) + "):";
    if (options.colour) heading = std::string(kRed) + heading + std::string(kPlain);
    out += "\n" + heading + "\n";
    Table list;
    for (size_t i = 0; i < shown; ++i) {
      const FailedMethod& f = summary.failures[i];
      list.rows.push_back({oneLine(f.module, SIZE_MAX), oneLine(f.package, SIZE_MAX), oneLine(f.class_name, SIZE_MAX),
                           oneLine(f.method, SIZE_MAX), oneLine(f.message, kMessageChars)});
    }
    list.write(out, "  ", false);
    if (failed > shown) out += "  " + moreLine(failed - shown) + "\n";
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

// The head and the slowest methods are built first, although the latter end the text, because the
// failure list between them gets only the bytes they leave.
std::string SummaryMarkdown(const RunSummary& summary, const MarkdownOptions& options) {
  if (summary.modules.empty()) return "No test results.\n";
  const bool durations = hasDurations(summary);

  std::string head = "| module | passed | failed | skipped |";
  head += durations ? " duration |\n|:--|--:|--:|--:|--:|\n" : "\n|:--|--:|--:|--:|\n";
  for (const ModuleTotals& module : summary.modules) {
    std::vector<std::string> row = totalsRow(module, durations);
    // totalsRow only puts the name on one line; here it is replaced by its Markdown-escaped form.
    row[0] = cell(module.name);
    head += markdownRow(row);
  }
  std::vector<std::string> total = totalsRow(summary.total, durations);
  // An empty cell is left alone, since "****" would show as asterisks.
  for (std::string& c : total) c = c.empty() ? c : "**" + c + "**";
  head += markdownRow(total);
  if (summary.history) {
    const HistorySummary& h = *summary.history;
    head += "\n**History** " + historyLine(h) + "\n";
    if (!h.flaky.empty()) {
      const size_t shown = std::min(options.failures_shown, h.flaky.size());
      head += "\n**Flaky methods (" + std::to_string(h.flaky.size()) +
              ")**\n\n| module | class | method |\n|:--|:--|:--|\n";
      for (size_t i = 0; i < shown; ++i) {
        const FlakyMethod& f = h.flaky[i];
        head += markdownRow({cell(f.module), cell(f.class_key), cell(f.method)});
      }
      if (h.flaky.size() > shown) head += "\n" + moreLine(h.flaky.size() - shown) + "\n";
    }
  }

  std::string tail;
  if (!summary.slowest.empty()) {
    tail = "\n**Slowest methods**\n\n| duration | module | package | class | method |\n|--:|:--|:--|:--|:--|\n";
    for (const SlowMethod& s : summary.slowest) {
      tail += markdownRow(
          {formatDuration(s.duration_ms), cell(s.module), cell(s.package), cell(s.class_name), cell(s.method)});
    }
  }

  const auto failed = static_cast<size_t>(summary.total.failed);
  if (failed == 0) return head + tail;
  std::string list = "\n**Failed methods (" + std::to_string(failed) +
                     ")**\n\n| module | package | class | method | failure |\n|:--|:--|:--|:--|:--|\n";
  const size_t can_show = std::min({options.failures_shown, summary.failures.size(), failed});
  // Room for the note that ends a list cut short for its size.
  constexpr size_t kNoteRoom = 128;
  size_t shown = 0;
  bool cut_for_size = false;
  for (; shown < can_show; ++shown) {
    const FailedMethod& f = summary.failures[shown];
    std::string row = markdownRow(
        {cell(f.module), cell(f.package), cell(f.class_name), cell(f.method), cell(f.message, kMessageChars)});
    // Counts everything the result will hold plus room for the note, and ">=" keeps the sum
    // strictly below max_bytes. Stopping at the first row that does not fit, even if a later one
    // would, keeps the list an unbroken run from the start, so failed - shown is the number left
    // out.
    if (head.size() + list.size() + row.size() + kNoteRoom + tail.size() >= options.max_bytes) {
      cut_for_size = true;
      break;
    }
    list += row;
  }
  if (cut_for_size) {
    // Even with twenty-digit numbers this note is under the 128 bytes set aside for it.
    list += "\n" + moreLine(failed - shown) + ", not listed to keep this summary under " + sizeText(options.max_bytes) +
            "\n";
  } else if (failed > shown) {
    list += "\n" + moreLine(failed - shown) + "\n";
  }
  return head + list + tail;
}

}  // namespace ruv::report
