/*
 * Checks the fixed 64-byte block that holds a version text: a length prefix, the text and zero
 * filler, enciphered with DES in CBC mode. Plain and Stored use the cipher directly with the
 * test's key, one to look inside a block that VersionBlock made, the other to build blocks it
 * would not write itself. Writing a text that does not fit throws, while reading a bad block gives
 * no value.
 */
#include "bundles/version_block.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/crypto/cipher.h"
#include "bundles/settings.h"
#include "engine/types/errors.h"

namespace {

using artifact::bundles::VersionBlock;
using artifact::crypto::BlockCipher;
using artifact::crypto::Padding;

// DES takes an 8-byte key and an 8-byte start vector. The block is a multiple of 8 as well, so it
// needs no padding.
const std::vector<uint8_t> kKey = {0x13, 0x57, 0x9b, 0xdf, 0x02, 0x46, 0x8a, 0xce};
const std::vector<uint8_t> kIv = {0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};

// Without padding the output is as long as the input, so all 64 plain bytes, filler included, can
// be checked.
std::vector<uint8_t> Plain(std::span<const uint8_t> block) {
  return artifact::crypto::CbcDecrypt(BlockCipher::Des, kKey, kIv, block, Padding::None);
}

// A stored block over chosen plain bytes.
std::vector<uint8_t> Stored(const std::vector<uint8_t>& plain) {
  return artifact::crypto::CbcEncrypt(BlockCipher::Des, kKey, kIv, plain, Padding::None);
}

TEST(VersionBlock, RoundTrip) {
  const VersionBlock block(kKey, kIv);
  // The cases include the empty text and the longest, 55 bytes. The last one counts in bytes, not
  // characters: two characters of three bytes each plus " 2" make 8.
  for (const std::string& text :
       {std::string(AssetSystem::Settings::PACKAGE_VERSION), std::string(), std::string(55, 'v'),
        std::string("\xE7\x89\x88\xE6\x9C\xAC 2")}) {
    vorta::MemoryStream stream;
    block.Write(stream, text);
    EXPECT_EQ(stream.Length(), 64);
    // Writing leaves the position at the end, so the stream is rewound before reading.
    stream.SetPosition(0);
    EXPECT_EQ(block.Read(stream), text);
    EXPECT_EQ(stream.Position(), 64);
  }
  // The layout: prefix 19, the text, zero filler; all 64 bytes enciphered.
  const auto stored = block.Encode("PACKAGE_VERSION:1.0");
  const auto plain = Plain(stored);
  EXPECT_EQ(plain[0], 19);
  EXPECT_EQ(std::string(plain.begin() + 1, plain.begin() + 20), "PACKAGE_VERSION:1.0");
  // One prefix byte, 19 of text and 44 of filler make up the 64.
  EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 20, plain.end()), std::vector<uint8_t>(44, 0));
  EXPECT_NE(std::vector<uint8_t>(stored.begin(), stored.end()), plain);
}

TEST(VersionBlock, TextThatDoesNotFitIsRefused) {
  const VersionBlock block(kKey, kIv);
  vorta::MemoryStream stream;
  // One byte over the limit. At 200 the prefix itself would take two bytes, so that length is
  // tried too.
  EXPECT_THROW(block.Write(stream, std::string(56, 'v')), vorta::ArgumentError);
  EXPECT_THROW(block.Write(stream, std::string(200, 'v')), vorta::ArgumentError);
  EXPECT_EQ(stream.Length(), 0);  // nothing written
  EXPECT_THROW(VersionBlock(std::vector<uint8_t>(7), kIv), vorta::ArgumentError);
  EXPECT_THROW(VersionBlock::FromBase64("not base64", "AAAAAAAAAAA="), vorta::ArgumentError);
}

TEST(VersionBlock, ShortTextAfterLongLeavesNoTrace) {
  const VersionBlock block(kKey, kIv);
  // The result is dropped on purpose: the call would leave 55 letters behind if the object kept a
  // buffer between calls.
  block.Encode(std::string(55, 'L'));
  const auto plain = Plain(block.Encode("s"));
  EXPECT_EQ(plain[0], 1);
  EXPECT_EQ(plain[1], 's');
  EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 2, plain.end()), std::vector<uint8_t>(62, 0));
}

