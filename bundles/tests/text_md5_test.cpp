#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "engine/types/errors.h"

namespace {

using AssetSystem::Settings;
using bundles_test::HubTest;
using Format = Settings::MD5TextFormat;

// md5("abc"), as `printf abc | openssl md5` and `| openssl md5 -binary | base64` give it.
constexpr const char* kAbcHex = "900150983cd24fb0d6963f7d28e17f72";
constexpr const char* kAbcBase64 = "kAFQmDzST7DWlj99KOF/cg==";

TEST_F(HubTest, MD5OfTextInOnePieceAndInChunks) {
  EXPECT_EQ(Settings::GetMD5FromString("abc", Format::HexString), kAbcHex);
  EXPECT_EQ(Settings::GetMD5FromString("abc", Format::Base64), kAbcBase64);
  for (const Format format : {Format::HexString, Format::Base64}) {
    EXPECT_EQ(Settings::GetMD5FromStringAsync(false, "ab", 2, format), std::nullopt);
    EXPECT_EQ(Settings::GetMD5FromStringAsync(true, "c", 1, format),
              Settings::GetMD5FromString("abc", format));
  }
  // Only the first dataLen characters of a chunk count; the final chunk starts a new digest.
  EXPECT_EQ(Settings::GetMD5FromStringAsync(false, "abXYZ", 2, Format::HexString), std::nullopt);
  EXPECT_EQ(Settings::GetMD5FromStringAsync(true, "c", 1, Format::HexString), kAbcHex);
  EXPECT_EQ(Settings::GetMD5FromStringAsync(true, "", 0, Format::Base64),
            Settings::GetMD5FromString("", Format::Base64));
  EXPECT_EQ(Settings::GetMD5FromString("", Format::HexString), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST_F(HubTest, MD5ChunksCountUtf16Characters) {
  // "é" is one character of two bytes, the emoji two characters (a surrogate pair) of four.
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";
  EXPECT_EQ(Settings::GetMD5FromStringAsync(false, text, 4, Format::HexString), std::nullopt);
  EXPECT_EQ(Settings::GetMD5FromStringAsync(true, "z", 1, Format::HexString),
            Settings::GetMD5FromString(text, Format::HexString));
  // A pair cut in two leaves its first half, which encodes as U+FFFD.
  EXPECT_EQ(Settings::GetMD5FromStringAsync(true, text, 3, Format::HexString),
            Settings::GetMD5FromString("a\xC3\xA9\xEF\xBF\xBD", Format::HexString));
  // Bytes that are not UTF-8 count as U+FFFD in both forms.
  EXPECT_EQ(Settings::GetMD5FromStringAsync(true, "a\xFF", 2, Format::HexString),
            Settings::GetMD5FromString("a\xFF", Format::HexString));
  EXPECT_EQ(Settings::GetMD5FromString("a\xFF", Format::HexString),
            Settings::GetMD5FromString("a\xEF\xBF\xBD", Format::HexString));

  EXPECT_THROW(Settings::GetMD5FromStringAsync(false, "ab", 3, Format::HexString),
               vorta::ArgumentError);
  EXPECT_THROW(Settings::GetMD5FromStringAsync(false, "ab", -1, Format::HexString),
               vorta::ArgumentError);
  EXPECT_EQ(Settings::GetMD5FromStringAsync(true, "abc", 3, Format::HexString), kAbcHex);
}

TEST_F(HubTest, MD5BufferGrowsByDoublingAndNeverShrinks) {
  const size_t start = Settings::MD5BufferLength();
  EXPECT_GE(start, 4096u);
  const std::string big(start / 3 + 1, 'x');  // needs one byte more than the buffer holds
  Settings::GetMD5FromStringAsync(false, big, static_cast<int32_t>(big.size()), Format::Base64);
  EXPECT_EQ(Settings::MD5BufferLength(), start * 2);
  const std::string huge(start * 2, 'y');  // 3 x its length: 6 x start, so 8 x start
  Settings::GetMD5FromStringAsync(false, huge, static_cast<int32_t>(huge.size()), Format::Base64);
  EXPECT_EQ(Settings::MD5BufferLength(), start * 8);
  Settings::GetMD5FromStringAsync(true, "z", 1, Format::Base64);
  EXPECT_EQ(Settings::MD5BufferLength(), start * 8);
  // What grew it still digests as one text.
  const std::string all = big + huge + "z";
  Settings::GetMD5FromStringAsync(false, big, static_cast<int32_t>(big.size()), Format::Base64);
  Settings::GetMD5FromStringAsync(false, huge, static_cast<int32_t>(huge.size()), Format::Base64);
  EXPECT_EQ(Settings::GetMD5FromStringAsync(true, "z", 1, Format::Base64),
            Settings::GetMD5FromString(all, Format::Base64));
}

TEST_F(HubTest, SecondChunkedDigestIsRefusedWhileOneIsInProgress) {
  int list_check = 0;
  int clean_up = 0;
  EXPECT_EQ(Settings::GetMD5FromStringAsync(false, "ab", 2, Format::HexString, &list_check),
            std::nullopt);
  EXPECT_EQ(Settings::GetMD5FromStringAsync(true, "zz", 2, Format::HexString, &clean_up),
            std::nullopt);
  EXPECT_EQ(Settings::GetMD5FromStringAsync(false, "q", 1, Format::HexString), std::nullopt);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "another chunked digest is in progress"), 2u);
  // The digest in progress never saw the refused chunks.
  EXPECT_EQ(Settings::GetMD5FromStringAsync(true, "c", 1, Format::HexString, &list_check), kAbcHex);
  // Once it is finished, another owner may start.
  EXPECT_EQ(Settings::GetMD5FromStringAsync(true, "abc", 3, Format::HexString, &clean_up), kAbcHex);
}

}  // namespace
