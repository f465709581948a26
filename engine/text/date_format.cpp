// Date-time text: ISO 8601 and the invariant culture's date patterns.
#include <cstdlib>
#include <vector>

#include "engine/text/date_time.h"

namespace vorta {
namespace {

constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};
// Indexed by DateTime::DayOfWeek, so Sunday must stay first. The short names are the first three
// letters of these.
constexpr const char* kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

// Pads with zeros on the left but never cuts: 7 with minDigits 2 gives "07", 2024 with 3 stays
// "2024". Callers pass non-negative values, as a minus sign would land after the padding.
void AppendDigits(std::string& out, int64_t value, int minDigits) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < minDigits) out.append(minDigits - digits.size(), '0');
  out += digits;
}

// "+hh:mm" style offset; `form` 1: "+h", 2: "+hh", 3: "+hh:mm".
void AppendOffset(std::string& out, int64_t offsetTicks, int form) {
  // Cut to whole minutes before the sign is chosen: -198,000,000,000 ticks are -330 minutes, which
  // form 3 prints as "-05:30" and form 1 as "-5".
  int64_t minutes = offsetTicks / (DateTime::kTicksPerSecond * 60);
  out.push_back(minutes < 0 ? '-' : '+');
  if (minutes < 0) minutes = -minutes;
  AppendDigits(out, minutes / 60, form == 1 ? 1 : 2);
  if (form >= 3) {
    out.push_back(':');
    AppendDigits(out, minutes % 60, 2);
  }
}

void AppendZone(std::string& out, const DateTime& t) {
  if (t.Kind() == DateTimeKind::Utc) out.push_back('Z');
  if (t.Kind() == DateTimeKind::Local) AppendOffset(out, t.UtcOffsetTicks(), 3);
}

// Length of the run of equal characters that starts at pos, which must lie inside p: in "HH:mm"
// position 0 gives 2 and position 2 gives 1.
int RepeatCount(std::string_view p, std::size_t pos) {
  std::size_t n = pos + 1;
  while (n < p.size() && p[n] == p[pos]) ++n;
  return static_cast<int>(n - pos);
}

// An empty result means the letter names no standard pattern; FormatDateTime turns that into
// nullopt.
std::string_view StandardPattern(char c) {
  switch (c) {
    case 'd': return "MM/dd/yyyy";
    case 'D': return "dddd, dd MMMM yyyy";
    case 'f': return "dddd, dd MMMM yyyy HH:mm";
    case 'F': return "dddd, dd MMMM yyyy HH:mm:ss";
    case 'g': return "MM/dd/yyyy HH:mm";
    case 'G': return "MM/dd/yyyy HH:mm:ss";
    case 'm':
    case 'M': return "MMMM dd";
    case 'o':
    case 'O': return "yyyy'-'MM'-'dd'T'HH':'mm':'ss'.'fffffffK";
    case 'r':
    // The quotes around GMT are needed: without them its M would be scanned as a month field.
    case 'R': return "ddd, dd MMM yyyy HH':'mm':'ss 'GMT'";
    case 's': return "yyyy'-'MM'-'dd'T'HH':'mm':'ss";
    case 't': return "HH:mm";
    case 'T': return "HH:mm:ss";
    case 'u': return "yyyy'-'MM'-'dd HH':'mm':'ss'Z'";
    case 'U': return "dddd, dd MMMM yyyy HH:mm:ss";
    case 'y':
    case 'Y': return "yyyy MMMM";
    default: return {};
  }
}

// One element of a custom pattern: a field letter written `count` times in a row, or one
// character of literal text.
struct DatePart {
  DatePart(char f, int n, char l) : field(f), count(n), literal(l) {}
  char field;  // 0: literal text
  int count;
  char literal;
};

