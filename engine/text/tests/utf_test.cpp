/*
 * Checks UTF-8 decoding, UTF-16 counting and slicing, and byte-order marks, with malformed input
 * beside valid text. A four-byte emoji recurs because it takes two UTF-16 code units, which
 * exposes code that confuses bytes, characters and units. Expected replacement characters are
 * counted exactly, so a decoder that skips too much or too little fails.
 */
#include "engine/text/utf.h"

#include <gtest/gtest.h>

namespace vorta::text {
namespace {

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf, CodeUnitCounts) {
  // The invalid byte counts as 1, the length of the U+FFFD that replaces it.
  const struct {
    std::string text;
    std::size_t units;
  } cases[] = {
      {"", 0},     {"abc", 3}, {"\xC3\xA9", 1}, {"漢字", 2}, {kEmoji, 2}, {"a" + kEmoji + "b", 4},
      {"\xFF", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf16Length(c.text), c.units) << c.text;
}

TEST(Utf, SubstringsInCodeUnits) {
  const std::string text = "a" + kEmoji + "b漢";
  // In code units the text is a at 0, the emoji at 1 and 2, b at 3 and the Chinese character at 4,
  // five in total.
  EXPECT_EQ(Utf16Substring(text, 1, 2), kEmoji);
  EXPECT_EQ(Utf16Substring(text, 3), "b漢");
  // A start equal to the length is valid and gives empty text; one further fails.
  EXPECT_EQ(Utf16Substring(text, 5), "");
  EXPECT_EQ(Utf16Substring(text, 0, 5), text);
  EXPECT_EQ(Utf16Substring(text, 1, 1), kFffd);  // half a pair
  EXPECT_FALSE(Utf16Substring(text, 6));
  EXPECT_FALSE(Utf16Substring(text, 4, 2));
  // Here start + length would wrap around to 1, so a plain sum check would accept it.
  EXPECT_FALSE(Utf16Substring(text, 2, std::string::npos));
}

TEST(Utf, InvalidBytesBecomeReplacementCharacters) {
  // Some literals are split because a hex escape takes every hex digit that follows: "\x82A" would
  // be one escape.
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"plain \xC3\xA9", "plain \xC3\xA9"},
      {"\xC3", kFffd},
      {"\xE2\x82", kFffd},  // one truncated sequence, one replacement
      {"\xE2\x82"
       "A",
       kFffd + "A"},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // encoded surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {"\xC0\xAF", kFffd + kFffd},                          // overlong
      {"a\x80"
       "b",
       "a" + kFffd + "b"},
      {kFffd, kFffd},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SanitizeUtf8(c.bytes), c.text);
    // Input is valid exactly when sanitizing leaves it unchanged, which includes a U+FFFD that was
    // really encoded.
    EXPECT_EQ(IsValidUtf8(c.bytes), c.bytes == c.text);
  }
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800"), "a" + kFffd);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("x" + kEmoji)), "x" + kEmoji);
}

TEST(Utf, ByteOrderMarks) {
  using std::string_literals::operator""s;
  // The s suffix keeps embedded zero bytes, where a plain literal would end at the first one.
  const struct {
    std::string bytes;
    TextEncoding encoding;
    std::size_t length;
  } marks[] = {
      {"\xEF\xBB\xBF"
       "A",
       TextEncoding::Utf8, 3},
      {"\xFF\xFE"
       "A\0"s,
       TextEncoding::Utf16LE, 2},
      {"\xFE\xFF\0A"s, TextEncoding::Utf16BE, 2},
      {"\xFF\xFE\0\0A\0\0\0"s, TextEncoding::Utf32LE, 4},
      {"\0\0\xFE\xFF\0\0\0A"s, TextEncoding::Utf32BE, 4},
      {"A", TextEncoding::Utf8, 0},
      {"\xEF\xBB", TextEncoding::Utf8, 0},
  };
  for (const auto& m : marks) {
    const BomInfo bom = DetectBom(m.bytes);
    EXPECT_EQ(bom.encoding, m.encoding);
    EXPECT_EQ(bom.length, m.length);
    // Rows without a mark are skipped, since the cut-off mark would not decode to "A".
    if (m.length > 0) {
      EXPECT_EQ(DecodeTextWithBom(m.bytes), "A");
    }
  }
  EXPECT_EQ(DecodeTextWithBom("\xFF\xFE"
                              "A"),
            kFffd);  // odd UTF-16 tail
  EXPECT_EQ(DecodeTextWithBom("\xFE\xFF\xD8\x3D\xDE\x00"s), kEmoji);
  EXPECT_EQ(EncodeUtf16LE("A" + kEmoji), "A\0\x3D\xD8\x00\xDE"s);
  EXPECT_EQ(DecodeText(EncodeUtf16LE("漢" + kEmoji), TextEncoding::Utf16LE), "漢" + kEmoji);
}

}  // namespace
}  // namespace vorta::text
