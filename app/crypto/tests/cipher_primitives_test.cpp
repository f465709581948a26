/*
 * Checks the CBC ciphers, PBKDF2, Base64 and MD5 from cipher.h against known answers, then probes
 * their edges: input in pieces, wrong sizes, bad padding and malformed text. The AES tests share
 * the constants below, which must stay in step with one another because the padding block depends
 * on the key and on the last ciphertext block. No test changes shared data, so they can run in any
 * order.
 */
#include "app/crypto/cipher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tests/support/test_support.h"

namespace {

using app_test::Bytes;
using app_test::Hex;

using artifact::crypto::BlockCipher;
using artifact::crypto::CryptographicError;

// NIST SP 800-38A F.2.1 (encrypt) and F.2.2 (decrypt), CBC-AES128.
const auto kAesKey = Hex("2b3f4c92420bce57e3989dce43c2c7c5");
const auto kAesIv = Hex("000102030405060708090a0b0c0d0e0f");
// Four whole 16-byte blocks. The standard's example has no padding, so PKCS#7 adds a full fifth
// block when this is enciphered.
const auto kAesPlain =
    Hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
const auto kAesCipher =
    Hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
// The PKCS#7 block that follows those four under this key.
const auto kAesPadBlock = Hex("8cb82807230e1321d3fae00d18cc2012");

TEST(CipherPrimitives, AesCbcSp800_38a) {
  auto cipher = artifact::crypto::CbcEncrypt(BlockCipher::Aes, kAesKey, kAesIv, kAesPlain);
  // An ASSERT rather than an EXPECT, because the slices below step 64 bytes into the vector and
  // would run past the end of a shorter one.
  ASSERT_EQ(cipher.size(), kAesCipher.size() + 16);
  EXPECT_EQ(std::vector<uint8_t>(cipher.begin(), cipher.begin() + 64), kAesCipher);
  EXPECT_EQ(std::vector<uint8_t>(cipher.begin() + 64, cipher.end()), kAesPadBlock);

  auto padded = kAesCipher;
  // CbcDecrypt checks and strips padding by default, so the published ciphertext needs its padding
  // block before it can be deciphered.
  padded.insert(padded.end(), kAesPadBlock.begin(), kAesPadBlock.end());
  EXPECT_EQ(artifact::crypto::CbcDecrypt(BlockCipher::Aes, kAesKey, kAesIv, padded), kAesPlain);
}

TEST(CipherPrimitives, DesCbcPublishedVector) {
  // The CBC example of FIPS 81: "Now is the time for all ".
  const auto key = Hex("0123456789abcdef");
  const auto iv = Hex("1234567890abcdef");
  // The text is 24 bytes, three whole DES blocks, so the expected ciphertext has 32: the three
  // blocks and then one of padding.
  const auto plain = Bytes("Now is the time for all ");
  // Stops here with a clear failure when DES cannot be used, instead of an exception from the
  // first cipher call.
  ASSERT_TRUE(artifact::crypto::DesAvailable());
  auto cipher = artifact::crypto::CbcEncrypt(BlockCipher::Des, key, iv, plain);
  EXPECT_EQ(cipher, Hex("e5c7cdde872bf27c43e934008c389c0f683788499a7c05f6"
                        "62c16a27e4fcf277"));
  EXPECT_EQ(artifact::crypto::CbcDecrypt(BlockCipher::Des, key, iv, cipher), plain);
}

TEST(CipherPrimitives, TransformInPiecesMatchesWhole) {
  artifact::crypto::CbcTransform transform(BlockCipher::Aes, artifact::crypto::Direction::Decrypt,
                                           kAesKey, kAesIv);
  auto padded = kAesCipher;
  padded.insert(padded.end(), kAesPadBlock.begin(), kAesPadBlock.end());
  std::vector<uint8_t> out;
  // Pieces of 7 never line up with the 16-byte blocks for long: the third covers bytes 14 to 20
  // and crosses a boundary. The transform must therefore keep partial blocks between calls and
  // append to out.
  for (size_t at = 0; at < padded.size(); at += 7) {
    // The 80 bytes make 11 full pieces and one of 3; the min keeps that last subspan, at offset
    // 77, inside the buffer.
    transform.Update(std::span(padded).subspan(at, std::min<size_t>(7, padded.size() - at)), out);
  }
  // When deciphering, only Final can tell which block is the last and remove its padding, so out
  // is compared after it.
  transform.Final(out);
  EXPECT_EQ(out, kAesPlain);
}

TEST(CipherPrimitives, Refusals) {
  // Exactly 16 bytes, a whole number of blocks for both AES and DES, so the refusals that follow
  // come from the key or IV and not from the data.
  const auto data = Bytes("0123456789abcdef");
  // Key and IV sizes.
  EXPECT_THROW(artifact::crypto::CbcEncrypt(BlockCipher::Aes, Hex("00112233"), kAesIv, data),
               CryptographicError);
  EXPECT_THROW(artifact::crypto::CbcEncrypt(BlockCipher::Aes, kAesKey, Hex("0011"), data),
               CryptographicError);
  // The IV has the right 8 bytes for DES here, which leaves the 16-byte key as the only reason to
  // refuse.
  EXPECT_THROW(
      artifact::crypto::CbcEncrypt(BlockCipher::Des, kAesKey, Hex("0011223344556677"), data),
      CryptographicError);
  // The counterpart to the refusals: each AES key size must be accepted and give the data back.
  for (size_t key_size : {16u, 24u, 32u}) {
    std::vector<uint8_t> key(key_size, 7);
    auto cipher = artifact::crypto::CbcEncrypt(BlockCipher::Aes, key, kAesIv, data);
    EXPECT_EQ(artifact::crypto::CbcDecrypt(BlockCipher::Aes, key, kAesIv, cipher), data);
  }
  // Lengths that are not whole blocks, no data, and bad padding.
  EXPECT_THROW(
      artifact::crypto::CbcDecrypt(BlockCipher::Aes, kAesKey, kAesIv, std::vector<uint8_t>(17)),
      CryptographicError);
  // Padded ciphertext has at least one block, even for empty plaintext, so empty input is an error
  // and not an empty result.
  EXPECT_THROW(artifact::crypto::CbcDecrypt(BlockCipher::Aes, kAesKey, kAesIv, {}),
               CryptographicError);
  // Without its padding block the data ends in plaintext byte 10 hex, which claims 16 bytes of
  // padding, but the byte before it is 37. The refusal shows that the whole padding is checked,
  // not just its last byte.
  EXPECT_THROW(artifact::crypto::CbcDecrypt(BlockCipher::Aes, kAesKey, kAesIv, kAesCipher),
               CryptographicError);
}

TEST(CipherPrimitives, Pbkdf2HmacSha1Rfc6070) {
  struct Case {
    std::string password;
    std::string salt;
    int iterations;
    const char* hex;
  };
  // The 25-byte result needs a second 20-byte SHA-1 block, cut to 5 bytes, and the 16-byte one
  // cuts the first block short. The last case gives its string lengths explicitly, as a plain
  // literal would end at the embedded zero byte.
  const std::vector<Case> cases = {
      {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "56fa6aa75548099dcc37d7f03425e0c3"},
  };
  for (const Case& c : cases) {
    // The expected value also sets how many bytes to ask for, so a case needs no length field.
    const auto want = Hex(c.hex);
    EXPECT_EQ(artifact::crypto::Pbkdf2HmacSha1(artifact::crypto::AsBytes(c.password),
                                               artifact::crypto::AsBytes(c.salt), c.iterations,
                                               want.size()),
              want)
        << c.password << " / " << c.iterations;
  }
}

TEST(CipherPrimitives, Base64) {
  struct Case {
    const char* plain;
    const char* encoded;
  };
  // RFC 4648 section 10.
  const std::vector<Case> cases = {{"", ""},
                                   {"f", "Zg=="},
                                   {"fo", "Zm8="},
                                   {"foo", "Zm9v"},
                                   {"foob", "Zm9vYg=="},
                                   {"fooba", "Zm9vYmE="},
                                   {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    EXPECT_EQ(artifact::crypto::Base64Encode(Bytes(c.plain)), c.encoded);
    EXPECT_EQ(artifact::crypto::Base64Decode(c.encoded), Bytes(c.plain));
  }
  // No line breaks, however long.
  EXPECT_EQ(artifact::crypto::Base64Encode(std::vector<uint8_t>(300, 0xAB)).find('\n'),
            std::string::npos);
  // These cover missing, excess and misplaced padding, white space, the URL-safe "-" and data
  // after the padding. EngineTools::DecryptDES relies on such refusals to hand back lines that are
  // not Base64.
  for (const char* bad :
       {"Zg=", "Zg", "Z===", "Zm9v\n", "Zm 9", "Zm9-", "=Zm9", "Zg==Zm9v", "plain log line"}) {
    EXPECT_FALSE(artifact::crypto::Base64Decode(bad).has_value()) << bad;
  }
}

TEST(CipherPrimitives, DesCbcWithoutPadding) {
  // printf 'PACKAGE_VERSION:' | openssl enc [-d] -des-cbc -nopad -K 0123456789abcdef
  //   -iv 1234567890abcdef -provider legacy -provider default | xxd -p
  const auto key = Hex("0123456789abcdef");
  const auto iv = Hex("1234567890abcdef");
  // 16 bytes, two whole DES blocks, as Padding::None requires. The ciphertext is also 16 bytes,
  // where PKCS#7 would make it 24.
  const auto text = Bytes("PACKAGE_VERSION:");
  using artifact::crypto::Padding;
  const auto cipher = artifact::crypto::CbcEncrypt(BlockCipher::Des, key, iv, text, Padding::None);
  EXPECT_EQ(cipher, Hex("2fa21ea8c423ff4de409fbb0e9648462"));
  EXPECT_EQ(artifact::crypto::CbcDecrypt(BlockCipher::Des, key, iv, cipher, Padding::None), text);
  // Any bytes decipher without a padding check; the output is as long as the input.
  EXPECT_EQ(artifact::crypto::CbcDecrypt(BlockCipher::Des, key, iv, text, Padding::None),
            Hex("056bbe3c54ce893422c4f4aaf499013f"));
  // Without padding nothing is added, so empty input gives empty output and no error, unlike the
  // padded mode, which always produces a block.
  EXPECT_TRUE(artifact::crypto::CbcEncrypt(BlockCipher::Des, key, iv, {}, Padding::None).empty());

  // Sizes on either side of a multiple of 8. With no padding to fill the last block, both
  // directions must refuse them.
  for (size_t size : {1u, 7u, 9u, 63u}) {
    const std::vector<uint8_t> partial(size, 0x41);
    EXPECT_THROW(artifact::crypto::CbcEncrypt(BlockCipher::Des, key, iv, partial, Padding::None),
                 CryptographicError)
        << size;
    EXPECT_THROW(artifact::crypto::CbcDecrypt(BlockCipher::Des, key, iv, partial, Padding::None),
                 CryptographicError)
        << size;
  }
}

TEST(CipherPrimitives, Md5InPieces) {
  const auto abc = artifact::crypto::Md5(artifact::crypto::AsBytes("abc"));
  EXPECT_EQ(std::vector<uint8_t>(abc.begin(), abc.end()), Hex("900150983cd24fb0d6963f7d28e17f72"));

  artifact::crypto::Md5Hasher md5;
  md5.Update(artifact::crypto::AsBytes("ab"));
  // An empty update in mid-stream must leave the running digest as it was.
  md5.Update({});
  md5.Update(artifact::crypto::AsBytes("c"));
  EXPECT_EQ(md5.Final(), abc);
  // Final starts the next digest.
  md5.Update(artifact::crypto::AsBytes("abc"));
  EXPECT_EQ(md5.Final(), abc);
  // Reset drops what was fed.
  md5.Update(artifact::crypto::AsBytes("xyz"));
  md5.Reset();
  md5.Update(artifact::crypto::AsBytes("abc"));
  EXPECT_EQ(md5.Final(), abc);
  // The second Final has had no input since the first, so it must equal the digest of nothing; a
  // repeat of the last digest would mean the state was kept.
  EXPECT_EQ(md5.Final(), artifact::crypto::Md5({}));

  // The new object must be usable after the move. The old one is not touched again, so nothing is
  // checked about its state.
  artifact::crypto::Md5Hasher moved = std::move(md5);
  moved.Update(artifact::crypto::AsBytes("abc"));
  EXPECT_EQ(moved.Final(), abc);
}

}  // namespace