// Splits a custom pattern into its parts, appending to `parts`; false for a malformed pattern
// (an unterminated quote, a trailing '\' or '%', "%%", more than seven fraction digits).
bool ScanDatePattern(std::string_view p, std::vector<DatePart>& parts) {
  // Each case moves i past what it consumed. "yyyy/MM" becomes three parts: 'y' with count 4, the
  // literal '/', and 'M' with count 2.
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i];
    const int n = RepeatCount(p, i);
    switch (c) {
      case 'f':
      case 'F':
        // A tick is 100 ns, so a second has just seven fraction digits to show.
        if (n > 7) return false;
        [[fallthrough]];
      case 'y':
      case 'M':
      case 'd':
      case 'h':
      case 'H':
      case 'm':
      case 's':
      case 't':
      case 'g':
      case 'z':
        parts.emplace_back(c, n, '\0');
        i += n;
        break;
      case 'K':
        parts.emplace_back(c, 1, '\0');
        i += 1;
        break;
      case '\'':
      case '"': {
        std::size_t j = i + 1;
        while (j < p.size() && p[j] != c) {
          // A backslash inside quotes takes the next character as it is, which lets the quote
          // character itself appear in the literal.
          if (p[j] == '\\' && j + 1 < p.size()) ++j;
          parts.emplace_back('\0', 1, p[j++]);
        }
        if (j >= p.size()) return false;  // unterminated literal
        i = j + 1;
        break;
      }
      case '%':
        // "%d": one custom specifier on its own.
        if (i + 1 >= p.size() || p[i + 1] == '%') return false;
        // The view holds one character that is not '%', so the recursion goes one level deep. A
        // lone quote or backslash fails in that inner scan.
        if (!ScanDatePattern(p.substr(i + 1, 1), parts)) return false;
        i += 2;
        break;
      case '\\':
        if (i + 1 >= p.size()) return false;
        parts.emplace_back('\0', 1, p[i + 1]);
        i += 2;
        break;
      default:
        parts.emplace_back('\0', 1, c);
        i += 1;
        break;
    }
  }
  return true;
}

void RenderDatePart(const DateTime& t, const DatePart& part, std::string& out) {
  const int n = part.count;
  switch (part.field) {
    case 'y':
      // For the year 2005, "y" gives "5", "yy" gives "05", "yyy" gives "2005" and "yyyyy" gives
      // "02005".
      if (n <= 2)
        AppendDigits(out, t.Year() % 100, n);
      else
        AppendDigits(out, t.Year(), n);
      break;
    case 'M':
      if (n <= 2)
        AppendDigits(out, t.Month(), n);
      else
        out += std::string_view(kMonthNames[t.Month() - 1])
                   .substr(0, n == 3 ? 3 : std::string_view::npos);
      break;
    case 'd':
      if (n <= 2)
        AppendDigits(out, t.Day(), n);
      else
        out += std::string_view(kDayNames[t.DayOfWeek()])
                   .substr(0, n == 3 ? 3 : std::string_view::npos);
      break;
    // Hours 0 and 12 both show as 12, and 13 shows as 1. Longer runs of the time letters print
    // like two.
    case 'h': AppendDigits(out, t.Hour() % 12 == 0 ? 12 : t.Hour() % 12, n > 2 ? 2 : n); break;
    case 'H': AppendDigits(out, t.Hour(), n > 2 ? 2 : n); break;
    case 'm': AppendDigits(out, t.Minute(), n > 2 ? 2 : n); break;
    case 's': AppendDigits(out, t.Second(), n > 2 ? 2 : n); break;
    case 'f':
    case 'F': {
      int64_t frac = t.TicksOfSecond();
      // Drops the digits that were not asked for, without rounding: 1,239,999 ticks with n = 3
      // become 123. AppendDigits then restores leading zeros, so 50,000 ticks become 5 and print
      // as "005".
      for (int k = n; k < 7; ++k) frac /= 10;
      std::string digits;
      AppendDigits(digits, frac, n);
      if (part.field == 'F') {
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        // With no fraction left, the '.' already written is taken back, so "ss.FFF" prints a whole
        // second as "07" and not "07.". This relies on parts being rendered in order into the same
        // string.
        if (digits.empty() && !out.empty() && out.back() == '.') out.pop_back();
      }
      out += digits;
      break;
    }
    case 't': out += std::string_view(t.Hour() < 12 ? "AM" : "PM").substr(0, n == 1 ? 1 : 2); break;
    case 'g': out += "A.D."; break;
    case 'z': AppendOffset(out, t.UtcOffsetTicks(), n > 3 ? 3 : n); break;
    case 'K': AppendZone(out, t); break;
    default: out.push_back(part.literal); break;
  }
}

bool FormatCustom(const DateTime& t, std::string_view p, std::string& out) {
  std::vector<DatePart> parts;
  // The whole pattern is scanned before anything is rendered, so a malformed one leaves `out`
  // untouched.
  if (!ScanDatePattern(p, parts)) return false;
  for (const DatePart& part : parts) RenderDatePart(t, part, out);
  return true;
}

}  // namespace

