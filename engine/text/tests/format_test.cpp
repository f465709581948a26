/*
 * Pins the exact output of the composite formatter and of the single-value formats beneath it.
 * Tables of pattern, arguments and expected text go through two helpers, one for whole patterns
 * with placeholders and one for a bare value with its format. Later tests cover what surrounds the
 * numbers: alignment, escaped braces, text and date arguments. The last test fixes the failure
 * contract, in which the strict call returns an empty optional and the lenient ones hand back the
 * pattern untouched.
 */
#include "engine/text/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace vorta::text {
namespace {

struct Case {
  const char* pattern;
  std::vector<FormatArg> args;
  const char* expected;
};

// Holds one value and the format alone, without braces or an argument index.
struct ValueCase {
  FormatArg value;
  const char* format;
  const char* expected;
};

void ExpectValues(std::initializer_list<ValueCase> cases) {
  for (const ValueCase& c : cases)
    EXPECT_EQ(FormatValue(c.value, c.format), c.expected) << c.format;
}

// The ASSERT leaves only this helper, so the first refused pattern skips the remaining rows of its
// table while the calling test carries on.
void ExpectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    const std::optional<std::string> got = TryFormat(c.pattern, c.args);
    ASSERT_TRUE(got.has_value()) << "pattern " << c.pattern;
    EXPECT_EQ(*got, c.expected) << "pattern " << c.pattern;
  }
}

// The patterns that the client's own texts quote, with values of the kinds they are given.
TEST(Format, QuotedPatternsOfTheClient) {
  // A null argument prints as nothing, which leaves two spaces after "ab" in the MD5 row. Percent
  // formats multiply by 100 before rounding: 0.123456 becomes 12.3456 and prints as "12.35 %".
  // Zeros in a custom format set a minimum width, not a maximum, so "00" turns 3 into "03" but
  // leaves 123 whole.
  ExpectCases({
      {"unknown api code: {0:D}", {4010}, "unknown api code: 4010"},
      {"遊戲載入中... {0:P}", {0.5f}, "遊戲載入中... 50.00 %"},
      {"游戏载入中... {0:P}", {0.123456}, "游戏载入中... 12.35 %"},
      {"{0:P}", {1.0}, "100.00 %"},
      {"[{0:s}] {1:s}", {"12:34:56", "[Log] a\nb"}, "[12:34:56] [Log] a\nb"},
      {"[{0}] {1}", {"Warning", "msg"}, "[Warning] msg"},
      {"下載花費時間:{0:0.00}", {12.345}, "下載花費時間:12.35"},
      {"下載花費時間:{0:0.00}", {0.004}, "下載花費時間:0.00"},
      {"{0:F1}", {12.345}, "12.3"},
      {"{0:F1}", {0.05}, "0.1"},
      {"{0:F1}", {1536.0 / 1048576}, "0.0"},
      {"[{0}]{1}[-]", {"ff0000", "text"}, "[ff0000]text[-]"},
      {"[Error] GImpl.FromJsonFile Info: File not found Path:{0}",
       {"a/b.json"},
       "[Error] GImpl.FromJsonFile Info: File not found Path:a/b.json"},
      {"MD5: {0} {1} FileLen: {2} {3}",
       {"ab", nullptr, int64_t{10}, int64_t{-1}},
       "MD5: ab  FileLen: 10 -1"},
      {"{0}_{1}{2}_{3}_{4}", {"G", "TW", "R", 3, 17}, "G_TWR_3_17"},
      {"Ping:{0} Time:{1}", {"10.0.0.1", 35}, "Ping:10.0.0.1 Time:35"},
      {"( {0:000.000}, {1:000.000}, {2:000.000} )",
       {1.5f, -2.25f, 123.4567f},
       "( 001.500, -002.250, 123.457 )"},
      {"高度 : {0:000.000} 距離 : {1:000.000} \r\n俯角 : {2:000.000}",
       {12.0f, 1234.5f, 0.0f},
       "高度 : 012.000 距離 : 1234.500 \r\n俯角 : 000.000"},
      {"{0} Result Score: {1:#,##0.00}",
       {"RunCPUPerformaceTest", 12345.678},
       "RunCPUPerformaceTest Result Score: 12,345.68"},
      {"{0} Result Score: {1:#,##0.00}",
       {"RunRendererPerformaceTest", 0.5f},
       "RunRendererPerformaceTest Result Score: 0.50"},
      {"{0}_{1:00}", {"Cube", 3}, "Cube_03"},
      {"{0}_{1:00}", {"Cube", 123}, "Cube_123"},
      {"Sr_{0:00000}", {42}, "Sr_00042"},
      {"SkillTime:{0}", {"1.50"}, "SkillTime:1.50"},
      {"{0} {1}", {"1.50", "Mb"}, "1.50 Mb"},
      {"Name:{0} File:{1} Catalog:{2} Tag:{3} DepCount:{4}",
       {"ui", "ui.ab", uint16_t{3}, "Always", 0},
       "Name:ui File:ui.ab Catalog:3 Tag:Always DepCount:0"},
  });
}

