/*
 * Pins down the edge results of the shared flag, text, number, encoding and colour helpers, mostly
 * with literal inputs and expected values. Each test stands alone and keeps no state between
 * cases. The flag tests cover two schemes: numbered flags counted from one, and masks applied to a
 * whole word. The text tests depend on the string literals being UTF-8, which is why non-ASCII
 * characters are written as byte escapes.
 */
#include "app/utils/common_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/utils/flag_util.h"

namespace {

using Kestrune::Utilities::FlagUtil;

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

TEST(CommonUtilsFlags, ByteFlagsAreNumberedFromOne) {
  struct Case {
    int index;
    bool expected;
  };
  // 0x05 is binary 101, so flags 1 and 3 are set. Indexes 0, 9 and -1 lie outside 1 to 8 and must
  // read as false, not shift by a bad amount.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, true}, Case{8, false},
                       Case{9, false}, Case{-1, false}}) {
    EXPECT_EQ(CommonUtils::GetFlag(uint8_t{0x05}, c.index), c.expected) << c.index;
  }
  EXPECT_TRUE(CommonUtils::GetFlag(uint8_t{0x80}, 8));
  EXPECT_EQ(CommonUtils::SetFlag(uint8_t{0}, 8, true), 0x80);
  EXPECT_EQ(CommonUtils::SetFlag(uint8_t{0xFF}, 1, false), 0xFE);
  // Setting or clearing an index outside 1 to 8 hands the byte back unchanged.
  EXPECT_EQ(CommonUtils::SetFlag(uint8_t{0x05}, 9, true), 0x05);
  EXPECT_EQ(CommonUtils::SetFlag(uint8_t{0x05}, 0, false), 0x05);
}

TEST(CommonUtilsFlags, ArrayFlagsSpanEveryByte) {
  auto bytes = Bytes({0, 0});
  // Flag 9 is the lowest bit of the second byte. The result must point at the caller's own
  // storage, which shows that the update is made in place.
  auto same = CommonUtils::SetFlag(bytes, 9, true);
  EXPECT_EQ(same.data(), bytes.data());
  EXPECT_EQ(bytes, Bytes({0x00, 0x01}));
  CommonUtils::SetFlag(bytes, 17, true);  // past 8 × length
  CommonUtils::SetFlag(bytes, 0, true);
  EXPECT_EQ(bytes, Bytes({0x00, 0x01}));
  // Flag 16 is the last valid one for two bytes: bit 7 of the second byte, so 0x01 becomes 0x81.
  CommonUtils::SetFlag(bytes, 16, true);
  EXPECT_EQ(bytes, Bytes({0x00, 0x81}));
  CommonUtils::SetFlag(bytes, 9, false);
  EXPECT_EQ(bytes, Bytes({0x00, 0x80}));

  EXPECT_TRUE(CommonUtils::GetFlag(std::span<const uint8_t>(bytes), 16));
  EXPECT_FALSE(CommonUtils::GetFlag(std::span<const uint8_t>(bytes), 17));
  EXPECT_FALSE(CommonUtils::GetFlag(std::span<const uint8_t>(), 1));
  // The largest int must fail the range check, without overflow bringing it back to a valid byte.
  EXPECT_FALSE(
      CommonUtils::GetFlag(std::span<const uint8_t>(bytes), std::numeric_limits<int>::max()));
}

TEST(FlagUtilTest, BitsInEachWidth) {
  EXPECT_TRUE(FlagUtil::GetBit(int32_t{0x0C}, 0x04));
  EXPECT_FALSE(FlagUtil::GetBit(int32_t{0x0C}, 0x03));
  // -1 has all bits set, so clearing the sign bit alone leaves 0x7FFFFFFF, the largest int32.
  EXPECT_EQ(FlagUtil::SetBit(int32_t{-1}, std::numeric_limits<int32_t>::min(), false),
            std::numeric_limits<int32_t>::max());
  // Narrow operands are promoted to int for the bit operations, so these rows check that the
  // result is brought back to the operand's width.
  EXPECT_EQ(FlagUtil::SetBit(uint16_t{0x00FF}, 0x8000, true), 0x80FF);
  EXPECT_EQ(FlagUtil::SetBit(uint16_t{0xFFFF}, 0x0001, false), 0xFFFE);
  EXPECT_EQ(FlagUtil::SetBit(uint8_t{0xF0}, 0x80, false), 0x70);
  EXPECT_TRUE(FlagUtil::GetBit(uint8_t{0x80}, 0x80));
}

