#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/config/project_setting.h"
#include "app/crypto/cipher.h"
#include "bundles/decompress_limit.h"
#include "bundles/impl.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "engine/types/errors.h"

namespace {

using AssetSystem::Impl;
using AssetSystem::Settings;
using bundles_test::HubTest;
using Bytes = std::vector<uint8_t>;

constexpr const char* kTextWarning = "Json is compressed but not encrypted";
constexpr const char* kDataWarning = "Data is compressed but not encrypted";
const std::string kJson = "{\"Version\":\"1.0.0.5\",\"Bundles\":[\"ui/main.vorta3d\"]}";

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes Gzip(const Bytes& plain) { return Settings::CompressBytes(plain).value(); }

bool IsGzip(const Bytes& bytes) { return bytes.size() > 2 && bytes[0] == 0x1f && bytes[1] == 0x8b; }

// The fixed vectors below were made with the demo key and IV of the build settings:
//   printf ... | openssl enc -des-cbc -K 3230323430363131 -iv 3131303630323432
//     -provider legacy -provider default
bool DemoKeys() {
  return ProjectSetting::PROJECT_ENCRYPT_KEY == "20240611" &&
         ProjectSetting::PROJECT_ENCRYPT_IV == "11060242";
}

TEST_F(HubTest, WrappingCipherIsDesCbcUnderTheProjectKey) {
  if (!DemoKeys()) GTEST_SKIP() << "the build sets its own list cipher key";
  const Bytes manifest = BytesOf("Manifest");
  const Bytes stored = Impl::DEScrypt(manifest);  // a whole padding block is added
  EXPECT_EQ(artifact::crypto::Base64Encode(stored),
            artifact::crypto::Base64Encode(Bytes{0xe3, 0xa2, 0x2a, 0x9a, 0x72, 0x3e, 0xbc, 0x47,
                                                 0x32, 0x72, 0x96, 0x8c, 0xfc, 0x97, 0xd4, 0xdb}));
  EXPECT_EQ(Impl::DESdecrypt(stored), manifest);
  EXPECT_EQ(Settings::TextToFile("{\"Version\":\"1.0.0.5\"}", true, false),
            "GLvj9cfADlbiWmhUE+jUhr4t1Dr7eZci");
  // The hub's slots are these two.
  EXPECT_EQ(Settings::EncryptFunction(manifest), stored);
  EXPECT_EQ(Settings::DecryptFunction(stored), manifest);

  EXPECT_THROW(Impl::DESdecrypt(Bytes(stored.begin(), stored.end() - 1)),
               artifact::crypto::CryptographicError);
  Bytes bad_padding = stored;
  bad_padding.back() ^= 0x5a;
  EXPECT_THROW(Impl::DESdecrypt(bad_padding), artifact::crypto::CryptographicError);
}

TEST_F(HubTest, TextWrappingFourCases) {
  struct Case {
    bool encrypted;
    bool compressed;
  };
  for (const Case c :
       {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    SCOPED_TRACE(testing::Message()
                 << "encrypted " << c.encrypted << " compressed " << c.compressed);
    log.Clear();
    const std::string stored = Settings::TextToFile(kJson, c.encrypted, c.compressed);
    EXPECT_EQ(Settings::FileToText(stored, c.encrypted, c.compressed), kJson);
    // The warning is logged by each of the two calls with exactly this combination.
    EXPECT_EQ(log.Count(vorta::LogLevel::Error, kTextWarning),
              !c.encrypted && c.compressed ? 2u : 0u);
    if (!c.encrypted && !c.compressed) {
      EXPECT_EQ(stored, kJson);
      continue;
    }
    Bytes inner = Settings::SafeFromBase64(stored);
    if (c.encrypted) inner = Impl::DESdecrypt(inner);
    EXPECT_EQ(IsGzip(inner), c.compressed);
    if (!c.compressed) {
      EXPECT_EQ(inner, BytesOf(kJson));
    }
  }
  // The short forms take the switches, both on.
  EXPECT_EQ(Settings::TextToFile(kJson), Settings::TextToFile(kJson, true, true));
  EXPECT_EQ(Settings::FileToText(Settings::TextToFile(kJson)), kJson);
}

TEST_F(HubTest, BinaryWrappingFourCases) {
  const Bytes binary = {0x00, 0xff, 0x10, 0x80, 'b', 'i', 'n', 0x00, 0x7f};
  for (const bool encrypted : {true, false}) {
    for (const bool compressed : {true, false}) {
      SCOPED_TRACE(testing::Message() << "encrypted " << encrypted << " compressed " << compressed);
      log.Clear();
      const Bytes stored = Settings::BinaryToFile(binary, encrypted, compressed);
      EXPECT_EQ(Settings::FileToBinary(stored, encrypted, compressed), binary);
      EXPECT_EQ(log.Count(vorta::LogLevel::Error, kDataWarning),
                !encrypted && compressed ? 2u : 0u);
      const Bytes inner = encrypted ? Impl::DESdecrypt(stored) : stored;
      EXPECT_EQ(IsGzip(inner), compressed);
      if (!compressed) {
        EXPECT_EQ(inner, binary);
      }
    }
  }
  EXPECT_EQ(Settings::FileToBinary(Settings::BinaryToFile(binary)), binary);
  // Empty data comes back empty in every form.
  for (const bool encrypted : {true, false}) {
    for (const bool compressed : {true, false}) {
      EXPECT_TRUE(Settings::FileToBinary(Settings::BinaryToFile(Bytes{}, encrypted, compressed),
                                         encrypted, compressed)
                      .empty());
      EXPECT_EQ(Settings::FileToText(Settings::TextToFile("", encrypted, compressed), encrypted,
                                     compressed),
                "");
    }
  }
}

TEST_F(HubTest, UncompressedDataFallsBackToItsDecipheredForm) {
  // Both switches on over data that was enciphered without compression.
  EXPECT_EQ(Settings::FileToText(Settings::TextToFile(kJson, true, false), true, true), kJson);
  EXPECT_EQ(Settings::FileToText(artifact::crypto::Base64Encode(BytesOf(kJson)), false, true),
            kJson);
  EXPECT_EQ(log.Count(kTextWarning), 1u);
  const Bytes plain = BytesOf("not compressed at all");
  EXPECT_EQ(Settings::FileToBinary(Impl::DEScrypt(plain), true, true), plain);
  EXPECT_EQ(Settings::FileToBinary(plain, false, true), plain);
}

TEST_F(HubTest, FileToBinaryKeepsADecompressionOfEqualLength) {
  // Plain data whose gzip form is exactly as long as itself: a run that compresses well, then
  // bytes that do not.
  Bytes noise;
  uint32_t seed = 12345;
  for (int i = 0; i < 200; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.push_back(static_cast<uint8_t>(seed >> 24));
  }
  std::optional<Bytes> plain;
  for (size_t run = 0; run < 400 && !plain; ++run) {
    Bytes candidate(run, 'a');
    candidate.insert(candidate.end(), noise.begin(), noise.end());
    if (Gzip(candidate).size() == candidate.size()) plain = candidate;
  }
  ASSERT_TRUE(plain.has_value());
  const Bytes packed = Gzip(*plain);
  ASSERT_NE(packed, *plain);
  EXPECT_EQ(Settings::FileToBinary(Impl::DEScrypt(packed), true, true), *plain);
  EXPECT_EQ(Settings::FileToBinary(packed, false, true), *plain);
}

TEST_F(HubTest, CorruptWrappedDataFails) {
  const std::string stored = Settings::TextToFile(kJson, true, true);
  // Not Base64 (cut to a length that is no multiple of 4, or a stray character).
  EXPECT_THROW(Settings::FileToText(stored.substr(0, stored.size() - 1), true, true),
               vorta::ArgumentError);
  EXPECT_THROW(Settings::FileToText("@" + stored.substr(1), true, true), vorta::ArgumentError);
  EXPECT_THROW(Settings::SafeFromBase64("QUJD\n"), vorta::ArgumentError);
  EXPECT_EQ(Settings::SafeFromBase64("QUJD"), BytesOf("ABC"));
  // Base64 but not a whole number of cipher blocks, or a wrong last block.
  EXPECT_THROW(Settings::FileToText(stored.substr(0, stored.size() - 4), true, true),
               artifact::crypto::CryptographicError);
  Bytes cipher = Settings::SafeFromBase64(stored);
  cipher[cipher.size() - 9] ^= 0x01;  // the padding of the last block no longer checks
  EXPECT_THROW(Settings::FileToBinary(cipher, true, false), artifact::crypto::CryptographicError);

  // A cut gzip stream does not decompress: the deciphered bytes come back as they are, after
  // the failure is logged.
  const Bytes packed = Gzip(BytesOf(kJson));
  const Bytes cut(packed.begin(), packed.end() - 6);
  log.Clear();
  EXPECT_EQ(Settings::FileToBinary(Impl::DEScrypt(cut), true, true), cut);
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "Settings.DeCompressBytes:"), 1u);
}