// Single-value formats that the client applies outside composite patterns.
TEST(Format, ValueFormatsOfTheClient) {
  // A "#" shows a digit only when there is one, so zero under "#,#" is empty text. In "0.0#" the
  // first decimal is required and the second optional: 0.5 stays "0.5", while 0.125 rounds to
  // "0.13". Rounding can carry into the integer part, as 1023.999 does in becoming "1024.00".
  ExpectValues({
      {int64_t{1000000}, "#,#", "1,000,000"},
      {999u, "#,#", "999"},
      {1234.5, "#,#", "1,235"},
      {0, "#,#", ""},  // which is why money texts special-case zero
      {1234567 * 0.000001, "0.000", "1.235"},
      {1.0f, "0.0#", "1.0"},
      {0.5, "0.0#", "0.5"},
      {0.05, "0.0#", "0.05"},
      {0.125, "0.0#", "0.13"},
      {0.1, "0.0##", "0.1"},
      {1.23456f, "0.0##", "1.235"},
      {0.333f, "F2", "0.33"},
      {2.5f, "0.000", "2.500"},
      {1536.0 / 1024, "0.00", "1.50"},
      {1023.999, "0.00", "1024.00"},
  });
}

TEST(Format, GeneralFormShowsSevenOrFifteenDigits) {
  // A float shows at most 7 significant digits and a double 15. Scientific form starts once the
  // integer part needs more digits than that, so 123456789012345.0 prints plainly and 1e15, with
  // 16 digits, does not. On the small side 0.0001 is still plain and 1e-5 is not. 16777217 has no
  // float representation and is stored as 16777216, hence "1.677722E+07".
  const struct {
    FormatArg value;
    const char* expected;
  } cases[] = {
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {1.0f / 3, "0.3333333"},
      {0.1f, "0.1"},
      {16777217.0f, "1.677722E+07"},
      {123456789012345678.0, "1.23456789012346E+17"},
      {1e15, "1E+15"},
      {123456789012345.0, "123456789012345"},
      {1e-5, "1E-05"},
      {0.0001, "0.0001"},
      {-0.0, "0"},
      {-2.5, "-2.5"},
      {std::nan(""), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<float>::infinity(), "-Infinity"},
      {true, "True"},
      {false, "False"},
      {nullptr, ""},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
      {'x', "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToText(c.value), c.expected);
}

TEST(Format, StandardNumericFormats) {
  // The precision of "D" counts digits without the sign, so -42 under "D5" has six characters.
  // Hexadecimal of a negative number follows the width of its type: -1 gives two digits as int8_t,
  // eight as int and sixteen as int64_t. "E" pads the exponent to three digits, "G" to two. "R"
  // prints enough digits to read the same value back, which is why 0.1 + 0.2 shows its error there
  // but not in the general form.
  ExpectValues({
      {42, "D5", "00042"},
      {-42, "D", "-42"},
      {-42, "D5", "-00042"},
      {-1, "X", "FFFFFFFF"},
      {int8_t{-1}, "X", "FF"},
      {int16_t{-2}, "x", "fffe"},
      {int64_t{-1}, "X", "FFFFFFFFFFFFFFFF"},
      {255u, "x4", "00ff"},
      {2.675, "F2", "2.68"},  // 15 digits first, then half away from zero
      {-0.001, "F2", "0.00"},
      {7, "F", "7.00"},
      {1234567.891, "N", "1,234,567.89"},
      {-1234.5, "N1", "-1,234.5"},
      {0.5, "N0", "1"},
      {12.5, "P0", "1,250 %"},
      {-0.1234, "P1", "-12.3 %"},
      {1234.5, "C",
       "\xC2\xA4"
       "1,234.50"},
      {-5, "C",
       "(\xC2\xA4"
       "5.00)"},
      {1234.5678, "E", "1.234568E+003"},
      {1234.5678, "e2", "1.23e+003"},
      {0.0, "E", "0.000000E+000"},
      {12345, "G3", "1.23E+04"},
      {0.000012345, "G", "1.2345E-05"},
      {0.1 + 0.2, "R", "0.30000000000000004"},
      {0.1, "R", "0.1"},
      {0.1f, "R", "0.1"},
      {1e16, "R", "1E+16"},
      {12, "R", "12"},
  });
}

TEST(Format, CustomNumericFormats) {
  // Sections separated by semicolons serve positive, negative and zero values. The negative
  // section supplies its own sign, so -7 under "00;minus 00" has no hyphen. Each comma after the
  // last digit place divides by 1000: 1234567 under "#,##0," becomes 1234.567 and prints as
  // "1,235". The per mille sign multiplies by 1000, turning 0.25 into 250.0. With an exponent, the
  // zeros before the point set how many integer digits stay, so "00.00E+00" shows 12345 as 12.35
  // times ten to the third.
  ExpectValues({
      {-1234.5, "#,##0.00;(#,##0.00);zero", "(1,234.50)"},
      {0, "#,##0.00;(#,##0.00);zero", "zero"},
      {-0.001, "0.00;(0.00);zero", "zero"},  // rounds to zero: the zero section
      {1, "#,##0.00;(#,##0.00)", "1.00"},
      {0.1234, "0.00%", "12.34%"},
      {1234567, "#,##0,", "1,235"},
      {1234567890, "#,,", "1235"},
      {12345, "0.###E+0", "1.235E+4"},
      {12345, "00.00E+00", "12.35E+03"},
      {0.00012, "0.0e0", "1.2e-4"},
      {5, "'#'0", "#5"},
      {5, "\\#0", "#5"},
      {5, "0 \"pcs\"", "5 pcs"},
      {-0.001, "0.00", "0.00"},
      {-1.234, "0.00", "-1.23"},
      {0.5, "0", "1"},
      {-0.5, "0", "-1"},
      {1234.5, "0", "1235"},
      {0, "#", ""},
      {12345678, "###", "12345678"},
      {123, "0000", "0123"},
      {9.995, "0.00", "10.00"},
      {0.25, "0.0\xE2\x80\xB0", "250.0\xE2\x80\xB0"},
      {-7, "00;minus 00", "minus 07"},
  });
}

TEST(Format, TextAndDateArguments) {
  // The parts are single digits, so missing zero padding would show.
  const FormatArg date = *DateTime::FromParts(2026, 1, 2, 3, 4, 5);
  ExpectCases({
      {"{0:D5}", {"abc"}, "abc"},  // a format for text is ignored
      {"{0:0.00}", {std::string("x")}, "x"},
      {"{0}", {date}, "01/02/2026 03:04:05"},
      {"{0:yyyy/MM/dd HH:mm:ss}", {date}, "2026/01/02 03:04:05"},
      {"[{0:s}]", {date}, "[2026-01-02T03:04:05]"},
  });
}

TEST(Format, AlignmentAndBraces) {
  // Width counts UTF-16 code units: the two Chinese characters take 2 of 4, leaving two spaces. A
  // negative width aligns left, and text longer than the width is never cut.
  ExpectCases({
      {"[{0,5}]", {42}, "[   42]"},
      {"[{0,-5}]", {42}, "[42   ]"},
      {"[{0, 6 :F1}]", {3.14159}, "[   3.1]"},
      {"[{0,4}]", {"漢字"}, "[  漢字]"},
      {"[{0,3}]", {"\xF0\x9F\x98\x80"}, "[ \xF0\x9F\x98\x80]"},  // two code units
      {"[{0,1}]", {"long"}, "[long]"},
      {"{{{0}}}", {7}, "{7}"},
      {"{{0}}", {}, "{0}"},
      {"{0 }", {"x"}, "x"},
      {"{1}{0}{1}", {"a", "b"}, "bab"},
      {"{0:#,#}}}", {1000}, "1,000}"},
      {"", {}, ""},
  });
}

TEST(Format, InvalidPatternsAreReportedAndPrintedUnformatted) {
  const char* invalid[] = {"{0",      "{0}}", "{}",    "{a}",   "{1}",  "stray } brace",
                           "{ 0}",    "{0,}", "{0,-}", "{0:{}", "{0:D", "open { brace",
                           "{0:D}x{", "{01"};
  // With a single argument, index 1 in "{1}" is already out of range.
  const FormatArg one[] = {FormatArg(1)};
  for (const char* p : invalid) {
    EXPECT_FALSE(TryFormat(p, one).has_value()) << p;
    EXPECT_EQ(FormatOrRaw(p, one), p);
  }
  // A format that the argument's type refuses.
  for (const char* p : {"{0:D}", "{0:X}", "{0:Q}"}) {
    // A double refuses the integer-only "D" and "X", and "Q" is no format at all, as the integer
    // check below confirms.
    const FormatArg arg[] = {FormatArg(1.5)};
    EXPECT_FALSE(TryFormat(p, arg).has_value()) << p;
  }
  EXPECT_FALSE(TryFormat("{0:Q}", one).has_value());
  // One bad placeholder leaves the whole pattern raw: {0} is not filled in although its argument
  // exists.
  EXPECT_EQ(Format("{1} of {0}", 5), "{1} of {0}");
  EXPECT_EQ(Format("{0} of {1}", 5, "x"), "5 of x");
}

}  // namespace
}  // namespace vorta::text