TEST(CommonUtilsText, MoneyStringsGroupByThree) {
  EXPECT_EQ(CommonUtils::ToMoneyString(int32_t{0}), "0");
  // Negative amounts are shown as "0", with no minus sign.
  EXPECT_EQ(CommonUtils::ToMoneyString(int32_t{-5}), "0");
  EXPECT_EQ(CommonUtils::ToMoneyString(int64_t{-1}), "0");
  EXPECT_EQ(CommonUtils::ToMoneyString(int32_t{7}), "7");
  EXPECT_EQ(CommonUtils::ToMoneyString(int32_t{1000}), "1,000");
  EXPECT_EQ(CommonUtils::ToMoneyString(int32_t{1234567}), "1,234,567");
  // The extremes of both 64-bit types check that no digit is lost; the unsigned maximum does not
  // fit in int64.
  EXPECT_EQ(CommonUtils::ToMoneyString(std::numeric_limits<int64_t>::max()),
            "9,223,372,036,854,775,807");
  EXPECT_EQ(CommonUtils::ToMoneyString(std::numeric_limits<uint64_t>::max()),
            "18,446,744,073,709,551,615");
  EXPECT_EQ(CommonUtils::ToMoneyString(uint32_t{0}), "0");
  EXPECT_EQ(CommonUtils::ToMoneyString(uint16_t{65535}), "65,535");
}

TEST(CommonUtilsText, PadLeftZeroNeverCuts) {
  EXPECT_EQ(CommonUtils::PadLeftZero(7, 3), "007");
  EXPECT_EQ(CommonUtils::PadLeftZero(500, 2), "500");
  EXPECT_EQ(CommonUtils::PadLeftZero(0, 0), "0");
  // The sign counts towards the width and the zeros go in front of it: "-5" has two characters, so
  // width 3 adds one zero.
  EXPECT_EQ(CommonUtils::PadLeftZero(-5, 3), "0-5");
}

