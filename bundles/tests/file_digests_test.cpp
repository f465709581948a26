/*
 * Checks the digests of files: CRC-32, the CRC-lite over head and length, and MD5, each read in
 * blocks or in steps. Expected values are computed here over the whole content in memory, or are
 * fixed numbers for very small inputs, so a mistake in block handling cannot hide in both sides.
 * The stepped forms are driven by hand with MoveNext, which returns true at a pause and false at
 * the end, and they deliver their result through a callback. Input files are generated into a
 * temporary folder owned by the fixture.
 */
#include "bundles/file_digests.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/crypto/cipher.h"
#include "bundles/impl.h"
#include "bundles/settings.h"
#include "bundles/tests/hub_fixture.h"
#include "engine/text/hex.h"
#include "testing/temp_dir.h"

namespace {

using AssetSystem::Settings;
using bundles_test::HubTest;

// Repeatable filler bytes from a linear congruential generator that wraps at 32 bits. The top byte
// is taken because the low bits of such a generator repeat quickly. One seed gives one sequence,
// so a longer pattern begins with the shorter one.
std::string Pattern(size_t n, uint32_t seed) {
  std::string out(n, '\0');
  for (char& c : out) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return out;
}

// The CRC is unsigned and is widened to 64 bits, so values above 2147483647, such as 3299776219,
// stay positive.
int64_t Crc32Of(std::string_view bytes) {
  return static_cast<int64_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

std::string Md5Of(std::string_view bytes) {
  return vorta::text::ToHexString(artifact::crypto::Md5(artifact::crypto::AsBytes(bytes)),
                                  vorta::text::HexCase::Lower);
}

// The CRC-lite definition spelled out: CRC-32 of the head and then the length in 8 LE bytes.
int64_t ExpectedCrcLite(const std::string& content) {
  // At most 504 bytes of head and 8 of length, so the hashed area never exceeds 512 bytes.
  std::string area = content.substr(0, std::min<size_t>(content.size(), 504));
  const uint64_t length = content.size();
  // Lowest byte first: a length of 505 is 0x1F9 and adds F9, 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) area.push_back(static_cast<char>(length >> (8 * i)));
  return Crc32Of(area);
}

class FileDigestTest : public HubTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    return dir.Write(name, bytes).generic_string();
  }
  testing_support::TempDir dir;
};

TEST_F(FileDigestTest, CrcLiteValues) {
  // The area here is 11 bytes: the three letters, then 3 and seven zero bytes.
  EXPECT_EQ(Settings::GetFileCRCLite(Write("abc", "abc")), 3299776219);
  // An empty file still hashes its eight zero length bytes, so its value is not 0.
  EXPECT_EQ(Settings::GetFileCRCLite(Write("empty", "")), 1696784233);

  const std::string whole = Pattern(504, 1);
  const std::string longer = Pattern(505, 1);
  const int64_t lite504 = Settings::GetFileCRCLite(Write("f504", whole));
  const int64_t lite505 = Settings::GetFileCRCLite(Write("f505", longer));
  EXPECT_EQ(lite504, ExpectedCrcLite(whole));
  EXPECT_EQ(lite505, ExpectedCrcLite(longer));
  EXPECT_NE(lite504, lite505);  // same first 504 bytes, other length

  // Files of one length that differ only after byte 504 share their fingerprint; a change
  // inside the head does not.
  std::string a = Pattern(4000, 7);
  std::string b = a;
  // Index 504 is the first byte outside the head; the change at 3999 is the last byte of the file.
  b[504] ^= 0x40;
  b[3999] ^= 0x01;
  std::string c = a;
  // Index 503 is the last byte of the head, so this one change must give another value.
  c[503] ^= 0x40;
  EXPECT_EQ(Settings::GetFileCRCLite(Write("a", a)), Settings::GetFileCRCLite(Write("b", b)));
  EXPECT_NE(Settings::GetFileCRCLite(Write("a", a)), Settings::GetFileCRCLite(Write("c", c)));
}

