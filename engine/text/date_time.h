#pragma once
// vorta::DateTime: a point on the proleptic Gregorian calendar in ticks (100 ns units since
// 0001-01-01 00:00), from 0001-01-01 to 9999-12-31 23:59:59.9999999, with a kind that says
// whether it is local time, universal time or unspecified. Local time is the machine's time
// zone as the C library reports it.
//
// Text forms:
//  - ToIso8601 / ParseIso8601: "yyyy-MM-ddTHH:mm:ss", a fraction of 1 to 7 digits only when
//    the value has one (trailing zeros dropped), then "Z" for universal time, "+hh:mm" or
//    "-hh:mm" for local time, nothing for unspecified. Parsing "Z" gives universal time, an
//    offset gives the same instant as local time, no zone gives unspecified.
//  - FormatDateTime: the invariant culture's standard ("d", "G", "s", "o", "T", ...) and
//    custom patterns ("yyyy/MM/dd HH:mm:ss", "hh:mm:ss", "%d", quoted literals, '\' escapes).
//    See engine/text/culture.h for the culture.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorta {

enum class DateTimeKind { Unspecified, Utc, Local };

class DateTime {
 public:
  static constexpr int64_t kTicksPerMillisecond = 10'000;
  static constexpr int64_t kTicksPerSecond = 10'000'000;
  static constexpr int64_t kTicksPerDay = 864'000'000'000;
  static constexpr int64_t kMaxTicks = 3'155'378'975'999'999'999;
  static constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;

  DateTime() : ticks_(0), kind_(DateTimeKind::Unspecified) {}
  // Throws std::out_of_range when ticks lie outside 0..kMaxTicks.
  explicit DateTime(int64_t ticks, DateTimeKind kind = DateTimeKind::Unspecified);

  static std::optional<DateTime> FromTicks(int64_t ticks,
                                           DateTimeKind kind = DateTimeKind::Unspecified);
  // nullopt when a part is out of its range (month 1-12, day within the month, ...).
  static std::optional<DateTime> FromParts(int year, int month, int day, int hour = 0,
                                           int minute = 0, int second = 0, int millisecond = 0,
                                           DateTimeKind kind = DateTimeKind::Unspecified);
  static DateTime MinValue() { return DateTime(); }
  static DateTime MaxValue() { return DateTime(kMaxTicks); }
  static DateTime UtcNow();
  static DateTime Now();

  // OLE Automation date: days since 1899-12-30 00:00, the fraction the time of day counting
  // forward from midnight even for negative values, kept to the millisecond. The accepted range
  // is -657435 < d < 2958466 (years 100 to 9999); outside it, or for NaN, nullopt.
  static std::optional<DateTime> FromOADate(double days);
  // nullopt for dates before 0100-01-01 (other than ticks 0, which gives 0). A value within
  // the first day (time only) counts as that time on 1899-12-30.
  std::optional<double> ToOADate() const;

  int64_t Ticks() const { return ticks_; }
  DateTimeKind Kind() const { return kind_; }
  int Year() const;
  int Month() const;
  int Day() const;
  int DayOfWeek() const;  // 0 = Sunday
  int DayOfYear() const;
  int Hour() const { return static_cast<int>(ticks_ / (kTicksPerSecond * 3600) % 24); }
  int Minute() const { return static_cast<int>(ticks_ / (kTicksPerSecond * 60) % 60); }
  int Second() const { return static_cast<int>(ticks_ / kTicksPerSecond % 60); }
  int Millisecond() const { return static_cast<int>(ticks_ / kTicksPerMillisecond % 1000); }
  int64_t TicksOfSecond() const { return ticks_ % kTicksPerSecond; }

  // nullopt when the result leaves the range.
  std::optional<DateTime> AddTicks(int64_t ticks) const;
  DateTime WithKind(DateTimeKind kind) const { return DateTime(ticks_, kind); }

  // Local and unspecified values are taken as local time; the result is clamped to the range.
  DateTime ToUniversalTime() const;
  // Universal and unspecified values are taken as universal time.
  DateTime ToLocalTime() const;
  // Offset of local time from universal time at this instant, in ticks (0 for universal time).
  int64_t UtcOffsetTicks() const;

  std::string ToIso8601() const;
  static std::optional<DateTime> ParseIso8601(std::string_view text);

  // Order and equality by ticks alone, as the kind is not part of the instant's value.
  friend bool operator==(const DateTime& a, const DateTime& b) { return a.ticks_ == b.ticks_; }
  friend std::strong_ordering operator<=>(const DateTime& a, const DateTime& b) {
    return a.ticks_ <=> b.ticks_;
  }

 private:
  void DateParts(int* year, int* month, int* day) const;

  int64_t ticks_;
  DateTimeKind kind_;
};

namespace text {
// The date-time in a standard or custom pattern of the invariant culture; nullopt for an
// invalid pattern (an unknown one-letter standard format, more than seven 'f', a trailing '\').
std::optional<std::string> FormatDateTime(const DateTime& value, std::string_view pattern);
}  // namespace text

}  // namespace vorta
