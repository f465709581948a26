/*
 * Converts a tick count to and from calendar parts, OLE dates and local or universal time. Ticks
 * and kind are the only state; the year, month and day getters work their parts out of the ticks
 * on each call through one shared split. The C library gives the local offset for a universal
 * instant, so going from wall-clock time to universal time has to estimate that instant first.
 */
#include "engine/text/date_time.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

namespace vorta {
namespace {

// Entry m holds the days before month m + 1, so days[m] - days[m - 1] is the length of month m.
// Entry 12 serves December and ends the month search in DateParts.
constexpr int kDaysToMonth365[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int kDaysToMonth366[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
constexpr int64_t kMillisPerDay = 86'400'000;
constexpr int64_t kDaysTo1899 = 693'593;
constexpr int64_t kDoubleDateOffset = kDaysTo1899 * DateTime::kTicksPerDay;
constexpr int64_t kOADateMinTicks = (36'524 - 365) * DateTime::kTicksPerDay;  // 0100-01-01
constexpr int64_t kMaxMillis = 3'652'059 * kMillisPerDay;                     // 10000-01-01

bool IsLeapYear(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Rounds down, not toward zero, so a fraction of a second before 1970 falls in second -1 and not
// in second 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

int64_t Clamp(int64_t t) { return t < 0 ? 0 : (t > DateTime::kMaxTicks ? DateTime::kMaxTicks : t); }

// Offset of the machine's local time from universal time at the universal instant `utcTicks`.
int64_t LocalOffsetAtUtc(int64_t utcTicks) {
  const std::time_t secs = static_cast<std::time_t>(
      FloorDiv(utcTicks - DateTime::kUnixEpochTicks, DateTime::kTicksPerSecond));
  std::tm tm{};
  // An instant the C library cannot convert counts as having no offset.
  if (localtime_r(&secs, &tm) == nullptr) return 0;
  return static_cast<int64_t>(tm.tm_gmtoff) * DateTime::kTicksPerSecond;
}

// Universal ticks of a local wall-clock value; the second pass settles offsets near a change.
int64_t LocalToUtc(int64_t localTicks) {
  int64_t utc = localTicks - LocalOffsetAtUtc(localTicks);
  utc = localTicks - LocalOffsetAtUtc(utc);
  return utc;
}

}  // namespace

DateTime::DateTime(int64_t ticks, DateTimeKind kind) : ticks_(ticks), kind_(kind) {
  if (ticks < 0 || ticks > kMaxTicks) throw std::out_of_range("DateTime ticks out of range");
}

std::optional<DateTime> DateTime::FromTicks(int64_t ticks, DateTimeKind kind) {
  if (ticks < 0 || ticks > kMaxTicks) return std::nullopt;
  return DateTime(ticks, kind);
}

std::optional<DateTime> DateTime::FromParts(int year, int month, int day, int hour, int minute,
                                            int second, int millisecond, DateTimeKind kind) {
  if (year < 1 || year > 9999 || month < 1 || month > 12) return std::nullopt;
  const int* days = IsLeapYear(year) ? kDaysToMonth366 : kDaysToMonth365;
  if (day < 1 || day > days[month] - days[month - 1]) return std::nullopt;
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
      millisecond < 0 || millisecond > 999) {
    return std::nullopt;
  }
  const int64_t y = year - 1;
  // Adds the leap days of the full years before this one. For 2000-03-01, y is 1999: 729,635 + 499
  // - 19 + 4 + 60 + 1 - 1 = 730,179 days.
  const int64_t totalDays = y * 365 + y / 4 - y / 100 + y / 400 + days[month - 1] + day - 1;
  const int64_t ticks = totalDays * kTicksPerDay +
                        ((hour * 60 + minute) * 60 + second) * kTicksPerSecond +
                        millisecond * kTicksPerMillisecond;
  return DateTime(ticks, kind);
}

DateTime DateTime::UtcNow() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
  return DateTime(Clamp(ticks + kUnixEpochTicks), DateTimeKind::Utc);
}

DateTime DateTime::Now() { return UtcNow().ToLocalTime(); }

std::optional<DateTime> DateTime::FromOADate(double d) {
  // Written as a negated test so that NaN, which fails both comparisons, is refused too.
  if (!(d < 2958466.0 && d > -657435.0)) return std::nullopt;
  // Rounds to the nearest millisecond. For -1.25 this is -108,000,000; the remainder -21,600,000
  // is then subtracted twice, giving -64,800,000, which is 1899-12-29 06:00.
  int64_t millis = static_cast<int64_t>(d * kMillisPerDay + (d >= 0 ? 0.5 : -0.5));
  // Negative days still count the time of day forward from midnight.
  if (millis < 0) millis -= (millis % kMillisPerDay) * 2;
  millis += kDoubleDateOffset / kTicksPerMillisecond;
  // Rounding can lift a value just below the upper limit to 10000-01-01, so the range is checked
  // again.
  if (millis < 0 || millis >= kMaxMillis) return std::nullopt;
  return DateTime(millis * kTicksPerMillisecond);
}

std::optional<double> DateTime::ToOADate() const {
  int64_t value = ticks_;
  if (value == 0) return 0.0;
  if (value < kTicksPerDay) value += kDoubleDateOffset;
  if (value < kOADateMinTicks) return std::nullopt;
  int64_t millis = (value - kDoubleDateOffset) / kTicksPerMillisecond;
  // Reverses the step for negative days in FromOADate: -64,800,000 loses twice 21,600,000 and
  // becomes -108,000,000, or -1.25 days.
  if (millis < 0) {
    const int64_t frac = millis % kMillisPerDay;
    if (frac != 0) millis -= (kMillisPerDay + frac) * 2;
  }
  return static_cast<double>(millis) / kMillisPerDay;
}

void DateTime::DateParts(int* year, int* month, int* day) const {
  int64_t n = ticks_ / kTicksPerDay;
  const int64_t y400 = n / 146'097;
  n -= y400 * 146'097;
  int64_t y100 = n / 36'524;
  // The last day of a 400-year cycle divides to 4 but still belongs to the fourth century. The
  // same holds for y1 on the last day of a leap year.
  if (y100 == 4) y100 = 3;
  n -= y100 * 36'524;
  const int64_t y4 = n / 1'461;
  n -= y4 * 1'461;
  int64_t y1 = n / 365;
  if (y1 == 4) y1 = 3;
  if (year) *year = static_cast<int>(y400 * 400 + y100 * 100 + y4 * 4 + y1 + 1);
  n -= y1 * 365;
  // The fourth year of a group is a leap year unless it ends a century, as 1900 does (y4 = 24);
  // 2000 still counts because y100 is 3.
  const bool leap = y1 == 3 && (y4 != 24 || y100 == 3);
  const int* days = leap ? kDaysToMonth366 : kDaysToMonth365;
  // Dividing by 32 never overshoots, as no month has more than 31 days, so the loop only has to
  // step forward.
  int m = static_cast<int>(n >> 5) + 1;
  while (n >= days[m]) ++m;
  if (month) *month = m;
  if (day) *day = static_cast<int>(n - days[m - 1] + 1);
}

int DateTime::Year() const {
  int y;
  DateParts(&y, nullptr, nullptr);
  return y;
}
int DateTime::Month() const {
  int m;
  DateParts(nullptr, &m, nullptr);
  return m;
}
int DateTime::Day() const {
  int d;
  DateParts(nullptr, nullptr, &d);
  return d;
}
// Day 0, 0001-01-01, is a Monday, hence the + 1.
int DateTime::DayOfWeek() const { return static_cast<int>((ticks_ / kTicksPerDay + 1) % 7); }
int DateTime::DayOfYear() const {
  int y, m, d;
  DateParts(&y, &m, &d);
  return (IsLeapYear(y) ? kDaysToMonth366 : kDaysToMonth365)[m - 1] + d;
}

std::optional<DateTime> DateTime::AddTicks(int64_t ticks) const {
  // Compares with the room left on either side before adding, so the sum cannot overflow.
  if (ticks > kMaxTicks - ticks_ || ticks < -ticks_) return std::nullopt;
  return DateTime(ticks_ + ticks, kind_);
}

DateTime DateTime::ToUniversalTime() const {
  if (kind_ == DateTimeKind::Utc) return *this;
  return DateTime(Clamp(LocalToUtc(ticks_)), DateTimeKind::Utc);
}

DateTime DateTime::ToLocalTime() const {
  if (kind_ == DateTimeKind::Local) return *this;
  return DateTime(Clamp(ticks_ + LocalOffsetAtUtc(ticks_)), DateTimeKind::Local);
}

int64_t DateTime::UtcOffsetTicks() const {
  if (kind_ == DateTimeKind::Utc) return 0;
  // Uses the conversion before clamping, so the offset stays whole at the ends of the range.
  return ticks_ - LocalToUtc(ticks_);
}

}  // namespace vorta
