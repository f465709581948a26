/*
 * Exercises date values from calendar parts through day counts, ISO 8601 text, zone conversion and
 * display patterns. Most expectations are tables of input and result, built with a small helper
 * that turns parts into a date. Conversions that can fail return an empty optional, and each group
 * also feeds them values just outside the accepted range. The zone tests compare instants rather
 * than wall-clock text, so they hold in whatever time zone the machine uses.
 */
#include "engine/text/date_time.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vorta {
namespace {

// Dereferences the optional unchecked, so the parts must form a real date. Tests of invalid parts
// call FromParts directly.
DateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0,
            DateTimeKind kind = DateTimeKind::Unspecified) {
  return *DateTime::FromParts(y, mo, d, h, mi, s, ms, kind);
}

TEST(DateTime, CalendarPartsRoundTrip) {
  // The dates surround the leap day rules: 2000 has a 29 February, while 1900 and 2100 do not, and
  // the first and last supported years are included.
  const int dates[][3] = {{1, 1, 1},    {1899, 12, 30}, {1900, 2, 28}, {2000, 2, 29}, {2024, 2, 29},
                          {2024, 3, 1}, {2026, 12, 31}, {2100, 3, 1},  {9999, 12, 31}};
  for (const auto& d : dates) {
    const DateTime t = At(d[0], d[1], d[2], 23, 59, 58, 999);
    EXPECT_EQ(t.Year(), d[0]);
    EXPECT_EQ(t.Month(), d[1]);
    EXPECT_EQ(t.Day(), d[2]);
    EXPECT_EQ(t.Hour(), 23);
    EXPECT_EQ(t.Second(), 58);
    EXPECT_EQ(t.Millisecond(), 999);
  }
  EXPECT_EQ(At(1, 1, 1).Ticks(), 0);
  EXPECT_EQ(At(1970, 1, 1).Ticks(), DateTime::kUnixEpochTicks);
  // 1 January 2000 was a Saturday, which is numbered 6.
  EXPECT_EQ(At(2000, 1, 1).DayOfWeek(), 6);
  EXPECT_EQ(At(2024, 12, 31).DayOfYear(), 366);
  EXPECT_FALSE(DateTime::FromParts(2023, 2, 29));
  EXPECT_FALSE(DateTime::FromParts(1900, 2, 29));
  EXPECT_FALSE(DateTime::FromParts(0, 1, 1));
  EXPECT_FALSE(DateTime::FromParts(2026, 1, 1, 24));
  EXPECT_FALSE(DateTime::FromTicks(DateTime::kMaxTicks + 1));
  // The constructor throws on a tick count out of range, where FromTicks and AddTicks return an
  // empty optional.
  EXPECT_THROW(DateTime(-1), std::out_of_range);
  EXPECT_FALSE(DateTime::MaxValue().AddTicks(1));
  EXPECT_EQ(DateTime::MaxValue().Year(), 9999);
}

TEST(DateTime, OleAutomationDays) {
  // Day 0 is 30 December 1899. For -1.5 the whole part goes back one day to the 29th and the half
  // is then added, giving noon on the 29th. By the same rule -0.25 means 06:00 on day 0, which
  // converts back as 0.25, so that row is not checked in reverse.
  const struct {
    double days;
    DateTime date;
    bool back;  // whether ToOADate gives the same day count
  } cases[] = {
      {0.0, At(1899, 12, 30), true},
      {1.5, At(1899, 12, 31, 12), true},
      {2.0, At(1900, 1, 1), true},
      {-1.5, At(1899, 12, 29, 12), true},   // the fraction counts forward from midnight
      {-0.25, At(1899, 12, 30, 6), false},  // the same instant as 0.25
      {36526.5, At(2000, 1, 1, 12), true},
      {0.5 / 86400000, At(1899, 12, 30, 0, 0, 0, 1), false},  // kept to the millisecond, rounded
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateTime::FromOADate(c.days), c.date) << c.days;
    if (c.back) {
      EXPECT_EQ(c.date.ToOADate(), c.days) << c.days;
    }
  }
  // The first two values are one whole day past each end: 2958465 is still 31 December 9999, and
  // -657434 is 1 January 100.
  for (double bad : {2958466.0, -657435.0, 1e300, std::nan("")})
    EXPECT_FALSE(DateTime::FromOADate(bad)) << bad;
  EXPECT_TRUE(DateTime::FromOADate(2958465.999));
  EXPECT_EQ(DateTime().ToOADate(), 0.0);
  // A value within the first day of year 1 counts as a time without a date and gives its fraction
  // of a day, although other dates before year 100 have no day count.
  EXPECT_EQ(DateTime(DateTime::kTicksPerDay / 4).ToOADate(), 0.25);  // a time alone
  EXPECT_FALSE(At(99, 12, 31).ToOADate());
  EXPECT_EQ(At(100, 1, 1).ToOADate(), -657434.0);
}