TEST(CommonUtilsText, Md5IsUpperCaseHexOfUtf8) {
  EXPECT_EQ(CommonUtils::MD5(std::string_view("")), "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(CommonUtils::MD5(std::string_view("abc")), "900150983CD24FB0D6963F7D28E17F72");
  // The byte overload must give the same digest as the text overload for the same three bytes.
  EXPECT_EQ(CommonUtils::MD5(std::span<const uint8_t>(Bytes({'a', 'b', 'c'}))),
            "900150983CD24FB0D6963F7D28E17F72");
}

TEST(CommonUtilsText, CharacterCountsAreUtf16Units) {
  EXPECT_EQ(CommonUtils::Get8Char("abcdefghij"), "abcdefgh");
  // The accented letter takes two UTF-8 bytes but one UTF-16 unit, so these nine bytes are exactly
  // eight characters and come back whole. The literal is split because the "d" after it would
  // otherwise be read as part of the hex escape.
  EXPECT_EQ(CommonUtils::Get8Char("ab\xC3\xA9"
                                  "defgh"),
            "ab\xC3\xA9"
            "defgh");
  // Fewer than eight characters raises, whereas the next helper returns the whole text when asked
  // for more than there is.
  EXPECT_THROW(CommonUtils::Get8Char("abcdefg"), std::out_of_range);
  EXPECT_THROW(CommonUtils::Get8Char(""), std::out_of_range);

  EXPECT_EQ(CommonUtils::GetLengthCharFromEnd("abc", 5), "abc");
  EXPECT_EQ(CommonUtils::GetLengthCharFromEnd("abcdef", 2), "ef");
  EXPECT_EQ(CommonUtils::GetLengthCharFromEnd("abc", 3), "abc");
  EXPECT_EQ(CommonUtils::GetLengthCharFromEnd("abc", 0), "");
  EXPECT_EQ(CommonUtils::GetLengthCharFromEnd("x\xC3\xA9", 1), "\xC3\xA9");
  EXPECT_THROW(CommonUtils::GetLengthCharFromEnd("abc", -1), std::out_of_range);
}

TEST(CommonUtilsText, ToIntParsesOrGivesZero) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Surrounding white space and one sign are accepted. Inner spaces, trailing letters and values
  // one past either int32 limit all give 0, so a 0 result alone does not prove that the text was a
  // number.
  for (const Case c :
       {Case{"42", 42}, Case{" 42 ", 42}, Case{"\t-17\n", -17}, Case{"+8", 8}, Case{"12a", 0},
        Case{"", 0}, Case{"-", 0}, Case{"4 2", 0}, Case{"0x10", 0}, Case{"2147483647", 2147483647},
        Case{"-2147483648", INT32_MIN}, Case{"2147483648", 0}, Case{"-2147483649", 0},
        Case{"99999999999999999999", 0}}) {
    EXPECT_EQ(CommonUtils::ToInt(c.text), c.expected) << '"' << c.text << '"';
  }
  // IsNumber accepts the empty text but rejects signs and spaces, so it does not predict what
  // ToInt can parse.
  EXPECT_TRUE(CommonUtils::IsNumber(""));
  EXPECT_TRUE(CommonUtils::IsNumber("0123"));
  EXPECT_FALSE(CommonUtils::IsNumber("-1"));
  EXPECT_FALSE(CommonUtils::IsNumber("1 "));
}

TEST(CommonUtilsText, EncodingsRoundTrip) {
  const auto utf16 = CommonUtils::ToBytes("A\xC3\xA9\xF0\x9F\x98\x80");  // A, é, U+1F600
  // Units are little-endian. U+1F600 needs the surrogate pair D83D DE00, hence the bytes 3D D8 00
  // DE.
  EXPECT_EQ(utf16, Bytes({0x41, 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(CommonUtils::ToUnicodeString(utf16), "A\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(CommonUtils::ToText(utf16), CommonUtils::ToUnicodeString(utf16));
  EXPECT_EQ(CommonUtils::ToUTF8Bytes("A\xC3\xA9"), Bytes({0x41, 0xC3, 0xA9}));
  EXPECT_EQ(CommonUtils::ToDefaultText(Bytes({0x41, 0xC3, 0xA9})), "A\xC3\xA9");
  // 0xFF cannot occur in UTF-8, so it decodes to the replacement character U+FFFD, which is EF BF
  // BD.
  EXPECT_EQ(CommonUtils::ToDefaultText(Bytes({0x41, 0xFF})), "A\xEF\xBF\xBD");
}

TEST(CommonUtilsText, HexColoursClampEachChannel) {
  struct Case {
    vorta::Color colour;
    const char* expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Channels are clamped to 0..1, scaled by 255 and truncated: 0.5 gives 127.5, so 7f, and 0.999
  // gives 254.7, so fe. NaN becomes 00, and alpha never shows in the text.
  for (const Case& c : {Case{{1, 0, 0, 1}, "ff0000"}, Case{{0, 0.5f, 1, 0}, "007fff"},
                        Case{{2, -1, 0.999f, 1}, "ff00fe"}, Case{{-1e30f, 1e30f, nan, 1}, "00ff00"},
                        Case{{1.0f / 255, 0, 0, 1}, "010000"}}) {
    EXPECT_EQ(CommonUtils::ToHex(c.colour), c.expected);
  }
  EXPECT_EQ(CommonUtils::WithColor("hit", vorta::Color(1, 0, 0)), "[ff0000]hit[-]");
  // Braces pass through untouched, so the text is not treated as a format pattern.
  EXPECT_EQ(CommonUtils::WithColor("{0}", vorta::Color(0, 0, 0)), "[000000]{0}[-]");
}

}  // namespace