std::string DateTime::ToIso8601() const {
  std::string out;
  if (TicksOfSecond() != 0) {
    // Trailing zeros go: 1,500,000 ticks past the second print as ".15".
    FormatCustom(*this, "yyyy'-'MM'-'dd'T'HH':'mm':'ss.FFFFFFF", out);
  } else {
    FormatCustom(*this, "yyyy'-'MM'-'dd'T'HH':'mm':'ss", out);
  }
  AppendZone(out, *this);
  return out;
}

std::optional<DateTime> DateTime::ParseIso8601(std::string_view s) {
  std::size_t pos = 0;
  // Reads exactly `count` digits. A failure may leave pos part of the way through, so each caller
  // gives up at once.
  const auto digits = [&](int count, int& value) {
    if (pos + count > s.size()) return false;
    value = 0;
    for (int k = 0; k < count; ++k, ++pos) {
      if (s[pos] < '0' || s[pos] > '9') return false;
      value = value * 10 + (s[pos] - '0');
    }
    return true;
  };
  // Leaves pos alone on a mismatch, so optional parts such as '.' and 'Z' can be tried in turn.
  const auto literal = [&](char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
  };
  int year, month, day, hour, minute, second;
  if (!digits(4, year) || !literal('-') || !digits(2, month) || !literal('-') || !digits(2, day) ||
      !literal('T') || !digits(2, hour) || !literal(':') || !digits(2, minute) || !literal(':') ||
      !digits(2, second)) {
    return std::nullopt;
  }
  // Rejects impossible dates such as 2023-02-30. Only the ticks of this value are used; the kind
  // is set further down from the zone.
  auto value = FromParts(year, month, day, hour, minute, second);
  if (!value) return std::nullopt;
  int64_t fraction = 0;
  if (literal('.')) {
    int count = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && count < 7) {
      fraction = fraction * 10 + (s[pos++] - '0');
      ++count;
    }
    // Refuses a '.' with no digit after it, and an eighth fraction digit.
    if (count == 0 || (pos < s.size() && s[pos] >= '0' && s[pos] <= '9')) return std::nullopt;
    // Scales the fraction to ticks: ".25" is read as 25 with count 2, and five more factors of ten
    // make it 2,500,000.
    for (; count < 7; ++count) fraction *= 10;
  }
  int64_t ticks = value->Ticks() + fraction;
  if (pos == s.size()) return FromTicks(ticks);
  if (literal('Z')) return pos == s.size() ? FromTicks(ticks, DateTimeKind::Utc) : std::nullopt;
  // The end of the text was handled above, so s[pos] exists here.
  const char sign = s[pos++];
  if (sign != '+' && sign != '-') return std::nullopt;
  int oh = 0, om = 0;
  if (!digits(2, oh)) return std::nullopt;
  if (pos < s.size()) {
    // The colon and the minutes are optional: "+02", "+0200" and "+02:00" all give the same
    // offset.
    literal(':');
    if (!digits(2, om)) return std::nullopt;
  }
  if (pos != s.size() || oh > 14 || om > 59) return std::nullopt;
  const int64_t offset = (oh * 60 + om) * 60 * kTicksPerSecond * (sign == '-' ? -1 : 1);
  // A positive offset is ahead of universal time and so is subtracted: 12:00+02:00 is 10:00
  // universal. Near the ends of the calendar the result can leave the range, as
  // 0001-01-01T00:00:00+01:00 does, and nullopt is returned.
  auto utc = FromTicks(ticks - offset, DateTimeKind::Utc);
  if (!utc) return std::nullopt;
  return utc->ToLocalTime();
}

namespace text {

std::optional<std::string> FormatDateTime(const DateTime& value, std::string_view pattern) {
  if (pattern.empty()) pattern = "G";
  DateTime t = value;
  // A single character is looked up as a standard format, so "d" is the short date; the day number
  // alone needs "%d".
  if (pattern.size() == 1) {
    const std::string_view standard = StandardPattern(pattern[0]);
    if (standard.empty()) return std::nullopt;
    // These name universal time, so a local value is converted first.
    if (pattern == "r" || pattern == "R" || pattern == "u") {
      // An unspecified value is printed as it stands here, while "U" below takes it as local time
      // and converts it.
      if (t.Kind() == DateTimeKind::Local) t = t.ToUniversalTime();
    } else if (pattern == "U") {
      t = t.ToUniversalTime();
    }
    pattern = standard;
  }
  std::string out;
  if (!FormatCustom(t, pattern, out)) return std::nullopt;
  return out;
}

}  // namespace text
}  // namespace vorta
