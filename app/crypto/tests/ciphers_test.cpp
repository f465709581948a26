/*
 * Checks the ciphers, compression, digest and byte helpers against fixed outputs, round trips and
 * bad input. Fixed outputs pin the stored format, since a round trip alone would still pass if
 * both directions changed together. The helpers fail in different ways, and the tests hold each to
 * its own: DES text calls return their input, DES file calls throw, and the zlib, script and
 * password calls return an empty optional, the last two also logging an error. The provider test
 * needs its own process, because its environment variable counts only before the first cipher use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/crypto/cipher.h"
#include "app/crypto/crypt_utils.h"
#include "app/crypto/encrypt_helper.h"
#include "app/crypto/engine_tools.h"
#include "app/tests/support/test_support.h"
#include "engine/io/files.h"
#include "engine/text/utf.h"
#include "testing/log_capture.h"
#include "testing/temp_dir.h"

namespace {

using app_test::Bytes;
using app_test::DebugSwitch;
using app_test::Hex;

using artifact::crypto::AsBytes;
using artifact::crypto::BlockCipher;
using KREngine::Memory::EngineTools;

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Test keys; the build's own keys are settings this test does not know.
const auto kScriptKey = Bytes("1234567890123456");
// Key and IV are 16 bytes each: an AES-128 key and one AES block.
const auto kScriptIv = Bytes("6543210987654321");
// DES works on 8-byte blocks, so its IV has 8 bytes.
const auto kLogIv = Bytes("12345678");

// ---- DES text cipher ----

TEST(EncryptDES, FixedOutputsAndRoundTrip) {
  // Expected values from: printf '...' | openssl enc -des-cbc -K <hex "testkey1">
  //   -iv <hex "12345678"> | base64 -w0
  EXPECT_EQ(EngineTools::EncryptDES("hello log line", "testkey1", kLogIv),
            "gJ5/9ySWIqAW/wetp3v0Sg==");
  // Padding adds a whole block to empty text: 8 bytes, which Base64 writes as 12 characters ending
  // in one "=".
  EXPECT_EQ(EngineTools::EncryptDES("", "testkey1", kLogIv), "fYOxAcSnBKs=");
  // The empty result proves a real decryption, since a failure would have returned the input.
  EXPECT_EQ(EngineTools::DecryptDES("fYOxAcSnBKs=", "testkey1", kLogIv), "");
  // Only the first eight characters key the cipher.
  EXPECT_EQ(EngineTools::EncryptDES("hello log line", "testkey1AB", kLogIv),
            EngineTools::EncryptDES("hello log line", "testkey1XY", kLogIv));

  // The text mixes multi-byte characters with a line break, the key is longer than eight
  // characters, and both calls leave the IV to its default.
  const std::string line = "[12:00:00] 日誌 line\nwith a second line";
  const std::string cipher = EngineTools::EncryptDES(line, "logkey9876");
  EXPECT_NE(cipher, line);  // really enciphered: DES is there, nothing falls back to plain
  // A text of two lines still becomes one line of Base64, so a log can keep one entry per line.
  EXPECT_EQ(cipher.find('\n'), std::string::npos);
  EXPECT_EQ(EngineTools::DecryptDES(cipher, "logkey9876"), line);
}

// No exception or flag marks a failure here: the caller sees only that the result equals the
// input.
TEST(EncryptDES, FailuresReturnTheInput) {
  const std::string line = "plain line";
  EXPECT_EQ(EngineTools::EncryptDES(line, "short12"), line);               // 7 characters
  // The four Cyrillic letters take two bytes each, so 8 + 4 = 12 bytes, while a DES key has
  // exactly 8.
  EXPECT_EQ(EngineTools::EncryptDES(line, "ключ5678"), line);              // 8 characters, 12 bytes
  EXPECT_EQ(EngineTools::DecryptDES(line, "testkey1"), line);              // not Base64
  // Eight Base64 characters without padding decode to 6 bytes, which is not a multiple of the
  // 8-byte block.
  EXPECT_EQ(EngineTools::DecryptDES("Zm9vYmFy", "testkey1"), "Zm9vYmFy");  // not whole blocks
  const std::string cipher = EngineTools::EncryptDES(line, "testkey1");
  // A wrong key of valid length shows only in the padding check at the end. The inputs are fixed,
  // so the outcome is the same on each run.
  EXPECT_EQ(EngineTools::DecryptDES(cipher, "otherkey"), cipher);  // bad padding
  EXPECT_EQ(EngineTools::DecryptDES(cipher, "short"), cipher);
}

// ---- DES file cipher ----

TEST(EncryptData, FileRoundTripInPieces) {
  testing_support::TempDir dir;
  const auto key = Bytes("filekey1");
  const auto iv = Bytes("fileiv12");
  std::string plain;
  // Bytes 0 to 249 include zero and non-text values. The length 250 is 31 blocks and 2 bytes, so
  // padding brings the cipher file to 256 bytes.
  for (int i = 0; i < 250; ++i) plain.push_back(static_cast<char>(i));
  const auto in = dir.Write("in.bin", plain).string();
  // The old file is longer than the 256 bytes to be written, so a leftover tail would make the
  // comparison below fail.
  const auto enc = dir.Write("enc.bin", std::string(1000, 'x')).string();  // truncated
  const auto out = (dir / "out.bin").string();

  EngineTools::EncryptData(in, enc, key, iv);
  // The file must equal the in-memory CBC result byte for byte, so it carries no header or length
  // field.
  EXPECT_EQ(Bytes(dir.Read("enc.bin")),
            artifact::crypto::CbcEncrypt(BlockCipher::Des, key, iv, AsBytes(plain)));
  EngineTools::DecryptData(enc, out, key, iv);
  EXPECT_EQ(dir.Read("out.bin"), plain);

  EXPECT_THROW(EngineTools::EncryptData((dir / "missing").string(), out, key, iv), vorta::IoError);
  EXPECT_THROW(EngineTools::EncryptData(in, out, Bytes("short"), iv),
               artifact::crypto::CryptographicError);
  // The plain file serves as bad cipher input: 250 bytes are not whole 8-byte blocks.
  EXPECT_THROW(EngineTools::DecryptData(in, out, key, iv), artifact::crypto::CryptographicError);
}

// A failed transform keeps the old output, and a file may be transformed onto itself.
TEST(EncryptData, FailureKeepsTheOldOutput) {
  testing_support::TempDir dir;
  const auto key = Bytes("filekey1");
  const auto iv = Bytes("fileiv12");
  // 40 bytes are five whole DES blocks, so decrypting this file below is not refused for its
  // length and fails only at the padding.
  const auto in = dir.Write("in.bin", std::string(40, 'p')).string();
  const auto out = dir.Write("out.bin", "previous").string();

  EXPECT_THROW(EngineTools::EncryptData(in, out, Bytes("short"), iv),
               artifact::crypto::CryptographicError);
  EXPECT_THROW(EngineTools::DecryptData(in, out, key, iv), artifact::crypto::CryptographicError);
  EXPECT_EQ(dir.Read("out.bin"), "previous");

  // Source and target are the same path. The file grows from 40 to 48 bytes with the padding block
  // and must shrink back to 40.
  EngineTools::EncryptData(in, in, key, iv);
  EngineTools::DecryptData(in, in, key, iv);
  EXPECT_EQ(dir.Read("in.bin"), std::string(40, 'p'));
  // Only in.bin and out.bin may remain, after the failed calls as well as the successful ones.
  EXPECT_EQ(vorta::io::ListFiles(dir.str()).size(), 2u);  // no temporary left
}

// ---- streams and zlib ----

TEST(EngineTools, CopyStreamFromThePosition) {
  std::vector<uint8_t> data(5000);
  // The step 7 is odd, so the byte pattern repeats only after 256 bytes and a shift by fewer bytes
  // would show.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  vorta::MemoryStream source(data);
  // Copying starts at the source's current position, so 4900 of the 5000 bytes are expected.
  source.SetPosition(100);
  vorta::MemoryStream target;
  EngineTools::CopyStream(source, target);
  EXPECT_EQ(target.ToArray(), std::vector<uint8_t>(data.begin() + 100, data.end()));
}

TEST(EngineTools, ZlibFormat) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 37) + "\n";
  auto packed = EngineTools::CompressBytes(AsBytes(text));
  ASSERT_TRUE(packed.has_value());
  // A zlib stream has a 2-byte header and a 4-byte checksum, and this size check also guards the
  // indexing below.
  ASSERT_GE(packed->size(), 6u);
  EXPECT_EQ((*packed)[0], 0x78);  // zlib header, default level
  EXPECT_EQ((*packed)[1], 0x9C);
  EXPECT_LT(packed->size(), text.size() / 4);
  EXPECT_EQ(EngineTools::DeCompressBytes(*packed), Bytes(text));

  // Compressing nothing succeeds and yields a real stream. Decompressing that gives an empty
  // vector, which is distinct from the empty optional of a failure.
  auto empty = EngineTools::CompressBytes({});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(EngineTools::DeCompressBytes(*empty), std::vector<uint8_t>());

  // Errors give none: not zlib, damaged, cut short, empty.
  EXPECT_FALSE(EngineTools::DeCompressBytes(Bytes("not zlib at all")).has_value());
  auto damaged = *packed;
  // A flipped byte in the middle may still decode to other data, so the last byte, part of the
  // Adler-32 checksum, is flipped too.
  damaged[damaged.size() / 2] ^= 0xFF;
  damaged.back() ^= 0xFF;
  EXPECT_FALSE(EngineTools::DeCompressBytes(damaged).has_value());
  // Cutting 5 bytes removes the 4-byte checksum and the last byte of compressed data.
  EXPECT_FALSE(
      EngineTools::DeCompressBytes(std::span(*packed).first(packed->size() - 5)).has_value());
  // Zero bytes are not a zlib stream, although zero bytes of plain data can be compressed.
  EXPECT_FALSE(EngineTools::DeCompressBytes({}).has_value());

  // Stream forms read what is left of the source and end positioned at the end.
  vorta::MemoryStream source(*packed);
  auto inflated = EngineTools::DecompressStream(source);
  ASSERT_NE(inflated, nullptr);
  // A caller that wants to read the result as a stream must first move the position back; ToArray
  // returns the whole content regardless.
  EXPECT_EQ(inflated->Position(), inflated->Length());
  EXPECT_EQ(inflated->ToArray(), Bytes(text));
  vorta::MemoryStream plain(Bytes("xxxxpayload"));
  // Position 4 skips the "xxxx", so only "payload" may come back from the compressed stream.
  plain.SetPosition(4);
  auto deflated = EngineTools::CompressStream(plain);
  ASSERT_NE(deflated, nullptr);
  EXPECT_EQ(deflated->Position(), deflated->Length());
  EXPECT_EQ(EngineTools::DeCompressBytes(deflated->Bytes()), Bytes("payload"));
}

TEST(EngineTools, Md5Hex) {
  // Digest bytes below 16 keep their leading zero digit (…b2 04 e9 80 09…).
  EXPECT_EQ(EngineTools::CalculateMD5Hash({}), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(EngineTools::CalculateMD5Hash(AsBytes("a")), "0cc175b9c0f1b6a831c399e269772661");
}

// ---- records, dates, bits ----

struct Record {
  // With the usual alignment the fields take 4 + 2 + 2 + 8 = 16 bytes and leave no padding between
  // them.
  int32_t id;
  uint16_t kind;
  uint8_t flags[2];
  double value;
};

// The record's memory is copied as it stands, so the bytes follow this platform's layout and byte
// order.
TEST(EngineTools, RecordMarshalling) {
  Record record{};
  record.id = -5;
  record.kind = 0xBEEF;
  record.flags[0] = 1;
  record.flags[1] = 2;
  record.value = 2.5;
  auto bytes = EngineTools::StructToBytes(record);
  ASSERT_EQ(bytes.size(), sizeof(Record));
  bytes.push_back(0xEE);  // extra bytes are ignored
  Record back = EngineTools::BytesToStruct<Record>(bytes);
  EXPECT_EQ(back.id, -5);
  EXPECT_EQ(back.kind, 0xBEEF);
  EXPECT_EQ(back.flags[1], 2);
  EXPECT_EQ(back.value, 2.5);
  // One byte too few throws, so a record is never filled in part.
  EXPECT_THROW(EngineTools::BytesToStruct<Record>(std::span(bytes).first(sizeof(Record) - 1)),
               std::out_of_range);
}

TEST(EngineTools, DayCounts) {
  struct Case {
    double days;
    int year, month, day, hour;
  };
  // Day 0 is 30 December 1899 and the fraction is the time of day: 1.5 is noon on the 31st. For
  // -1.25, one day back gives the 29th and a further quarter day back gives the 28th at 18:00. OLE
  // automation dates would instead read that fraction forward, as 06:00 on the 29th.
  const std::vector<Case> cases = {
      {0.0, 1899, 12, 30, 0},     {1.5, 1899, 12, 31, 12}, {2.0, 1900, 1, 1, 0},
      {-1.25, 1899, 12, 28, 18},  // the formula's plain reading: the fraction counts back
      {45000.25, 2023, 3, 15, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days);
    vorta::DateTime t = EngineTools::DayCountToDateTime(c.days);
    EXPECT_EQ(t.Year(), c.year);
    EXPECT_EQ(t.Month(), c.month);
    EXPECT_EQ(t.Day(), c.day);
    EXPECT_EQ(t.Hour(), c.hour);
    // The fractions are halves and quarters, exact in binary, so no rounding can move the minute.
    EXPECT_EQ(t.Minute(), 0);
  }
  EXPECT_EQ(EngineTools::DateTimeToDayCount(*vorta::DateTime::FromParts(1900, 1, 1)), 2.0);
  EXPECT_EQ(EngineTools::DateTimeToDayCount(*vorta::DateTime::FromParts(1899, 12, 31, 12)), 1.5);

  // Besides non-finite and huge values, two plausible ones are out of range: -700000 days falls
  // before year 1, and 3000000 days falls after year 9999.
  for (double bad : {std::nan(""), 1e300, -1e300, std::numeric_limits<double>::infinity(),
                     -700000.0, 3000000.0}) {
    EXPECT_THROW(EngineTools::DayCountToDateTime(bad), std::out_of_range) << bad;
  }
}

TEST(EngineTools, BitFlags) {
  struct Case {
    uint8_t value, bit;
    bool flag;
    uint8_t want;
  };
  // The bit number counts modulo 32, so 33 acts as bit 1 (0x02) and 35 as bit 3 (0xF7). Bit 9
  // stays 9, lies outside the byte and changes nothing.
  const std::vector<Case> set = {{0x00, 3, true, 0x08},   {0xFF, 3, false, 0xF7},
                                 {0x00, 9, true, 0x00},   {0x00, 33, true, 0x02},
                                 {0xFF, 35, false, 0xF7}, {0x80, 7, false, 0x00}};
  for (const Case& c : set) {
    // The casts make the message print numbers, because a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(EngineTools::SetBitsBoolean(c.value, c.bit, c.flag), c.want)
        << int(c.value) << " bit " << int(c.bit);
  }
  EXPECT_TRUE(EngineTools::GetBitsBoolean(0x80, 7));
  EXPECT_FALSE(EngineTools::GetBitsBoolean(0x7F, 7));
  EXPECT_TRUE(EngineTools::GetBitsBoolean(0x02, 33));
  // Bit 8 is just past the byte, so it reads as false even when all eight bits are set.
  EXPECT_FALSE(EngineTools::GetBitsBoolean(0xFF, 8));
}

TEST(EngineTools, EncryptionBytesSwapsBitZero) {
  std::vector<uint8_t> four = {0x01, 0x00, 0x00, 0x00};
  auto same = EngineTools::EncryptionBytes(four);
  // The result refers to the caller's own storage: the bytes change in place, and a caller who
  // needs the old ones must copy them first.
  EXPECT_EQ(same.data(), four.data());
  // Bit 0 of the first byte has moved to the last byte, and decrypting moves it back.
  EXPECT_EQ(four, (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x01}));
  EngineTools::DecryptionBytes(four);
  EXPECT_EQ(four, (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00}));
  // A single byte has no partner to swap with and stays as it is.
  std::vector<uint8_t> one = {0x01};
  EngineTools::EncryptionBytes(one);
  EXPECT_EQ(one, std::vector<uint8_t>{0x01});
  EXPECT_TRUE(EngineTools::EncryptionBytes({}).empty());
}

// ---- script cipher ----

TEST(CryptUtils, FixedOutputAndRoundTrip) {
  // printf "print('hello')\n" | openssl enc -aes-128-cbc -K <hex key> -iv <hex iv>
  auto cipher = CryptUtils::EnCrypt(Bytes("print('hello')\n"), kScriptKey, kScriptIv);
  ASSERT_TRUE(cipher.has_value());
  EXPECT_EQ(*cipher, Hex("564e6800b9df25c9c0f89beef469b392"));

  const std::string script = "-- 中文註解\nlocal t = {1, 2, 3}\nreturn t\n";
  auto enc = CryptUtils::EnCrypt(Bytes(script), kScriptKey, kScriptIv);
  ASSERT_TRUE(enc.has_value());
  EXPECT_EQ(enc->size() % 16, 0u);
  EXPECT_EQ(CryptUtils::DeCrypt(*enc, kScriptKey, kScriptIv), Bytes(script));

  // Invalid UTF-8 is enciphered as U+FFFD.
  auto bad = CryptUtils::EnCrypt(Bytes("a\xFF"
                                       "b"),
                                 kScriptKey, kScriptIv);
  ASSERT_TRUE(bad.has_value());
  // The raw cipher is used to decrypt because DeCrypt replaces invalid UTF-8 itself, which would
  // hide whether EnCrypt had done so. The literals are split before "b", a hex digit that would
  // otherwise join the escape.
  EXPECT_EQ(Text(artifact::crypto::CbcDecrypt(BlockCipher::Aes, kScriptKey, kScriptIv, *bad)),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(CryptUtils, DeCryptByteOrderMarks) {
  const std::string text = "héllo 世界";
  const std::u16string utf16 = vorta::text::Utf8ToUtf16(text);
  auto utf16be = [&] {
    std::string out = "\xFE\xFF";
    for (char16_t u : utf16) {
      // Big-endian puts the high byte first, matching the FE FF mark.
      out.push_back(static_cast<char>(u >> 8));
      out.push_back(static_cast<char>(u & 0xFF));
    }
    return out;
  };
  auto utf32le = [&] {
    // The length is given because the mark contains zero bytes, at which a plain C string would
    // end.
    std::string out("\xFF\xFE\x00\x00", 4);
    for (char16_t u : utf16) {  // all in the basic plane
      out.push_back(static_cast<char>(u & 0xFF));
      out.push_back(static_cast<char>(u >> 8));
      out.append(2, '\0');
    }
    return out;
  };
  struct Case {
    const char* name;
    std::string plain;
    std::string want;
  };
  // The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer one has to be
  // recognised first. In the invalid case C3 opens a two-byte character that "(" cannot finish:
  // only C3 becomes U+FFFD and the "(" stays.
  const std::vector<Case> cases = {
      {"no mark", text, text},
      {"UTF-8 mark", std::string(vorta::text::kUtf8Bom) + text, text},
      {"UTF-16LE mark", "\xFF\xFE" + vorta::text::EncodeUtf16LE(text), text},
      {"UTF-16BE mark", utf16be(), text},
      {"UTF-32LE mark", utf32le(), text},
      {"invalid UTF-8", "ok\xC3(", "ok\xEF\xBF\xBD("},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are enciphered with the raw cipher, since EnCrypt would replace the bytes that are
    // not valid UTF-8 before DeCrypt saw them.
    auto cipher =
        artifact::crypto::CbcEncrypt(BlockCipher::Aes, kScriptKey, kScriptIv, AsBytes(c.plain));
    EXPECT_EQ(CryptUtils::DeCrypt(cipher, kScriptKey, kScriptIv), Bytes(c.want));
  }
}

TEST(CryptUtils, CipherErrorsAreLoggedAndGiveNone) {
  DebugSwitch debug(true);
  testing_support::LogCapture log;
  // 17 bytes are one AES block and one byte over.
  EXPECT_FALSE(CryptUtils::DeCrypt(std::vector<uint8_t>(17, 0x42), kScriptKey, kScriptIv));
  ASSERT_EQ(log.Count(vorta::LogLevel::Error, "A Cryptographic error occurred : "), 1u);
  EXPECT_EQ(log.Messages()[0].rfind("A Cryptographic error occurred : ", 0), 0u);
  // Text must follow the prefix, so the log also carries a reason.
  EXPECT_GT(log.Messages()[0].size(), std::string("A Cryptographic error occurred : ").size());

  auto cipher = CryptUtils::EnCrypt(Bytes("return 1"), kScriptKey, kScriptIv);
  ASSERT_TRUE(cipher.has_value());
  // This key has a valid length, so only the padding check can reject it.
  EXPECT_FALSE(CryptUtils::DeCrypt(*cipher, Bytes("6543210987654321"), kScriptIv));  // padding
  EXPECT_FALSE(CryptUtils::DeCrypt(*cipher, Bytes("short"), kScriptIv));
  EXPECT_FALSE(CryptUtils::EnCrypt(Bytes("x"), kScriptKey, Bytes("short")));
  // The count covers the whole test: bad length, wrong key, short key and short IV. The successful
  // call in between adds nothing.
  EXPECT_EQ(log.Count(vorta::LogLevel::Error, "A Cryptographic error occurred : "), 4u);
}

// ---- password cipher ----

TEST(EncryptHelper, FixedOutputAndRoundTrip) {
  // key = openssl kdf -keylen 32 -kdfopt digest:SHA1 -kdfopt pass:secret
  //         -kdfopt hexsalt:<UTF-16LE of "saltsalt"> -kdfopt iter:1000 PBKDF2
  // printf 'attack at dawn' | openssl enc -aes-256-cbc -K <key> -iv <first 16 bytes of key>
  auto cipher = EncryptHelper::Encrypt(Bytes("attack at dawn"), "secret", "saltsalt");
  ASSERT_TRUE(cipher.has_value());
  EXPECT_EQ(*cipher, Hex("98c2b7e795684d49131a41f004411a87"));
  EXPECT_EQ(EncryptHelper::Decrypt(*cipher, "secret", "saltsalt"), Bytes("attack at dawn"));

  // A 4-character salt is 8 bytes in UTF-16LE: the shortest accepted.
  auto short_salt = EncryptHelper::Encrypt(Bytes("x"), "", "salt");
  ASSERT_TRUE(short_salt.has_value());
  EXPECT_EQ(EncryptHelper::Decrypt(*short_salt, "", "salt"), Bytes("x"));
}

TEST(EncryptHelper, ErrorsAreLoggedAndGiveNone) {
  testing_support::LogCapture log;
  // Three characters are 6 bytes in UTF-16LE, below the minimum of 8.
  EXPECT_FALSE(EncryptHelper::Encrypt(Bytes("data"), "secret", "abc").has_value());
  EXPECT_EQ(log.Count(vorta::LogLevel::Error), 1u);
  auto cipher = EncryptHelper::Encrypt(Bytes("data"), "secret", "saltsalt");
  ASSERT_TRUE(cipher.has_value());
  // Another password derives another key, and the padding check then fails.
  EXPECT_FALSE(EncryptHelper::Decrypt(*cipher, "wrong", "saltsalt").has_value());
  EXPECT_FALSE(EncryptHelper::Decrypt(Bytes("not blocks"), "secret", "saltsalt").has_value());
  EXPECT_EQ(log.Count(vorta::LogLevel::Error), 3u);
}

}  // namespace

namespace {

// Without the legacy provider DES fails visibly: one error in the engine log, and the text
// functions then fail as for any cipher error. Runs in a fresh process, since the library
// context is made once per process.
TEST(CipherProvidersDeathTest, MissingLegacyProviderIsLoggedOnce) {
  // This style runs the test binary anew for the child instead of only forking, so it inherits no
  // library context from earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code, 0 only if all three conditions hold. DES is tried
  // twice to show that the second failure logs nothing more, and AES must still work without the
  // legacy provider.
  EXPECT_EXIT(
      {
        setenv("OPENSSL_MODULES", "/nonexistent-provider-folder", 1);
        testing_support::LogCapture log;
        bool unchanged = EngineTools::EncryptDES("plain", "testkey1") == "plain" &&
                         EngineTools::EncryptDES("plain", "testkey1") == "plain";
        bool aes = CryptUtils::EnCrypt(Bytes("x"), kScriptKey, kScriptIv).has_value();
        size_t errors = log.Count(vorta::LogLevel::Error, "legacy provider");
        std::exit(unchanged && aes && errors == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
