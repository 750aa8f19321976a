/*
 * Converts between time values and the date texts of HTTP, using its own English name tables
 * rather than the locale. Parsing tries three layouts in turn, each with a fresh DateTextReader
 * over the whole text. The reader remembers its first failure, so the steps run unchecked and only
 * done() decides whether the layout matched; toTime then checks the ranges and converts.
 */
#include "serve/http_date.h"

#include <array>

namespace ruv::serve {
namespace {

// The order matters: positions match tm_wday here and tm_mon in kMonths, both counted from zero.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 7> kLongDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Expects n from 0 to 99; 6 becomes "06".
void appendTwoDigits(std::string& out, int n) {
  out.push_back(static_cast<char>('0' + n / 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

// Reads the text left to right; every step fails once anything has failed.
class DateTextReader {
 public:
  explicit DateTextReader(std::string_view text) : text_(text) {}

  bool literal(std::string_view s) {
    if (!ok_ || !text_.starts_with(s)) return ok_ = false;
    text_.remove_prefix(s.size());
    return true;
  }
  // Exactly width digits; a leading space stands for a zero when space_pad.
  int number(size_t width, bool space_pad = false) {
    // The false returned on failure reads as 0, which is also a valid number, so callers must rely
    // on done() and not on the result.
    if (!ok_ || text_.size() < width) return ok_ = false;
    int n = 0;
    for (size_t i = 0; i < width; ++i) {
      char c = text_[i];
      if (space_pad && i == 0 && c == ' ') continue;
      if (c < '0' || c > '9') return ok_ = false;
      n = n * 10 + (c - '0');
    }
    text_.remove_prefix(width);
    return n;
  }
  // Returns the index of the first name that starts the text. A failure gives 0, the same as the
  // first name, and shows only in ok_.
  template <size_t N>
  int name(const std::array<std::string_view, N>& names) {
    for (size_t i = 0; ok_ && i < N; ++i) {
      if (text_.starts_with(names[i])) {
        text_.remove_prefix(names[i].size());
        return static_cast<int>(i);
      }
    }
    return ok_ = false;
  }
  bool done() const { return ok_ && text_.empty(); }

 private:
  std::string_view text_;
  bool ok_ = true;
};

struct Clock {
  int hour, minute, second;
};

// "HH:MM:SS", the time of day that every date format shares.
Clock readClock(DateTextReader& s) {
  Clock c{};
  c.hour = s.number(2);
  s.literal(":");
  c.minute = s.number(2);
  s.literal(":");
  c.second = s.number(2);
  return c;
}

// Takes the full year and a month from 0 to 11. No lower bounds are tested for the time, since the
// reader yields no negative numbers. Second 60 is let through for leap seconds, and timegm carries
// it into the next minute.
std::optional<std::time_t> toTime(int year, int month, int day, Clock clock) {
  const auto [hour, minute, second] = clock;
  if (day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Reads the fields as UTC; mktime would apply the machine's time zone.
  return ::timegm(&tm);
}

}  // namespace

std::string FormatHttpDate(std::time_t t) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  std::string out;
  out.reserve(29);
  out += kDays[static_cast<size_t>(tm.tm_wday)];
  out += ", ";
  appendTwoDigits(out, tm.tm_mday);
  out += ' ';
  out += kMonths[static_cast<size_t>(tm.tm_mon)];
  out += ' ';
  out += std::to_string(tm.tm_year + 1900);
  out += ' ';
  appendTwoDigits(out, tm.tm_hour);
  out += ':';
  appendTwoDigits(out, tm.tm_min);
  out += ':';
  appendTwoDigits(out, tm.tm_sec);
  out += " GMT";
  return out;
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  {
    DateTextReader s(text);
    // The weekday must be a known name but is not compared with the date. For "Sunday, ..." this
    // step takes "Sun", and the next literal then fails on "day", which leads to the long form
    // below.
    s.name(kDays);
    s.literal(", ");
    int day = s.number(2);
    s.literal(" ");
    int month = s.name(kMonths);
    s.literal(" ");
    int year = s.number(4);
    s.literal(" ");
    const Clock clock = readClock(s);
    s.literal(" GMT");
    // Once a layout matches, its result is final: a day of 32 gives no value here, and the other
    // forms are not tried.
    if (s.done()) return toTime(year, month, day, clock);
  }
  {
    DateTextReader s(text);
    s.name(kLongDays);
    s.literal(", ");
    int day = s.number(2);
    s.literal("-");
    int month = s.name(kMonths);
    s.literal("-");
    int year = s.number(2);
    s.literal(" ");
    const Clock clock = readClock(s);
    s.literal(" GMT");
    // Two-digit years: 69 to 99 are the twentieth century, as POSIX reads them.
    if (s.done()) return toTime(year + (year >= 69 ? 1900 : 2000), month, day, clock);
  }
  {
    DateTextReader s(text);
    s.name(kDays);
    s.literal(" ");
    int month = s.name(kMonths);
    s.literal(" ");
    int day = s.number(2, true);
    s.literal(" ");
    const Clock clock = readClock(s);
    s.literal(" ");
    int year = s.number(4);
    if (s.done()) return toTime(year, month, day, clock);
  }
  return std::nullopt;
}

}  // namespace ruv::serve
