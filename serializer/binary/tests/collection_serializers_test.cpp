// Array and list serializers over the memory streams and the platform adapters: the count
// prefix of each form, the count-form siblings, and the bounds every collection read and write
// checks.
#include "serializer/binary/collection_serializers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/io/stream.h"
#include "engine/types/errors.h"
#include "serializer/binary/tests/front_rig.h"
#include "serializer/binary/tests/stream_rig.h"
#include "serializer/streams/binary_adapters.h"
#include "testing/allocation_watch.h"

namespace {

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;
using serializer_tests::Bytes;
using serializer_tests::FrontRig;
using serializer_tests::StreamRig;
using Form = eCollectionCountType;

// A structure no serializer is registered for.
struct Spot {
  int32_t X = 0;
};

// SetUp calls this before each test, but the registry is global to the process, so the once flag
// lets the registrations run a single time.
void RegisterTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    fixture::Register();
    vorta::TypeRegistry::Global().Struct<Spot>("CollectionTest.Spot", "tests");
  });
}

template <class V>
const vorta::Type* Of() {
  return vorta::TypeRegistry::Global().Of<V>();
}

class CollectionSerializerTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterTypes(); }

  // The factory's serializer of C, in `form`.
  template <class C>
  Serializer<C>& Found(Form form = Form::Int) {
    // The lookup gives an untyped serializer. Casting to a reference makes a serializer of another
    // type throw std::bad_cast here, so callers can use Read and Write on the result directly.
    Serializer<>* s = rig.serializers.FindSerializer(Of<C>());
    EXPECT_NE(s, nullptr);
    return dynamic_cast<Serializer<C>&>(
        *s->CreateWithParameter(CollectionCountTypeAttribute(form)));
  }
  // Has to run before the nested list type is looked up; the tests that use that type call it
  // first.
  void RecordNested() { rig.Record<vorta::List<std::vector<int32_t>>>(); }
  template <class C>
  void ExpectRoundTrip(Form form, const C& value, const Bytes& bytes) {
    // The bytes are compared before reading, so a writer and reader that share the same mistake
    // still fail. The final position check catches a read that returns the right value but stops
    // short of the end or runs over it.
    StreamRig streams;
    Found<C>(form).Write(streams.writer, value);
    EXPECT_EQ(streams.Written(), bytes);
    IReader& r = streams.Reader();
    EXPECT_EQ(Found<C>(form).Read(r), value);
    EXPECT_EQ(r.Position(), int64_t(bytes.size()));
  }

  // GoogleTest makes a new fixture for each test, so the rig starts fresh each time while the type
  // registrations stay. It is constructed before SetUp runs, so type lookups belong in the test
  // bodies.
  FrontRig rig;
};