TEST(DateTime, Iso8601TextAndParse) {
  const DateTime utc = At(2026, 1, 2, 3, 4, 5, 0, DateTimeKind::Utc);
  EXPECT_EQ(utc.ToIso8601(), "2026-01-02T03:04:05Z");
  // A tick is 100 ns, so seven digits show a fraction in full. Trailing zeros are dropped: 5000000
  // ticks print as ".5".
  EXPECT_EQ(utc.AddTicks(1234567)->ToIso8601(), "2026-01-02T03:04:05.1234567Z");
  EXPECT_EQ(utc.AddTicks(5000000)->WithKind(DateTimeKind::Unspecified).ToIso8601(),
            "2026-01-02T03:04:05.5");
  EXPECT_EQ(DateTime().ToIso8601(), "0001-01-01T00:00:00");

  const auto parsed = DateTime::ParseIso8601("2026-01-02T03:04:05.1234567Z");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->Ticks(), utc.Ticks() + 1234567);
  EXPECT_EQ(parsed->Kind(), DateTimeKind::Utc);
  // A short fraction is scaled up to ticks, so ".5" is 5000000 and not 5.
  EXPECT_EQ(DateTime::ParseIso8601("2026-01-02T03:04:05.5")->Ticks(), utc.Ticks() + 5000000);
  EXPECT_EQ(DateTime::ParseIso8601("2026-01-02T03:04:05")->Kind(), DateTimeKind::Unspecified);

  // An offset names an instant; it comes back as local time.
  for (const char* text :
       {"2026-01-02T05:04:05+02:00", "2026-01-02T05:04:05+0200", "2026-01-02T00:04:05-03"}) {
    // All three texts name 03:04:05 UTC: 05:04:05 less two hours, or 00:04:05 plus three.
    const auto local = DateTime::ParseIso8601(text);
    ASSERT_TRUE(local) << text;
    EXPECT_EQ(local->Kind(), DateTimeKind::Local);
    EXPECT_EQ(local->ToUniversalTime().Ticks(), utc.Ticks()) << text;
  }
  const DateTime local = utc.ToLocalTime();
  EXPECT_EQ(DateTime::ParseIso8601(local.ToIso8601())->Ticks(), local.Ticks());

  // Among the refused forms are a date alone, a space in place of the T, a point without digits,
  // an eighth fraction digit, text after the Z, incomplete offsets and hour 24.
  for (const char* bad :
       {"", "2026-01-02", "2026-13-02T00:00:00", "2026-02-30T00:00:00", "2026-01-02 03:04:05",
        "2026-01-02T03:04:05.", "2026-01-02T03:04:05.12345678", "2026-01-02T03:04:05Zx",
        "2026-01-02T03:04:05+2", "2026-01-02T03:04:05+02:0", "2026-01-02T24:00:00"}) {
    EXPECT_FALSE(DateTime::ParseIso8601(bad)) << bad;
  }
}

TEST(DateTime, LocalAndUniversalConversions) {
  const DateTime utc = At(2026, 7, 1, 12, 0, 0, 0, DateTimeKind::Utc);
  const DateTime local = utc.ToLocalTime();
  EXPECT_EQ(local.Kind(), DateTimeKind::Local);
  EXPECT_EQ(local.ToUniversalTime().Ticks(), utc.Ticks());
  EXPECT_EQ(local.Ticks() - utc.Ticks(), local.UtcOffsetTicks());
  EXPECT_EQ(utc.UtcOffsetTicks(), 0);
  EXPECT_EQ(utc.ToUniversalTime().Ticks(), utc.Ticks());
  // The two clocks are read one after the other, so the results may differ slightly. A minute of
  // slack still catches a wrong zone offset.
  const int64_t skew = DateTime::Now().ToUniversalTime().Ticks() - DateTime::UtcNow().Ticks();
  EXPECT_LT(std::llabs(skew), 60 * DateTime::kTicksPerSecond);
}

TEST(DateTime, Patterns) {
  const DateTime t = At(2026, 1, 2, 15, 4, 5, 678);
  // One letter alone selects a standard pattern, so "d" is the short date while "%d" is the bare
  // day number. Midnight prints as 12 under "hh". "F" digits drop trailing zeros, and when nothing
  // is left the point goes too: "ss.FFF" gives "00" at a whole second.
  const struct {
    DateTime value;
    const char* pattern;
    const char* expected;
  } cases[] = {
      {t, "yyyy/MM/dd HH:mm:ss", "2026/01/02 15:04:05"},
      {t, "HH:mm:ss", "15:04:05"},
      {t, "hh:mm:ss", "03:04:05"},
      {At(2026, 1, 2), "hh:mm:ss tt", "12:00:00 AM"},
      {t, "T", "15:04:05"},
      {t, "t", "15:04"},
      {t, "", "01/02/2026 15:04:05"},
      {t, "d", "01/02/2026"},
      {t, "D", "Friday, 02 January 2026"},
      {t, "s", "2026-01-02T15:04:05"},
      {t, "o", "2026-01-02T15:04:05.6780000"},
      {t.WithKind(DateTimeKind::Utc), "u", "2026-01-02 15:04:05Z"},
      {t.WithKind(DateTimeKind::Utc), "R", "Fri, 02 Jan 2026 15:04:05 GMT"},
      {t, "M/d/yy h:m:s t", "1/2/26 3:4:5 P"},
      {t, "%d", "2"},
      {t, "ss.fff", "05.678"},
      {t, "ss.FFFF", "05.678"},
      {At(2026, 1, 2), "ss.FFF", "00"},
      {t, "dddd ddd MMMM MMM", "Friday Fri January Jan"},
      {t, "'at' HH\\h", "at 15h"},
      {t.WithKind(DateTimeKind::Utc), "HH:mmK zzz", "15:04Z +00:00"},
      {At(5, 3, 4), "yyyy y yy", "0005 5 05"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text::FormatDateTime(c.value, c.pattern), c.expected) << c.pattern;
  // These are an unknown standard letter, too many fraction digits, an escape with nothing after
  // it, an unclosed quote and a lone percent sign.
  for (const char* bad : {"Q", "ffffffff", "HH\\", "'open", "%"})
    EXPECT_FALSE(text::FormatDateTime(t, bad)) << bad;
}

}  // namespace
}  // namespace vorta