TEST(VersionBlock, BadBlocksReadAsNoVersion) {
  const VersionBlock block(kKey, kIv);
  const auto good = block.Encode("PACKAGE_VERSION:1.0");

  std::vector<uint8_t> at_limit(64, 0);  // 55 bytes of text end exactly at byte 56
  // The text is 55 zero bytes and comes back at full length, so the prefix alone decides where it
  // ends and a zero does not.
  at_limit[0] = 55;
  std::vector<uint8_t> past_limit(64, 'x');  // 56 bytes run past the text area
  past_limit[0] = 56;
  std::vector<uint8_t> long_prefix(64, 0xFF);  // a 7-bit integer that never ends
  std::vector<uint8_t> huge(64, 0);            // 0x7FFFFFFF
  // Each byte gives seven bits, lowest first: four times 0xFF sets the low 28 bits, and 0x07 adds
  // the three above them. Such a length must be refused without overflowing when an offset is
  // added to it.
  huge[0] = 0xFF;
  huge[1] = 0xFF;
  huge[2] = 0xFF;
  huge[3] = 0xFF;
  huge[4] = 0x07;
  EXPECT_EQ(block.Decode(Stored(at_limit)), std::string(55, '\0'));
  for (const auto* plain : {&past_limit, &long_prefix, &huge}) {
    EXPECT_FALSE(block.Decode(Stored(*plain)).has_value());
  }

  // Short reads: never stale bytes of an earlier read.
  for (size_t size : {0u, 1u, 8u, 63u}) {
    vorta::MemoryStream stream(std::span<const uint8_t>(good).first(size));
    EXPECT_FALSE(block.Read(stream).has_value()) << size;
  }
  // A longer stream: the first 64 bytes are the block.
  std::vector<uint8_t> longer(good.begin(), good.end());
  longer.resize(100, 0xAA);
  vorta::MemoryStream stream(longer);
  EXPECT_EQ(block.Read(stream), "PACKAGE_VERSION:1.0");

  // Another key reads garbage or nothing, never the text.
  std::vector<uint8_t> other_key = kKey;
  // DES ignores the lowest bit of each key byte, so flipping 0x01 would leave the same key. 0x02
  // changes it, from 0x13 to 0x11.
  other_key[0] ^= 0x02;
  // A wrong key may by chance yield a valid prefix, so the test only demands that the text
  // differs, not that nothing is read.
  EXPECT_NE(VersionBlock(other_key, kIv).Decode(good),
            std::optional<std::string>("PACKAGE_VERSION:1.0"));
}

TEST(VersionBlock, HubUsesTheBuildKeys) {
  vorta::MemoryStream stream;
  AssetSystem::Settings::WriteVersion(stream, AssetSystem::Settings::PACKAGE_VERSION);
  stream.SetPosition(0);
  EXPECT_EQ(AssetSystem::Settings::ReadVersion(stream), "PACKAGE_VERSION:1.0");
  // Building a second block object from the hub's two constants shows that WriteVersion enciphers
  // with exactly these.
  const auto key = artifact::crypto::Base64Decode(AssetSystem::Settings::PACKAGE_VERSION_DES_KEY);
  const auto iv = artifact::crypto::Base64Decode(AssetSystem::Settings::PACKAGE_VERSION_DES_IV);
  ASSERT_TRUE(key && iv);
  EXPECT_EQ(VersionBlock(*key, *iv).Decode(stream.Bytes()), "PACKAGE_VERSION:1.0");

  // A refused block leaves the caller's text unset.
  vorta::MemoryStream short_stream(std::span<const uint8_t>(stream.Bytes()).first(40));
  std::optional<std::string> version = AssetSystem::Settings::ReadVersion(short_stream);
  EXPECT_FALSE(version.has_value());
}

}  // namespace