TEST_F(HubTest, DecompressionStopsAtTheBound) {
  artifact::bundles::SetDecompressedSizeLimit(1000);
  const Bytes fits(1000, 'x');
  const Bytes over(1001, 'x');
  EXPECT_EQ(Settings::FileToBinary(Settings::BinaryToFile(fits, true, true), true, true), fits);
  EXPECT_EQ(log.Count("exceeds"), 0u);
  const Bytes packed = Gzip(over);
  EXPECT_EQ(Settings::FileToBinary(Impl::DEScrypt(packed), true, true), packed);
  EXPECT_EQ(
      log.Count(vorta::LogLevel::Error, "Settings.DeCompressBytes: the output exceeds 1000 bytes"),
      1u);
  EXPECT_FALSE(Settings::DeCompressBytes(packed).has_value());

  // A small input that expands far beyond the bound stops there.
  artifact::bundles::SetDecompressedSizeLimit(1 << 20);
  const Bytes bomb = Gzip(Bytes(size_t{32} << 20, 0));
  EXPECT_LT(bomb.size(), 64u << 10);
  EXPECT_FALSE(Settings::DeCompressBytes(bomb).has_value());
  EXPECT_EQ(log.Count("exceeds 1048576 bytes"), 1u);
  // Response bodies inflate by kind name under the same bound.
  EXPECT_FALSE(Settings::DeCompressBytesF(bomb, "GZip").has_value());
  EXPECT_EQ(log.Count("Settings.DeCompressBytesF: the output exceeds 1048576 bytes"), 1u);

  artifact::bundles::RestoreHubDefaults();
  EXPECT_EQ(artifact::bundles::DecompressedSizeLimit(), int64_t{256} << 20);
  EXPECT_EQ(Settings::DeCompressBytes(bomb)->size(), size_t{32} << 20);
}