// A stream that hands out at most a few bytes per read, as a pipe or a network file may.
class TrickleStream final : public vorta::Stream {
 public:
  TrickleStream(std::string bytes, size_t step) : bytes_(std::move(bytes)), step_(step) {}
  bool CanRead() const override { return true; }
  bool CanWrite() const override { return false; }
  bool CanSeek() const override { return false; }
  int64_t Position() const override { return static_cast<int64_t>(at_); }
  void SetPosition(int64_t) override {}
  // Gives the full size however short the reads are, since the length is part of the fingerprint.
  int64_t Length() const override { return static_cast<int64_t>(bytes_.size()); }
  void SetLength(int64_t) override {}
  int64_t Seek(int64_t, vorta::SeekOrigin) override { return 0; }
  // Gives the smallest of the request, the step and what is left. At the end that is 0, which
  // tells the reader to stop.
  size_t Read(uint8_t* buffer, size_t count) override {
    const size_t n = std::min({count, step_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }
  void Write(const uint8_t*, size_t) override {}
  void Close() override {}
  bool IsClosed() const override { return false; }

 private:
  std::string bytes_;
  size_t step_;
  size_t at_ = 0;
};

// With 7 bytes per read the 504 bytes of head take 72 reads; a reader that trusted its first read
// would hash only 7 of them.
TEST_F(FileDigestTest, CrcLiteReadsUntilItHasTheHead) {
  const std::string content = Pattern(700, 3);
  TrickleStream stream(content, 7);
  EXPECT_EQ(artifact::bundles::CrcLite(stream), ExpectedCrcLite(content));
  // The content ends before the head is full, so the loop must also stop at a read of 0 bytes.
  TrickleStream small("abc", 1);
  EXPECT_EQ(artifact::bundles::CrcLite(small), 3299776219);
}

TEST_F(FileDigestTest, WholeFileDigests) {
  // Larger than one read block, and not a whole number of them.
  const std::string content = Pattern(3 * artifact::bundles::kFileDigestBlock + 17, 5);
  const std::string path = Write("big.vorta3d", content);
  // Three full blocks and a rest of 17 bytes: hashing the whole buffer on the last read would
  // include old bytes and change the result.
  EXPECT_EQ(Settings::GetFileCRC(path), Crc32Of(content));
  EXPECT_EQ(Settings::GetFileCRC(Write("abc2", "abc")), 891568578);  // 0x352441C2
  EXPECT_EQ(Settings::GetFileMD5(path), Md5Of(content));
  EXPECT_EQ(Settings::GetFileMD5(Write("abc3", "abc")), "900150983cd24fb0d6963f7d28e17f72");

  // Two workers at once, each with its own digest.
  const std::string other = Write("other.vorta3d", Pattern(content.size(), 9));
  // Each thread writes its own string, and both are read only after the joins, so the test itself
  // has no data race.
  std::string on_a;
  std::string on_b;
  std::thread a([&] {
    // Repeated to make it likelier that the two digests overlap; state shared between them would
    // then give wrong values.
    for (int i = 0; i < 4; ++i) on_a = Settings::GetFileMD5(path);
  });
  std::thread b([&] {
    for (int i = 0; i < 4; ++i) on_b = Settings::GetFileMD5(other);
  });
  a.join();
  b.join();
  EXPECT_EQ(on_a, Md5Of(content));
  EXPECT_EQ(on_b, Md5Of(dir.Read("other.vorta3d")));
}

// The pause comes once more than 8 buffers have been read: with 10 bytes each, that is after the
// ninth, at 90 of 100 bytes. The rest and the callback follow in the second step.
TEST_F(FileDigestTest, CrcTaskPausesAfterEightBuffers) {
  const std::string content = Pattern(100, 11);
  std::vector<uint8_t> buffer(10);
  // Values no digest can give, so that a callback that came too early would be seen.
  int64_t crc = -1;
  int64_t length = -1;
  vorta::Enumerator task = Settings::GetFileCRCAsync(
      Write("hundred", content), buffer, [&](int64_t c, int64_t l) { crc = c, length = l; });
  EXPECT_TRUE(task.MoveNext());  // paused after 90 bytes
  EXPECT_EQ(length, -1);
  EXPECT_FALSE(task.MoveNext());
  EXPECT_EQ(crc, Crc32Of(content));
  EXPECT_EQ(length, 100);

  // Exactly 8 buffers are not more than 8: done in one step.
  vorta::Enumerator eighty = Settings::GetFileCRCAsync(Write("eighty", Pattern(80, 2)), buffer,
                                                       [&](int64_t, int64_t l) { length = l; });
  EXPECT_FALSE(eighty.MoveNext());
  EXPECT_EQ(length, 80);

  // Both variables still hold results of the runs above, so the zeros prove that the callback is
  // made for an empty file as well.
  vorta::Enumerator empty = Settings::GetFileCRCAsync(
      Write("none", ""), buffer, [&](int64_t c, int64_t l) { crc = c, length = l; });
  EXPECT_FALSE(empty.MoveNext());  // reported at the first step
  EXPECT_EQ(crc, 0);
  EXPECT_EQ(length, 0);
}

TEST_F(FileDigestTest, Md5TasksEachHaveTheirOwnBuffer) {
  // 64 full reads, then one more byte: one pause.
  const std::string first = Pattern(64 * artifact::bundles::kMd5TaskRead + 1, 21);
  const std::string second = Pattern(3 * artifact::bundles::kMd5TaskRead, 22);
  std::string got_first;
  std::string got_second;
  vorta::Enumerator a = Settings::GetFileMD5Async(Write("first", first),
                                                  [&](const std::string& d) { got_first = d; });
  // Three reads stay below the 64 that lead to a pause, so this task starts and finishes while the
  // first one is halfway. A shared buffer or digest would spoil the first result.
  vorta::Enumerator b = Settings::GetFileMD5Async(Write("second", second),
                                                  [&](const std::string& d) { got_second = d; });
  EXPECT_TRUE(a.MoveNext());
  EXPECT_FALSE(b.MoveNext());  // runs between the two steps of the other
  EXPECT_FALSE(a.MoveNext());
  EXPECT_EQ(got_first, Md5Of(first));
  EXPECT_EQ(got_second, Md5Of(second));
}

TEST_F(FileDigestTest, MissingFileFailsEachDigest) {
  const std::string missing = dir.str() + "/missing.vorta3d";
  EXPECT_THROW(Settings::GetFileCRC(missing), vorta::IoError);
  EXPECT_THROW(Settings::GetFileCRCLite(missing), vorta::IoError);
  EXPECT_THROW(Settings::GetFileMD5(missing), vorta::IoError);
  std::vector<uint8_t> buffer(16);
  bool called = false;
  vorta::Enumerator crc =
      Settings::GetFileCRCAsync(missing, buffer, [&](int64_t, int64_t) { called = true; });
  // Creating the task does not touch the file; the error comes out of the first step, and the
  // callback is not made.
  EXPECT_THROW(crc.MoveNext(), vorta::IoError);
  vorta::Enumerator md5 =
      Settings::GetFileMD5Async(missing, [&](const std::string&) { called = true; });
  EXPECT_THROW(md5.MoveNext(), vorta::IoError);
  EXPECT_FALSE(called);
  // The message has to name the file. That the call throws at all is already checked above.
  try {
    Settings::GetFileMD5(missing);
  } catch (const vorta::IoError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.vorta3d"), std::string::npos) << e.what();
  }
  // A zero-length buffer would report every file as empty.
  std::vector<uint8_t> none;
  vorta::Enumerator zero = Settings::GetFileCRCAsync(Write("x", "x"), none, nullptr);
  // The refusal also waits for the first step, as the missing file did.
  EXPECT_THROW(zero.MoveNext(), vorta::ArgumentError);
}

}  // namespace
