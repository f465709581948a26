#include "engine/io/stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/io/binary_writer.h"
#include "testing/temp_dir.h"

namespace vorta {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(Stream& s) {
  s.Seek(0, SeekOrigin::Begin);
  Bytes out(static_cast<size_t>(s.Length()));
  EXPECT_EQ(s.Read(out.data(), out.size()), out.size());
  return out;
}

// The behaviour both stream kinds share, run over each.
void CheckSeekableStream(Stream& s) {
  const uint8_t abc[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  s.Write(abc);
  EXPECT_EQ(s.Position(), 6);
  EXPECT_EQ(s.Length(), 6);

  // Seek back and overwrite the first four bytes with an int.
  EXPECT_EQ(s.Seek(0, SeekOrigin::Begin), 0);
  BinaryWriter(s).WriteInt32(0x04030201);
  EXPECT_EQ(s.Length(), 6);
  EXPECT_EQ(ReadAll(s), (Bytes{1, 2, 3, 4, 'e', 'f'}));

  // Seeking from the end and from the current position; before the start is an error.
  EXPECT_EQ(s.Seek(-2, SeekOrigin::End), 4);
  EXPECT_EQ(s.ReadByte(), 'e');
  EXPECT_EQ(s.Seek(-1, SeekOrigin::Current), 4);
  EXPECT_THROW(s.Seek(-7, SeekOrigin::End), IoError);
  EXPECT_EQ(s.Position(), 4);

  // A write past the end leaves a zero-filled gap; reads at the end return 0 bytes.
  s.Seek(8, SeekOrigin::Begin);
  EXPECT_EQ(s.Remaining(), 0);
  uint8_t buf[4];
  EXPECT_EQ(s.Read(buf, sizeof buf), 0u);
  EXPECT_EQ(s.ReadByte(), -1);
  const uint8_t z[] = {'z'};
  s.Write(z);
  EXPECT_EQ(ReadAll(s), (Bytes{1, 2, 3, 4, 'e', 'f', 0, 0, 'z'}));

  // Truncation moves a position beyond the new end back to it.
  s.SetLength(3);
  EXPECT_EQ(s.Length(), 3);
  EXPECT_EQ(s.Position(), 3);
  EXPECT_EQ(ReadAll(s), (Bytes{1, 2, 3}));

  s.Close();
  EXPECT_TRUE(s.IsClosed());
  EXPECT_THROW(s.Position(), IoError);
  EXPECT_THROW(s.Write(z), IoError);
}

TEST(Stream, MemoryStream) {
  MemoryStream s;
  CheckSeekableStream(s);
}

TEST(Stream, FileStream) {
  testing_support::TempDir dir;
  auto s = FileStream::Open((dir / "s.bin").string(), FileMode::Create, FileAccess::ReadWrite);
  ASSERT_NE(s, nullptr);
  CheckSeekableStream(*s);
}

TEST(MemoryStream, GrowsByDoublingAndHandsOverItsBytes) {
  MemoryStream s(4);
  EXPECT_GE(s.Capacity(), 4u);
  const Bytes five(5, 7);
  s.Write(five);
  EXPECT_GE(s.Capacity(), 8u);
  EXPECT_EQ(s.TakeBytes(), five);
  EXPECT_EQ(s.Length(), 0);
  EXPECT_EQ(s.Position(), 0);

  MemoryStream over(Bytes{1, 2});
  EXPECT_EQ(over.Position(), 0);
  EXPECT_EQ(over.Length(), 2);
}

TEST(FileStream, OpenModesAndAccess) {
  testing_support::TempDir dir;
  const std::string path = (dir / "f.bin").string();
  std::string error;

  EXPECT_EQ(FileStream::OpenRead(path, &error), nullptr);  // missing
  EXPECT_NE(error.find("f.bin"), std::string::npos);

  auto created = FileStream::Open(path, FileMode::CreateNew, FileAccess::Write);
  ASSERT_NE(created, nullptr);
  const uint8_t ab[] = {'a', 'b'};
  created->Write(ab);
  uint8_t b;
  EXPECT_THROW(created->Read(&b, 1), IoError);  // write-only
  created->Close();
  EXPECT_EQ(FileStream::Open(path, FileMode::CreateNew, FileAccess::Write), nullptr);

  auto appender = FileStream::Open(path, FileMode::Append, FileAccess::Write);
  ASSERT_NE(appender, nullptr);
  appender->Write(ab);
  appender->Close();
  EXPECT_EQ(dir.Read("f.bin"), "abab");

  auto reader = FileStream::OpenRead(path);
  ASSERT_NE(reader, nullptr);
  EXPECT_FALSE(reader->CanWrite());
  EXPECT_THROW(reader->Write(ab), IoError);
  EXPECT_EQ(reader->Length(), 4);

  auto truncating = FileStream::Open(path, FileMode::Create, FileAccess::Write);
  ASSERT_NE(truncating, nullptr);
  EXPECT_EQ(truncating->Length(), 0);

  EXPECT_EQ(FileStream::OpenRead(dir.str()), nullptr);  // a folder is not a file
}

TEST(FileStream, AlternatesReadsAndWritesOnOneHandle) {
  testing_support::TempDir dir;
  dir.Write("rw.bin", "0123456789");
  auto s = FileStream::Open((dir / "rw.bin").string(), FileMode::Open, FileAccess::ReadWrite);
  ASSERT_NE(s, nullptr);
  uint8_t two[2];
  ASSERT_EQ(s->Read(two, 2), 2u);
  const uint8_t xy[] = {'x', 'y'};
  s->Write(xy);  // lands at position 2, not at the end of the read-ahead buffer
  EXPECT_EQ(s->Position(), 4);
  ASSERT_EQ(s->Read(two, 2), 2u);
  EXPECT_EQ(two[0], '4');
  s->Close();
  EXPECT_EQ(dir.Read("rw.bin"), "01xy456789");
}

}  // namespace
}  // namespace vorta