// The count is little-endian and takes four bytes for Int, one for Byte and two for Short; the
// int32 elements keep four bytes in each form. {1, 2} as Short is therefore 2 + 4 + 4 = 10 bytes.
TEST_F(CollectionSerializerTest, CountPrefixOfEachForm) {
  const struct {
    Form form;
    Bytes two;    // {1, 2}
    Bytes empty;  // also a missing collection
  } cases[] = {
      {Form::Int, {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, {0, 0, 0, 0}},
      {Form::Byte, {2, 1, 0, 0, 0, 2, 0, 0, 0}, {0}},
      {Form::Short, {2, 0, 1, 0, 0, 0, 2, 0, 0, 0}, {0, 0}},
  };
  // A vector and a List holding the same elements must give identical bytes, so a field can change
  // between the two without changing its stream.
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.form));
    ExpectRoundTrip(c.form, std::vector<int32_t>{1, 2}, c.two);
    ExpectRoundTrip(c.form, vorta::List<int32_t>{1, 2}, c.two);
    ExpectRoundTrip(c.form, std::vector<int32_t>{}, c.empty);
    ExpectRoundTrip(c.form, vorta::List<int32_t>{}, c.empty);
  }
  // Texts and vectors keep their own element forms.
  ExpectRoundTrip(Form::Byte, vorta::List<std::string>{"a", ""}, {2, 1, 0, 'a', 0, 0, 0});
  // Byte narrows the outer count alone. The texts above are count 2, a two-byte length 1 with 'a'
  // as a two-byte unit, then a two-byte length 0. Here count 1 is followed by x = 1 and y = -1,
  // the latter as four 0xFF bytes.
  ExpectRoundTrip(Form::Byte, std::vector<vorta::Vector2Int>{{1, -1}},
                  {1, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
}

TEST_F(CollectionSerializerTest, EachFormCarriesItsWholeRangeAndRefusesLongerOnes) {
  StreamRig streams(70'000);
  // 200 does not fit a signed byte: 0xC8 read as signed would be -56, so this pins the Byte count
  // as unsigned.
  vorta::List<uint8_t> list(200, 7);
  Found<vorta::List<uint8_t>>(Form::Byte).Write(streams.writer, list);
  EXPECT_EQ(streams.Written().front(), 0xC8);
  EXPECT_EQ(Found<vorta::List<uint8_t>>(Form::Byte).Read(streams.Reader()), list);

  const struct {
    Form form;
    // Byte counts use the full unsigned range, while Short counts are signed and end at 32,767.
    size_t longest;
  } cases[] = {{Form::Byte, 255}, {Form::Short, 32'767}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.form));
    StreamRig fits(70'000);
    std::vector<uint8_t> whole(c.longest, 1);
    Found<std::vector<uint8_t>>(c.form).Write(fits.writer, whole);
    EXPECT_EQ(Found<std::vector<uint8_t>>(c.form).Read(fits.Reader()), whole);

    // One more would carry a shortened count: refused before anything is written.
    StreamRig longer(70'000);
    // Cut to one byte, 256 would become 0; 32,768 in a signed 16-bit count would read back as
    // -32,768. The length of 0 below shows that the check comes before the prefix is written.
    whole.push_back(1);
    EXPECT_THROW(Found<std::vector<uint8_t>>(c.form).Write(longer.writer, whole),
                 vorta::ArgumentError);
    EXPECT_EQ(longer.writer.Length(), 0);
  }
}

TEST_F(CollectionSerializerTest, NegativeCountsRaise) {
  const struct {
    Form form;
    // The Int count is -1 and the Short count is 0x8000, or -32,768. Byte has no case because its
    // count is unsigned. An int32 follows each count, so the stream is not simply empty after it.
    Bytes bytes;
  } cases[] = {{Form::Int, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}},
               {Form::Short, {0x00, 0x80, 1, 0, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.form));
    StreamRig streams;
    EXPECT_THROW(Found<std::vector<int32_t>>(c.form).Read(streams.Over(c.bytes)),
                 vorta::ArgumentError);
    EXPECT_THROW(Found<vorta::List<int32_t>>(c.form).Read(streams.Over(c.bytes)),
                 vorta::ArgumentError);
  }
}

// Runs `read`, expecting ArgumentError and no allocation beyond a few kilobytes.
template <class F>
void ExpectRefusedWithoutAllocating(F read) {
  // The watch has to exist before the read starts so that it covers the whole call. Where it is
  // not available, the exception type alone is checked.
  testing_support::AllocationWatch watch;
  EXPECT_THROW(read(), vorta::ArgumentError);
  if (watch.Available()) {
    EXPECT_LT(watch.Largest(), 4096u);
  }
}

TEST_F(CollectionSerializerTest, CountsBeyondTheBytesLeftAreRefusedBeforeAllocating) {
  StreamRig streams;
  // 16,777,215 int32 announced, three bytes left.
  const Bytes damaged{0xFF, 0xFF, 0xFF, 0x00, 1, 2, 3};
  // Reserving room for the announced int32 values would take about 64 MB, far above the 4096-byte
  // limit. The texts are bounded too, since each needs at least its two-byte length.
  ExpectRefusedWithoutAllocating(
      [&] { Found<std::vector<int32_t>>().Read(streams.Over(damaged)); });
  ExpectRefusedWithoutAllocating(
      [&] { Found<vorta::List<std::string>>().Read(streams.Over(damaged)); });

  // Exactly what is left is read; one element more is refused.
  EXPECT_EQ(Found<std::vector<int32_t>>(Form::Byte).Read(streams.Over({2, 1, 0, 0, 0, 2, 0, 0, 0})),
            (std::vector<int32_t>{1, 2}));
  // Count 3 needs 3 * 4 = 12 bytes and 8 are left; the count of 2 above needs exactly those 8.
  EXPECT_THROW(
      Found<std::vector<int32_t>>(Form::Byte).Read(streams.Over({3, 1, 0, 0, 0, 2, 0, 0, 0})),
      vorta::ArgumentError);
  // Nested collections take at least their count prefix each.
  RecordNested();
  // Three inner arrays need 3 * 4 = 12 bytes for their Int counts alone, and 4 are left.
  EXPECT_THROW(
      Found<vorta::List<std::vector<int32_t>>>(Form::Byte).Read(streams.Over({3, 0, 0, 0, 0})),
      vorta::ArgumentError);

  // The same bound over the platform reader, whose stream knows its length.
  vorta::MemoryStream stream(damaged);
  vorta::BinaryReader platform(stream);
  IO::BinaryReader adapter(platform);
  ExpectRefusedWithoutAllocating([&] { Found<std::vector<int32_t>>().Read(adapter); });
}

// An int32 serializer that gives no minimum size, so only the library's cap bounds a count.
class Unsized final : public Serializer<int32_t> {
 public:
  int32_t Read(IReader& reader) override { return reader.ReadInt32(); }
  void Write(IWriter& writer, const int32_t& value) override { writer.Write(value); }
};

// Answers each lookup with the one serializer it was given, so a list built on it uses that
// element serializer and not the built-in one. It holds a plain pointer and does not own it, so
// the serializer must outlive it.
class OneSerializer final : public ISerializerFactory {
 public:
  explicit OneSerializer(Serializer<>* s) : s_(s) {}
  void SetTypeRecorder(ITypeRecorder*) override {}
  Serializer<>* FindSerializer(const vorta::Type*) override { return s_; }

 private:
  Serializer<>* s_;
};

TEST_F(CollectionSerializerTest, CollectionsAboveTheCapAreRefused) {
  Unsized element;
  OneSerializer factory(&element);
  ListSerializer<int32_t> list;
  list.SetSerializerFactory(&factory);
  list.Build();
  StreamRig streams;
  // 16,777,217 (2^24 + 1).
  ExpectRefusedWithoutAllocating([&] { list.Read(streams.Over({0x01, 0x00, 0x00, 0x01})); });

  // The default Int form can hold this count, so the refusal comes from the cap and not from the
  // width of the prefix. std::vector<bool> usually packs its elements as bits, which keeps such a
  // large collection cheap.
  std::vector<bool> tooLong(size_t(artifact::serializer::kMaxCollectionCount) + 1);
  EXPECT_THROW(Found<std::vector<bool>>().Write(streams.writer, tooLong), vorta::ArgumentError);
  EXPECT_EQ(streams.writer.Length(), 0);
}

TEST_F(CollectionSerializerTest, AnUnknownCountFormRaisesBeforeReadingOrWriting) {
  // The form has to be given to the constructor: CreateWithParameter answers an unknown form with
  // the serializer it was called on, as the siblings test shows.
  ArraySerializer<int32_t> odd(static_cast<Form>(7));
  odd.SetSerializerFactory(&rig.serializers);
  odd.Build();
  StreamRig streams;
  // The message is checked as well as the type, which EXPECT_THROW alone would not do.
  try {
    odd.Write(streams.writer, {1});
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "mCountType");
  }
  EXPECT_EQ(streams.writer.Length(), 0);
  // These bytes are a valid Int array {5}, so the form is the one thing that can fail. Position 0
  // afterwards shows that no count byte was consumed.
  IReader& r = streams.Over({1, 0, 0, 0, 5, 0, 0, 0});
  EXPECT_THROW(odd.Read(r), std::runtime_error);
  EXPECT_EQ(r.Position(), 0);
}

TEST_F(CollectionSerializerTest, CountFormSiblingsShareTheElementSerializer) {
  auto* root = dynamic_cast<ArraySerializer<int32_t>*>(
      rig.serializers.FindSerializer(Of<std::vector<int32_t>>()));
  ASSERT_NE(root, nullptr);
  Serializer<>* ints = rig.serializers.FindSerializer(Of<int32_t>());
  EXPECT_EQ(root->ElementSerializer(), ints);
  // Siblings are compared by pointer below: asking twice for the same form must give the same
  // object, not an equal copy.
  auto sibling = [](Serializer<>* s, Form form) {
    return dynamic_cast<ArraySerializer<int32_t>*>(
        s->CreateWithParameter(CollectionCountTypeAttribute(form)));
  };
  auto* byte = sibling(root, Form::Byte);
  auto* shrt = sibling(root, Form::Short);
  ASSERT_TRUE(byte && shrt);
  EXPECT_EQ(byte->CountType(), Form::Byte);
  EXPECT_EQ(shrt->CountType(), Form::Short);
  EXPECT_EQ(byte->ElementSerializer(), ints);
  EXPECT_EQ(shrt->ElementSerializer(), ints);
  // The serializer returns itself for its own form, for an unknown form and for an attribute that
  // has nothing to do with counts, so callers need not test for null in these cases.
  EXPECT_EQ(sibling(root, Form::Int), root);
  EXPECT_EQ(sibling(root, static_cast<Form>(9)), root);
  EXPECT_EQ(root->CreateWithParameter(FixedSizeAttribute(3)), root);
  // A sibling asked for another form gives the one its maker would, never its own width.
  EXPECT_EQ(sibling(byte, Form::Short), shrt);
  EXPECT_EQ(sibling(byte, Form::Int), root);
  EXPECT_EQ(sibling(byte, Form::Byte), byte);

  // A serializer made for one form alone makes the asked form on demand.
  ArraySerializer<int32_t> alone(Form::Byte);
  alone.SetSerializerFactory(&rig.serializers);
  alone.Build();
  auto* wide = sibling(&alone, Form::Int);
  ASSERT_NE(wide, nullptr);
  EXPECT_NE(wide, &alone);
  EXPECT_EQ(wide->CountType(), Form::Int);
  EXPECT_EQ(wide->ElementSerializer(), ints);
  EXPECT_EQ(sibling(&alone, Form::Int), wide);
  EXPECT_EQ(sibling(wide, Form::Byte), &alone);
  StreamRig streams;
  // The new sibling works without its own SetSerializerFactory and Build calls, and writes a
  // four-byte count although it came from a Byte serializer.
  wide->Write(streams.writer, {5});
  EXPECT_EQ(streams.Written(), (Bytes{1, 0, 0, 0, 5, 0, 0, 0}));
}

TEST_F(CollectionSerializerTest, WithoutAnElementSerializerOnlyEmptyCollectionsPass) {
  // The factory gives null for an array whose element type has no serializer, so the array
  // serializer is built by hand.
  EXPECT_EQ(rig.serializers.FindSerializer(Of<std::vector<Spot>>()), nullptr);
  ArraySerializer<Spot> spots;
  spots.SetSerializerFactory(&rig.serializers);
  spots.Build();
  EXPECT_EQ(spots.ElementSerializer(), nullptr);

  StreamRig streams;
  // A count of 0 never reaches an element, so no element serializer is needed for writing or
  // reading it.
  spots.Write(streams.writer, {});
  EXPECT_EQ(streams.Written(), (Bytes{0, 0, 0, 0}));
  EXPECT_TRUE(spots.Read(streams.Reader()).empty());

  StreamRig again;
  // The missing element serializer is noticed before the count is written. On reading, count 1
  // with four bytes left raises InvalidOperationError, not the ArgumentError of a count that is
  // too large.
  EXPECT_THROW(spots.Write(again.writer, {Spot{}}), vorta::InvalidOperationError);
  EXPECT_EQ(again.writer.Length(), 0);
  EXPECT_THROW(spots.Read(again.Over({1, 0, 0, 0, 1, 0, 0, 0})), vorta::InvalidOperationError);
}

TEST_F(CollectionSerializerTest, ElementCollectionsKeepThePlainForm) {
  // The expected 13 bytes are one byte for the outer count 2, then 1, 0, 0, 0, 7, 0, 0, 0 for {7}
  // and 0, 0, 0, 0 for {}.
  RecordNested();
  // The sibling's elements are read with the factory's plain int[] serializer: Int counts.
  ExpectRoundTrip(Form::Byte, vorta::List<std::vector<int32_t>>{{7}, {}},
                  {2, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0});
}

TEST_F(CollectionSerializerTest, AStreamEndingInsideACollectionGivesTheReadersError) {
  // Count 2 passes the bytes-left check, as two texts need at least 4 bytes and 8 remain. The
  // failure comes later, inside the second text, and so has the reader's own error type.
  StreamRig streams;
  // Two texts announced; the second claims five units and two bytes are left.
  EXPECT_THROW(Found<std::vector<std::string>>().Read(
                   streams.Over({2, 0, 0, 0, 1, 0, 'a', 0, 5, 0, 'b', 0})),
               vorta::OverflowError);
}

TEST_F(CollectionSerializerTest, RoundTripsOverThePlatformAdapters) {
  RecordNested();
  vorta::MemoryStream stream;
  vorta::BinaryWriter platformWriter(stream);
  IO::BinaryWriter writer(platformWriter);
  const vorta::List<std::string> texts{"one", "", "three"};
  const vorta::List<std::vector<int32_t>> nested{{1, 2}, {}, {3}};
  // Two collections go into one stream back to back, the second through the untyped object calls.
  // The second read works only if the first stops exactly at its own end.
  Found<vorta::List<std::string>>(Form::Short).Write(writer, texts);
  Found<vorta::List<std::vector<int32_t>>>().WriteAsObject(
      writer, vorta::TypeRegistry::Global().Box(nested));
  // Writer and reader share the stream and its position, so it has to be rewound before reading.
  stream.Seek(0, vorta::SeekOrigin::Begin);
  vorta::BinaryReader platformReader(stream);
  IO::BinaryReader reader(platformReader);
  EXPECT_EQ(Found<vorta::List<std::string>>(Form::Short).Read(reader), texts);
  EXPECT_EQ(Found<vorta::List<std::vector<int32_t>>>()
                .ReadAsObject(reader)
                .As<vorta::List<std::vector<int32_t>>>(),
            nested);
  EXPECT_EQ(stream.Position(), stream.Length());
}

}  // namespace