TEST_F(HubTest, CompressionAndCipherForms) {
  const Bytes bytes = BytesOf(kJson);
  const Bytes packed = Settings::CompressTo(kJson).value();
  EXPECT_TRUE(IsGzip(packed));
  EXPECT_EQ(Settings::DeCompressTo(packed), kJson);
  EXPECT_EQ(Settings::CompressTo(bytes), artifact::crypto::Base64Encode(packed));
  EXPECT_EQ(Settings::CompressString(kJson), artifact::crypto::Base64Encode(packed));
  EXPECT_EQ(Settings::DeCompressTo(*Settings::CompressString(kJson)), bytes);
  EXPECT_EQ(Settings::DeCompressString(*Settings::CompressString(kJson)), kJson);
  EXPECT_FALSE(Settings::DeCompressTo(bytes).has_value());  // not gzip

  const Bytes cipher = Impl::DEScrypt(bytes);
  const std::string cipher64 = artifact::crypto::Base64Encode(cipher);
  EXPECT_EQ(Settings::Encrypt(kJson), cipher64);
  EXPECT_EQ(Settings::EncryptTo(bytes), cipher64);
  EXPECT_EQ(Settings::EncryptTo(kJson), cipher);
  EXPECT_EQ(Settings::Encrypt(bytes), cipher);
  EXPECT_EQ(Settings::Decrypt(cipher64), kJson);
  EXPECT_EQ(Settings::DecryptTo(cipher64), bytes);
  EXPECT_EQ(Settings::DecryptTo(cipher), kJson);
  EXPECT_EQ(Settings::Decrypt(cipher), bytes);

  // The forms go through the slots.
  Settings::EncryptFunction = [](std::span<const uint8_t> in) {
    Bytes out(in.rbegin(), in.rend());
    return out;
  };
  EXPECT_EQ(Settings::EncryptTo(BytesOf("abc")), "Y2Jh");  // "cba"
}

}  // namespace
