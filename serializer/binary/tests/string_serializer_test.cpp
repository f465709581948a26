/*
 * Checks the text serializer on real streams: the bytes of its counted and fixed-size forms, the
 * copies that attributes produce, and the failure when a length exceeds the data. Variants come
 * from CreateWithParameter on a shared serializer, and the first two tests write through a rig and
 * read the same bytes back. In the memory streams a counted text is a 16-bit unit count followed
 * by two-byte units, while the fixed form stores no count. Reads must therefore use the
 * serializers in the order of the writes.
 */
#include <gtest/gtest.h>

#include "engine/io/stream.h"
#include "engine/text/intern_pool.h"
#include "engine/types/errors.h"
#include "serializer/binary/string_serializer.h"
#include "serializer/binary/tests/stream_rig.h"
#include "serializer/streams/binary_adapters.h"

namespace {

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;
using serializer_tests::Bytes;
using serializer_tests::StreamRig;

TEST(StringSerializerTest, CountedAndFixedForms) {
  StringSerializer shared;
  FixedSizeAttribute four(4);
  auto* fixed = dynamic_cast<StringSerializer*>(shared.CreateWithParameter(four));
  ASSERT_NE(fixed, nullptr);

  StreamRig rig;
  shared.Write(rig.writer, "Ab");
  fixed->Write(rig.writer, "Ab");      // zero-padded
  fixed->Write(rig.writer, "Abcdef");  // cut
  fixed->Write(rig.writer, "");        // the missing text: eight zero bytes
  fixed->WriteAsObject(rig.writer, vorta::Boxed());
  shared.WriteAsObject(rig.writer, vorta::Boxed());
  // The counted "Ab" takes 2 + 4 bytes, each of the four fixed texts 4 units or 8 bytes, and the
  // missing counted text only a zero count: 6 + 32 + 2 = 40.
  EXPECT_EQ(rig.Written(), (Bytes{2,   0, 'A', 0, 'b', 0,          //
                                  'A', 0, 'b', 0, 0,   0, 0,   0,  //
                                  'A', 0, 'b', 0, 'c', 0, 'd', 0,  //
                                  0,   0, 0,   0, 0,   0, 0,   0,  //
                                  0,   0, 0,   0, 0,   0, 0,   0,  //
                                  0,   0}));
  IReader& r = rig.Reader();
  EXPECT_EQ(shared.Read(r), "Ab");
  EXPECT_EQ(fixed->Read(r), "Ab");
  EXPECT_EQ(fixed->Read(r), "Abcd");
  EXPECT_EQ(fixed->Read(r), "");
  // Zero bytes cannot tell a missing text from an empty one, so the empty box that was written
  // comes back as an empty string.
  EXPECT_EQ(fixed->ReadAsObject(r).As<std::string>(), "");
  EXPECT_EQ(shared.ReadAsObject(r).GetType(), vorta::TypeRegistry::Global().Of<std::string>());
  // Both forms consumed exactly what they wrote, with nothing left over.
  EXPECT_EQ(r.Position(), r.Length());
}

TEST(StringSerializerTest, ParametersGiveOnePrivateCopyAndLeaveTheSharedOne) {
  StringSerializer shared;
  FixedSizeAttribute eight(8);
  InternAttribute intern;
  CollectionCountTypeAttribute count(eCollectionCountType::Byte);

  // The collection count attribute does not affect a text serializer, so it returns itself and no
  // copy is made.
  EXPECT_EQ(shared.CreateWithParameter(count), &shared);
  Serializer<>* copy = shared.CreateWithParameter(eight);
  EXPECT_NE(copy, &shared);
  EXPECT_EQ(copy->CreateWithParameter(intern), copy);  // the copy takes further attributes
  EXPECT_EQ(copy->CreateWithParameter(count), copy);
  Serializer<>* other = shared.CreateWithParameter(intern);  // another property, another copy
  EXPECT_NE(other, copy);
  EXPECT_NE(other, &shared);

  auto& pool = vorta::text::InternPool::Shared();
  auto* text = dynamic_cast<StringSerializer*>(copy);
  ASSERT_NE(text, nullptr);
  StreamRig rig;
  text->Write(rig.writer, "private-copy-text");
  shared.Write(rig.writer, "shared-serializer-text");
  // The 17-letter text is cut to 8 units, 16 bytes. The other has 22 letters, giving 2 + 44, so
  // the total is 62.
  EXPECT_EQ(rig.writer.Length(), 16 + 2 + 2 * 22);  // fixed 8 units, then the counted form
  IReader& r = rig.Reader();
  EXPECT_EQ(text->Read(r), "private-");
  EXPECT_EQ(shared.Read(r), "shared-serializer-text");
  // Find gives a view with null data for an absent text. The pool is shared, so the absence check
  // below needs a text that nothing else interns.
  EXPECT_NE(pool.Find("private-").data(), nullptr);                // interned by the copy
  EXPECT_EQ(pool.Find("shared-serializer-text").data(), nullptr);  // the shared one does not
}

TEST(StringSerializerTest, ALengthBeyondTheRemainingBytesFailsAndLeavesThePosition) {
  StringSerializer counted;
  FixedSizeAttribute big(1'000'000);
  Serializer<std::string>* fixed =
      dynamic_cast<StringSerializer*>(counted.CreateWithParameter(big));
  StreamRig rig;
  std::string value = "kept";
  // The counted form would need 131,070 bytes with two left after the count, and the fixed form
  // 2,000,000 with four in the buffer.
  IReader& r = rig.Over({0xFF, 0xFF, 'A', 0});  // 65,535 units claimed, one present
  EXPECT_THROW(value = counted.Read(r), vorta::OverflowError);
  EXPECT_THROW(value = fixed->Read(r), vorta::OverflowError);
  EXPECT_EQ(r.Position(), 0);
  EXPECT_EQ(value, "kept");

  // The platform form: a 7-bit byte count of 2^31 - 1 over three bytes.
  vorta::MemoryStream stream(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x07, 'a', 'b', 'c'});
  vorta::BinaryReader platform(stream);
  IO::BinaryReader adapter(platform);
  // Four 0xFF bytes supply 28 one bits and 0x07 three more, giving the count. This path reports
  // the end of the stream, not an overflow.
  EXPECT_THROW(value = counted.Read(adapter), vorta::EndOfStreamError);
  // Gives the fixed read a known start, so the position check below tests what that read leaves
  // behind.
  stream.Seek(0, vorta::SeekOrigin::Begin);
  EXPECT_THROW(value = fixed->Read(adapter), vorta::EndOfStreamError);
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_EQ(value, "kept");
}

}  // namespace
