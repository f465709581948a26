// Property delegates and their factory over fixture model classes: the factory's table, Build's
// checks, attributes, boxed access, and the bytes and model changes of single-value, array and
// list properties.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/types/errors.h"
#include "serializer/binary/property_delegate_factory.h"
#include "serializer/binary/tests/front_rig.h"
#include "serializer/binary/tests/stream_rig.h"

namespace {

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;
using artifact::serializer::NewDelegate;
using artifact::serializer::SerializerMakers;
using serializer_tests::Bytes;
using serializer_tests::FrontRig;
using serializer_tests::StreamRig;
using Form = eCollectionCountType;

namespace dt {
// Registered as an enum but given no serializer in these tests, so the factory has no delegate for
// it.
enum class Mood : int32_t { Calm = 0, Busy = 1 };
// The virtual destructor makes the class polymorphic, which lets a Sprout held as a Leaf be
// recovered as a Sprout.
struct Leaf {
  virtual ~Leaf() = default;
  int32_t Value = 0;
};
struct Sprout : Leaf {};
// Unrelated to Model by inheritance, yet with an Id of its own, so it can show that a model is
// matched by class and not by property name.
struct Other {
  int32_t Id = 0;
};
struct Spot {  // a structure without a serializer
  int32_t X = 0;
};
struct Holder {};  // stands for a generic class closed over int
struct Base {
  int32_t Id = 0;
};
// Each field serves one case of count form, nesting, accessor or attribute. The attributes named
// beside the fields are attached in Register, so a change to one has to be made in both places.
struct Model : Base {
  std::string Name;
  std::vector<int32_t> Values;
  vorta::List<int32_t> Counts;  // Byte
  vorta::List<int32_t> Plain;
  std::vector<int32_t> Odd;  // a count form outside the three
  std::vector<std::string> Words;
  std::vector<std::string> Codes;                       // FixedSize 4
  vorta::List<std::vector<int32_t>> Rows;               // Byte
  vorta::List<vorta::List<vorta::List<int32_t>>> Deep;  // Byte
  std::shared_ptr<Leaf> Child;
  Spot Where;
  std::vector<Spot> Spots;
  std::string Label;  // FixedSize 8, then Intern
  // A plain int like After; what makes Build refuse Hidden and Secret is only the non-public
  // setter and getter given at registration.
  int32_t Hidden = 0;
  int32_t Secret = 0;
  int32_t After = 0;
  // Behind the accessor properties "Kept" and "KeptList".
  std::vector<std::string> kept;
  vorta::List<int32_t> keptList;
};

// Registry types the tests compare by pointer. They are filled in once by Register and stay the
// same for the whole run.
struct Types {
  const vorta::Type* model;
  const vorta::Type* leaf;
  const vorta::Type* holder;
  const vorta::Type* thing;  // an interface
};

// Shared by the accessor setters, TracingText and TracingDelegate, so that the order of calls
// across them shows in one list. The fixture constructor empties it before each test.
std::vector<std::string> g_log;

// A comma follows each item, the last one too, so empty texts stay visible: {"a", "b", ""} becomes
// "a,b,,".
std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) out += s + ",";
  return out;
}

// Enters the fixture classes into the process-wide registry once, however many tests call it, and
// returns the same Types each time. Any helper may call it first, so no test depends on another
// having run.
const Types& Register() {
  static Types t;
  static std::once_flag once;
  std::call_once(once, [] {
    fixture::Register();
    auto& r = vorta::TypeRegistry::Global();
    r.Enum<Mood>("DelegateTest.Mood", "tests");
    t.leaf = &r.Class<Leaf>("DelegateTest.Leaf", "tests").Property("Value", &Leaf::Value).type();
    r.Class<Sprout>("DelegateTest.Sprout", "tests").Base<Leaf>();
    r.Class<Other>("DelegateTest.Other", "tests").Property("Id", &Other::Id);
    r.Struct<Spot>("DelegateTest.Spot", "tests").Property("X", &Spot::X);
    // Closes the generic definition over int, so that definition must already be in the registry;
    // the call to fixture::Register above comes first for that reason.
    t.holder = &r.Closed<Holder>(*r.FindByName("Ns.Box`1"), {r.Of<int32_t>()}).type();
    t.thing = &r.Interface("DelegateTest.IThing", "tests");
    r.Class<Base>("DelegateTest.Base", "tests").Property("Id", &Base::Id);
    // Each With applies to the property named just before it. The order of the two parameter
    // attributes on Label is itself under test, so reordering this chain can change what a test
    // sees.
    t.model = &r.Class<Model>("DelegateTest.Model", "tests")
                   .Base<Base>()
                   .Property("Name", &Model::Name)
                   .Property("Values", &Model::Values)
                   .Property("Counts", &Model::Counts)
                   .With(CollectionCountTypeAttribute(Form::Byte))
                   .Property("Plain", &Model::Plain)
                   .Property("Odd", &Model::Odd)
                   .With(CollectionCountTypeAttribute(static_cast<Form>(7)))
                   .Property("Words", &Model::Words)
                   .Property("Codes", &Model::Codes)
                   .With(FixedSizeAttribute(4))
                   .Property("Rows", &Model::Rows)
                   .With(CollectionCountTypeAttribute(Form::Byte))
                   .Property("Deep", &Model::Deep)
                   .With(CollectionCountTypeAttribute(Form::Byte))
                   .Property("Child", &Model::Child)
                   .Property("Where", &Model::Where)
                   .Property("Spots", &Model::Spots)
                   .Property("Label", &Model::Label)
                   .With(FixedSizeAttribute(8))
                   .With(vorta::DataMemberAttribute(2))
                   .With(InternAttribute{})
                   .Property("Hidden", &Model::Hidden)
                   .NonPublicSetter()
                   .Property("Secret", &Model::Secret)
                   .NonPublicGetter()
                   .Property("After", &Model::After)
                   .Property<std::vector<std::string>>(
                       "Kept", [](const Model& m) { return m.kept; },
                       [](Model& m, std::vector<std::string> v) {
                         // Logged before the move empties v. The entry shows what the setter was
                         // given at that moment, which is how the tests see an array that is set
                         // before its elements are read.
                         g_log.push_back("set " + Joined(v));
                         m.kept = std::move(v);
                       })
                   .Property<vorta::List<int32_t>>(
                       "KeptList", [](const Model& m) { return m.keptList; },
                       [](Model& m, vorta::List<int32_t> v) {
                         g_log.push_back("set list of " + std::to_string(v.size()));
                         m.keptList = std::move(v);
                       })
                   .Property<int32_t>(
                       "Total", [](const Model& m) { return m.Id + m.After; }, nullptr)
                   .type();
  });
  return t;
}
}  // namespace dt

template <class V>
const vorta::Type* Of() {
  return vorta::TypeRegistry::Global().Of<V>();
}

// Registers the fixture types first, so it can be used while a table of cases is being built.
// Properties inherited from Base are found as well, and an unknown name gives null.
const vorta::PropertyInfo* Prop(std::string_view name) {
  return dt::Register().model->FindProperty(name);
}

// A stand-in class serializer for Leaf: a presence flag, then Value.
class LeafSerializer final : public Serializer<std::shared_ptr<dt::Leaf>> {
 public:
  // A false flag ends the value: null takes one byte, and a present leaf takes five, the flag and
  // a four-byte Value.
  std::shared_ptr<dt::Leaf> Read(IReader& reader) override {
    if (!reader.ReadBoolean()) return nullptr;
    auto leaf = std::make_shared<dt::Leaf>();
    leaf->Value = reader.ReadInt32();
    return leaf;
  }
  void Write(IWriter& writer, const std::shared_ptr<dt::Leaf>& value) override {
    writer.Write(value != nullptr);
    if (value) writer.Write(value->Value);
  }
};

// Gives each test its own factories, with Leaf and the nested lists added to what FrontRig
// registers. Bound, Written and ReadInto then take property names, so a test can state bytes and
// model changes alone.
class DelegateTest : public ::testing::Test {
 protected:
  DelegateTest() {
    dt::Register();
    // The rig member is built before this body runs, so Leaf lands after the built-ins and vectors
    // in the registered list. The order test relies on that.
    rig.Register<std::shared_ptr<dt::Leaf>>(std::make_unique<LeafSerializer>());
    // RegisterAll covers a type, its array and its list. Rows and Deep nest further than that, so
    // their makers have to be recorded before a delegate can be created for them.
    rig.Record<vorta::List<std::vector<int32_t>>>();
    rig.Record<vorta::List<vorta::List<vorta::List<int32_t>>>>();
    g_log().clear();
  }
  static std::vector<std::string>& g_log() { return dt::g_log; }

  // The built delegate of a Model property.
  std::unique_ptr<PropertyDelegate<>> Bound(std::string_view name) {
    auto d = rig.Bound<dt::Model>(name);
    // An EXPECT, since ASSERT can only be used in a function that returns void. The property name
    // is streamed in because the helpers call this in loops.
    EXPECT_NE(d, nullptr) << name;
    return d;
  }
  // Writes the named properties of `m` in order.
  Bytes Written(const dt::Model& m, std::initializer_list<std::string_view> names) {
    StreamRig streams(4096);
    // A new delegate is built for each name, but the stream is the same one, so the results join
    // up in the order of the names.
    for (auto name : names) Bound(name)->Write(m, streams.writer);
    return streams.Written();
  }
  // Reads the named properties from `bytes` into `m`; the reader's position afterwards.
  int64_t ReadInto(dt::Model& m, Bytes bytes, std::initializer_list<std::string_view> names) {
    StreamRig streams;
    IReader& r = streams.Over(std::move(bytes));
    // Each read starts where the one before stopped. When one throws, m keeps whatever was already
    // stored in it, and several tests look at exactly that.
    for (auto name : names) Bound(name)->Read(m, r);
    return r.Position();
  }

  FrontRig rig;
};

// The factory's table, visible to the tests.
class Table : public PropertyDelegateFactory {
 public:
  using PropertyDelegateFactory::mConstructors;
  using PropertyDelegateFactory::PropertyDelegateFactory;
  // Looks at the table without going through Create, which may add an entry for the type it is
  // asked about.
  artifact::serializer::DelegateMaker At(const vorta::Type* type) const {
    auto it = mConstructors.find(type);
    return it == mConstructors.end() ? nullptr : it->second;
  }
};

TEST_F(DelegateTest, AnEmptyFactoryHasNoMakerUntilRegisterAll) {
  SerializerMakers makers;
  Table table(makers);
  // The maker table is empty as well, so nothing can be made on demand, and the failed request
  // must not leave an entry behind.
  EXPECT_EQ(table.Create(Of<int32_t>()), nullptr);
  EXPECT_TRUE(table.mConstructors.empty());

  table.RegisterAll<int32_t>();
  auto first = table.Create(Of<int32_t>());
  auto second = table.Create(Of<int32_t>());
  ASSERT_NE(dynamic_cast<PropertyDelegate<int32_t>*>(first.get()), nullptr);
  EXPECT_NE(first.get(), second.get());  // two delegates, one maker
  // The table holds a plain function pointer, so entries can be compared directly.
  EXPECT_EQ(table.At(Of<int32_t>()), &NewDelegate<PropertyDelegate<int32_t>>);
  EXPECT_NE(
      dynamic_cast<ArrayPropertyDelegate<int32_t>*>(table.Create(Of<std::vector<int32_t>>()).get()),
      nullptr);
  EXPECT_NE(
      dynamic_cast<ListPropertyDelegate<int32_t>*>(table.Create(Of<vorta::List<int32_t>>()).get()),
      nullptr);
  EXPECT_EQ(first->Order, 0);
  EXPECT_EQ(first->PropertyType(), Of<int32_t>());

  // Compares the whole map, keys and makers, to show that a second registration changes nothing.
  // The three entries are int, its array and its list.
  const auto once = table.mConstructors;
  table.RegisterAll<int32_t>();
  EXPECT_EQ(table.mConstructors, once);
  EXPECT_EQ(once.size(), 3u);
}

// Starts from recorded makers and an empty table, then follows the table's size as each request
// adds one entry.
TEST_F(DelegateTest, CreateRegistersOnlyTheKindAndTypeAsked) {
  const dt::Types& t = dt::Register();
  SerializerMakers makers;
  artifact::serializer::RecordMakers<std::shared_ptr<dt::Leaf>>(makers);
  artifact::serializer::RecordMakers<std::vector<std::shared_ptr<dt::Leaf>>>(makers);
  artifact::serializer::RecordMakers<std::shared_ptr<dt::Holder>>(makers);
  Table table(makers);
  using LeafPtr = std::shared_ptr<dt::Leaf>;

  auto leaf = table.Create(t.leaf);
  ASSERT_NE(dynamic_cast<PropertyDelegate<LeafPtr>*>(leaf.get()), nullptr);
  EXPECT_EQ(leaf->PropertyType(), t.leaf);
  // The makers recorded for Leaf also serve its list and array, yet asking for the class adds the
  // class alone.
  EXPECT_EQ(table.mConstructors.size(), 1u);

  EXPECT_NE(
      dynamic_cast<ListPropertyDelegate<LeafPtr>*>(table.Create(Of<vorta::List<LeafPtr>>()).get()),
      nullptr);
  EXPECT_EQ(table.mConstructors.size(), 2u);
  EXPECT_NE(
      dynamic_cast<ArrayPropertyDelegate<LeafPtr>*>(table.Create(Of<std::vector<LeafPtr>>()).get()),
      nullptr);
  EXPECT_EQ(table.mConstructors.size(), 3u);
  // An array of arrays: the array delegate over the one-dimensional array.
  auto jagged = table.Create(Of<std::vector<std::vector<LeafPtr>>>());
  // Made possible by the makers recorded for the one-dimensional array: that array type is the
  // element type here.
  EXPECT_NE(dynamic_cast<ArrayPropertyDelegate<std::vector<LeafPtr>>*>(jagged.get()), nullptr);
  // A generic class other than the list gets a typed delegate of that class.
  auto holder = table.Create(t.holder);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->PropertyType(), t.holder);
  // The class, its list, its array, the array of arrays and the closed generic: one entry for each
  // request so far.
  EXPECT_EQ(table.mConstructors.size(), 5u);

  // No delegate, and nothing stored for the type itself.
  for (const vorta::Type* type :
       {Of<dt::Mood>(), Of<dt::Spot>(), t.thing, Of<dt::Other>(), t.leaf->MakeArrayType(2),
        static_cast<const vorta::Type*>(nullptr)}) {
    SCOPED_TRACE(type ? type->QualifiedName() : "null");
    // The types asked for are an enum, a structure, an interface, a class whose makers were not
    // recorded, a two-dimensional array and null. Each must give null rather than raise.
    EXPECT_EQ(table.Create(type), nullptr);
    EXPECT_EQ(table.At(type), nullptr);
  }
}

TEST_F(DelegateTest, TheBuiltInsRegisterInTheFrontsOrderThenTheVectors) {
  const std::vector<const vorta::Type*> expected{
      Of<bool>(),     Of<uint8_t>(),        Of<vorta::DateTime>(), Of<double>(),
      Of<int16_t>(),  Of<int32_t>(),        Of<int64_t>(),         Of<int8_t>(),
      Of<float>(),    Of<std::string>(),    Of<uint16_t>(),        Of<uint32_t>(),
      Of<uint64_t>(), Of<vorta::Vector2>(), Of<vorta::Vector3>(),  Of<vorta::Vector2Int>()};
  // Takes thirteen built-ins and three vectors. The Leaf that the fixture registers afterwards is
  // left out by the count of 16.
  const std::vector<const vorta::Type*> builtIns(rig.registered.begin(),
                                                 rig.registered.begin() + 16);
  EXPECT_EQ(builtIns, expected);
  for (const vorta::Type* type : expected) {
    SCOPED_TRACE(type->QualifiedName());
    // Asks for each type alone, as a one-dimensional array and as a list, with the last two built
    // from registry definitions instead of C++ types. That proves both routes lead to the same
    // type object.
    for (const vorta::Type* asked :
         {type, type->MakeArrayType(1),
          type->Registry().BuiltInType(vorta::BuiltIn::ListDefinition)->MakeGenericType({type})}) {
      auto d = rig.delegates.Create(asked);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->PropertyType(), asked);
    }
  }
}

// Makers are called directly, past the factory, so that Build's own checks are what refuses. Spot,
// for one, would get no delegate from the factory at all.
TEST_F(DelegateTest, BuildRefusesPropertiesItCannotServe) {
  const struct {
    const char* what;
    artifact::serializer::DelegateMaker maker;
    const vorta::PropertyInfo* prop;
  } cases[] = {
      {"no property", &NewDelegate<PropertyDelegate<int32_t>>, nullptr},
      {"read-only", &NewDelegate<PropertyDelegate<int32_t>>, Prop("Total")},
      {"non-public setter", &NewDelegate<PropertyDelegate<int32_t>>, Prop("Hidden")},
      {"non-public getter", &NewDelegate<PropertyDelegate<int32_t>>, Prop("Secret")},
      {"long delegate, int property", &NewDelegate<PropertyDelegate<int64_t>>, Prop("After")},
      {"list delegate, array property", &NewDelegate<ListPropertyDelegate<int32_t>>,
       Prop("Values")},
      {"no serializer", &NewDelegate<PropertyDelegate<dt::Spot>>, Prop("Where")},
      {"no element serializer", &NewDelegate<ArrayPropertyDelegate<dt::Spot>>, Prop("Spots")},
  };
  StreamRig streams;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = c.maker();
    EXPECT_FALSE(d->Build<dt::Model>(rig.serializers, c.prop));
    // A refused Build must leave no trace: no name, no model type, and a Write that puts nothing
    // in the stream. The stream is shared by the cases, so its length has to stay zero throughout.
    EXPECT_EQ(d->PropertyName(), "");
    EXPECT_EQ(d->ModelType(), nullptr);
    dt::Model m;
    d->Write(m, streams.writer);
    EXPECT_EQ(streams.writer.Length(), 0);
  }

  // The model must be the declaring class or one derived from it.
  auto id = rig.delegates.Create(Of<int32_t>());
  EXPECT_FALSE(id->Build<dt::Other>(rig.serializers, Prop("After")));
  EXPECT_FALSE(id->Build(Of<int32_t>(), rig.serializers, Prop("After")));  // not a class
  // A built delegate is built once.
  EXPECT_TRUE(id->Build<dt::Model>(rig.serializers, Prop("After")));
  EXPECT_FALSE(id->Build<dt::Model>(rig.serializers, Prop("Id")));
  EXPECT_EQ(id->PropertyName(), "After");
}

TEST_F(DelegateTest, APropertyOfABaseClassIsReachedThroughTheModel) {
  auto id = Bound("Id");
  ASSERT_NE(id, nullptr);
  // The model type is the class Build was asked for, not the base class that declares the
  // property.
  EXPECT_EQ(id->ModelType(), dt::Register().model);
  dt::Model m;
  m.Id = 0x0A0B0C0D;
  EXPECT_EQ(Written(m, {"Id"}), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
  dt::Model back;
  ReadInto(back, {1, 0, 0, 0}, {"Id"});
  EXPECT_EQ(back.Id, 1);
  dt::Other other;
  // Other has an Id too, but the delegate is bound to Model, so the object's class decides and the
  // cast is refused.
  EXPECT_THROW(id->GetValue(other), vorta::InvalidCastError);
  StreamRig streams;
  EXPECT_THROW(id->Read(nullptr, streams.Over({1, 0, 0, 0})), vorta::NullReferenceError);
}

// A text serializer that logs what parameterises it; each attribute gives a new copy.
class TracingText final : public Serializer<std::string> {
 public:
  // The number counts the attributes applied so far: the registered serializer is 0, its copy is 1
  // and the copy of that is 2.
  explicit TracingText(int id = 0) : id_(id) {}
  Serializer<>* CreateWithParameter(const PropertyParameterAttribute& attribute) override {
    const char* kind = dynamic_cast<const FixedSizeAttribute*>(&attribute) ? "fixed" : "intern";
    dt::g_log.push_back("serializer " + std::to_string(id_) + " takes " + kind);
    // The copy is owned by the serializer it came from and handed out as a raw pointer, so it
    // lives only as long as that one does. Serializer 0 owns 1, which owns 2; the registered one
    // must outlive any delegate that uses the chain.
    copies_.push_back(std::make_unique<TracingText>(id_ + 1));
    return copies_.back().get();
  }
  std::string Read(IReader& reader) override { return reader.ReadString(); }
  void Write(IWriter& writer, const std::string& value) override {
    dt::g_log.push_back("written by " + std::to_string(id_));
    writer.Write(value);
  }

 private:
  int id_;
  std::vector<std::unique_ptr<TracingText>> copies_;
};

// Logs the delegate's own hook into the same list as the serializer, so that the order between the
// two can be checked.
class TracingDelegate final : public PropertyDelegate<std::string> {
 protected:
  void OnProcessPropertyParameter(const PropertyParameterAttribute& attribute) override {
    dt::g_log.push_back(dynamic_cast<const FixedSizeAttribute*>(&attribute) ? "delegate fixed"
                                                                            : "delegate intern");
  }
};

TEST_F(DelegateTest, ParameterAttributesApplyInDeclarationOrder) {
  SerializerMakers makers;
  SerializerFactory factory(makers);
  factory.Register<std::string>(std::make_unique<TracingText>());
  TracingDelegate d;
  ASSERT_TRUE(d.Build<dt::Model>(factory, Prop("Label")));
  StreamRig streams;
  dt::Model m;
  d.Write(m, streams.writer);
  // For each attribute the serializer is asked first and the delegate told next, and the second
  // attribute goes to the copy the first one produced. The data member attribute between them
  // leaves no entry, as it is not a parameter attribute. The write then uses the last copy.
  EXPECT_EQ(g_log(), (std::vector<std::string>{"serializer 0 takes fixed", "delegate fixed",
                                               "serializer 1 takes intern", "delegate intern",
                                               "written by 2"}));

  // Through a collection delegate the attributes reach the elements: four units each.
  dt::Model codes;
  // One text is shorter than four units and one is longer. "ab" is padded with two zero units and
  // "cdefg" is cut to "cdef", so each takes eight bytes without a length of its own, after a
  // four-byte count.
  codes.Codes = {"ab", "cdefg"};
  EXPECT_EQ(Written(codes, {"Codes"}),
            (Bytes{2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0, 0, 'c', 0, 'd', 0, 'e', 0, 'f', 0}));
  dt::Model back;
  ReadInto(back, Written(codes, {"Codes"}), {"Codes"});
  EXPECT_EQ(back.Codes, (std::vector<std::string>{"ab", "cdef"}));
  // The shared text serializer keeps the counted form.
  dt::Model named;
  // Codes was given a fixed-size serializer of its own, so Name still writes a two-byte length of
  // 2 and then its two units.
  named.Name = "ab";
  EXPECT_EQ(Written(named, {"Name"}), (Bytes{2, 0, 'a', 0, 'b', 0}));
}

// Gives the comparisons of different value types one signature, so that a row of the table can
// hold a function pointer. Both boxes must hold a T.
template <class T>
bool SameValue(const vorta::Boxed& a, const vorta::Boxed& b) {
  return a.As<T>() == b.As<T>();
}

// Runs delegates that were made but never built through the four calls. Value types must give a
// boxed default of their own type, and texts, classes and collections a null box.
TEST_F(DelegateTest, AnInvalidDelegateDoesNothingAndGivesDefaults) {
  auto& registry = vorta::TypeRegistry::Global();
  const struct {
    const char* what;
    artifact::serializer::DelegateMaker maker;
    vorta::Boxed expected;  // null for texts, classes and collections
    bool (*same)(const vorta::Boxed&, const vorta::Boxed&);
  } cases[] = {
      {"bool", &NewDelegate<PropertyDelegate<bool>>, registry.Box(false), &SameValue<bool>},
      {"byte", &NewDelegate<PropertyDelegate<uint8_t>>, registry.Box(uint8_t(0)),
       &SameValue<uint8_t>},
      {"DateTime", &NewDelegate<PropertyDelegate<vorta::DateTime>>,
       registry.Box(*vorta::DateTime::FromTicks(0)), &SameValue<vorta::DateTime>},
      {"double", &NewDelegate<PropertyDelegate<double>>, registry.Box(0.0), &SameValue<double>},
      {"int", &NewDelegate<PropertyDelegate<int32_t>>, registry.Box(int32_t(0)),
       &SameValue<int32_t>},
      {"enum", &NewDelegate<PropertyDelegate<dt::Mood>>, registry.Box(dt::Mood::Calm),
       &SameValue<dt::Mood>},
      {"ulong", &NewDelegate<PropertyDelegate<uint64_t>>, registry.Box(uint64_t(0)),
       &SameValue<uint64_t>},
      {"Vector2", &NewDelegate<PropertyDelegate<vorta::Vector2>>,
       registry.Box(vorta::Vector2(0, 0)), &SameValue<vorta::Vector2>},
      {"Vector2Int", &NewDelegate<PropertyDelegate<vorta::Vector2Int>>,
       registry.Box(vorta::Vector2Int(0, 0)), &SameValue<vorta::Vector2Int>},
      {"Vector3", &NewDelegate<PropertyDelegate<vorta::Vector3>>,
       registry.Box(vorta::Vector3(0, 0, 0)), &SameValue<vorta::Vector3>},
      {"string", &NewDelegate<PropertyDelegate<std::string>>, {}, nullptr},
      {"class", &NewDelegate<PropertyDelegate<std::shared_ptr<dt::Leaf>>>, {}, nullptr},
      {"array", &NewDelegate<ArrayPropertyDelegate<int32_t>>, {}, nullptr},
      {"list", &NewDelegate<ListPropertyDelegate<int32_t>>, {}, nullptr},
  };
  StreamRig streams;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = c.maker();
    dt::Model m;
    m.After = 3;
    // Eight bytes are on offer, enough for an int or a double, so a position of zero shows that
    // the delegate did not read rather than that it could not.
    IReader& r = streams.Over({1, 2, 3, 4, 5, 6, 7, 8});
    d->Read(m, r);
    EXPECT_EQ(r.Position(), 0);
    d->Write(m, streams.writer);
    EXPECT_EQ(streams.writer.Length(), 0);
    const vorta::Boxed value = d->GetValue(m);
    EXPECT_EQ(value.GetType(), c.expected.GetType());
    if (c.same) {
      EXPECT_TRUE(c.same(value, c.expected));
    }
    // Neither the null nor the int64 raises here, although a built int delegate refuses both;
    // without a binding the value is not looked at.
    d->SetValue(m, vorta::Boxed());
    d->SetValue(m, registry.Box(int64_t(9)));
    EXPECT_EQ(m.After, 3);
  }
}

// Walks through the kinds of property, since what null means depends on the type: an error for an
// int, the empty text for a string and a null pointer for a class.
TEST_F(DelegateTest, SetValueChecksTheBoxedValue) {
  auto& registry = vorta::TypeRegistry::Global();
  dt::Model m;
  auto after = Bound("After");
  after->SetValue(m, registry.Box(int32_t(7)));
  EXPECT_EQ(m.After, 7);
  EXPECT_EQ(after->GetValue(m).As<int32_t>(), 7);
  EXPECT_THROW(after->SetValue(m, vorta::Boxed()), vorta::NullReferenceError);
  // The value 7 would fit, but a box must hold the property's own type; no number is converted.
  EXPECT_THROW(after->SetValue(m, registry.Box(int64_t(7))), vorta::InvalidCastError);
  EXPECT_THROW(after->SetValue(m, registry.Box(std::string("7"))), vorta::InvalidCastError);
  EXPECT_EQ(m.After, 7);

  auto name = Bound("Name");
  m.Name = "x";
  name->SetValue(m, vorta::Boxed());  // the missing text: empty
  EXPECT_EQ(m.Name, "");
  EXPECT_THROW(name->SetValue(m, registry.Box(int32_t(1))), vorta::InvalidCastError);

  auto child = Bound("Child");
  auto sprout = std::make_shared<dt::Sprout>();
  child->SetValue(m, registry.Box(sprout));  // a derived instance is taken as it is
  EXPECT_EQ(m.Child.get(), sprout.get());
  // The box still knows the instance as a Sprout, although the property is declared as a Leaf.
  EXPECT_EQ(child->GetValue(m).As<std::shared_ptr<dt::Sprout>>(), sprout);
  EXPECT_THROW(child->SetValue(m, registry.Box(std::make_shared<dt::Other>())),
               vorta::InvalidCastError);
  child->SetValue(m, vorta::Boxed());
  EXPECT_EQ(m.Child, nullptr);

  auto values = Bound("Values");
  values->SetValue(m, registry.Box(std::vector<int32_t>{1, 2}));
  EXPECT_EQ(m.Values, (std::vector<int32_t>{1, 2}));
  // A list and an array of the same element type are different types, and one is not turned into
  // the other.
  EXPECT_THROW(values->SetValue(m, registry.Box(vorta::List<int32_t>{1})), vorta::InvalidCastError);
}

TEST_F(DelegateTest, MissingAndEmptyCollectionsWriteACountOfZero) {
  dt::Model m;
  m.After = 5;
  const Bytes bytes = Written(m, {"Values", "Counts", "After"});
  // Four bytes of count for Values, one for Counts because of its attribute, then the four bytes
  // of After: nine in all, with no filler for the empty collections.
  EXPECT_EQ(bytes, (Bytes{0, 0, 0, 0, 0, 5, 0, 0, 0}));  // the next property right after
  dt::Model back;
  // Starts with a leftover element, so that a read that skipped over a count of zero would be
  // noticed.
  back.Values = {9};
  EXPECT_EQ(ReadInto(back, bytes, {"Values", "Counts", "After"}), int64_t(bytes.size()));
  EXPECT_TRUE(back.Values.empty());
  EXPECT_EQ(back.After, 5);

  // A class property writes what its serializer makes of null.
  EXPECT_EQ(Written(m, {"Child"}), (Bytes{0}));
}

TEST_F(DelegateTest, ByteCountsCarry255AndRefuseMore) {
  dt::Model m;
  m.Counts.assign(200, 1);
  const Bytes bytes = Written(m, {"Counts"});
  // 200 is 0xC8, above 127, so the count has to be read back as unsigned; taken as a signed byte
  // it would be -56.
  EXPECT_EQ(bytes.front(), 0xC8);
  dt::Model back;
  ReadInto(back, bytes, {"Counts"});
  EXPECT_EQ(back.Counts, m.Counts);

  // 256 would wrap to 0 in one byte and the elements would then be read as something else. The
  // count is checked before anything is written, so the stream stays empty.
  m.Counts.assign(256, 1);
  StreamRig streams(4096);
  EXPECT_THROW(Bound("Counts")->Write(m, streams.writer), vorta::ArgumentError);
  EXPECT_EQ(streams.writer.Length(), 0);
}

TEST_F(DelegateTest, AListPropertyIsRefilledInPlace) {
  dt::Model m;
  m.Counts = {9, 9, 9};
  // Room for more than the two elements to come, so a refill in place has no cause to allocate and
  // the storage address can stand for the list's identity.
  m.Counts.reserve(16);
  const int32_t* storage = m.Counts.data();
  ReadInto(m, {2, 1, 0, 0, 0, 2, 0, 0, 0}, {"Counts"});
  EXPECT_EQ(m.Counts, (vorta::List<int32_t>{1, 2}));
  EXPECT_EQ(m.Counts.data(), storage);  // the model's own list, not a new one

  // Behind accessor functions the list read goes to the setter once.
  m.keptList = {9};
  // KeptList has no count attribute, so its count takes four bytes. Its getter returns a copy, so
  // refilling that copy alone would not reach the model; the setter has to be called.
  ReadInto(m, {1, 0, 0, 0, 4, 0, 0, 0}, {"KeptList"});
  EXPECT_EQ(m.keptList, (vorta::List<int32_t>{4}));
  EXPECT_EQ(g_log(), (std::vector<std::string>{"set list of 1"}));
}

TEST_F(DelegateTest, AnArrayPropertyGetsItsNewArrayBeforeTheElements) {
  // Three texts announced; the third is cut short.
  const Bytes cut{3, 0, 0, 0, 1, 0, 'a', 0, 1, 0, 'b', 0, 4, 0, 'c', 0};
  dt::Model m;
  m.Words = {"old", "old", "old"};
  // The third text announces four units and only one follows. By then "a" and "b" are in the new
  // array, which is why the old texts are gone and the third one is empty.
  EXPECT_THROW(ReadInto(m, cut, {"Words"}), vorta::OverflowError);
  EXPECT_EQ(m.Words, (std::vector<std::string>{"a", "b", ""}));

  m.kept = {"old"};
  EXPECT_THROW(ReadInto(m, cut, {"Kept"}), vorta::OverflowError);
  // The first call hands over three empty texts before any element is read. The second passes on
  // what had arrived when the read failed, so the model behind the accessors ends up like the
  // plain field above.
  EXPECT_EQ(g_log(), (std::vector<std::string>{"set ,,,", "set a,b,,"}));
  EXPECT_EQ(m.kept, (std::vector<std::string>{"a", "b", ""}));

  g_log().clear();
  ReadInto(m, {1, 0, 0, 0, 1, 0, 'z', 0}, {"Kept"});
  // A read that succeeds makes the same two calls, first with the empty array and then with the
  // filled one, so a setter must cope with being called twice.
  EXPECT_EQ(g_log(), (std::vector<std::string>{"set ,", "set z,"}));
}

TEST_F(DelegateTest, ACountFormReachesOneLevelOfElementCollections) {
  dt::Model m;
  m.Rows = {{1, 2}, {}};
  const Bytes rows = Written(m, {"Rows"});
  // The outer count and both row counts take one byte each: 2 rows, then 2 and its two ints, then
  // 0 for the empty row.
  EXPECT_EQ(rows, (Bytes{2, 2, 1, 0, 0, 0, 2, 0, 0, 0, 0}));
  dt::Model back;
  ReadInto(back, rows, {"Rows"});
  EXPECT_EQ(back.Rows, m.Rows);

  // Outer and middle counts are one byte; the innermost stay four.
  m.Deep = {{{7}}};
  const Bytes deep = Written(m, {"Deep"});
  // One byte for the outer list, one for the middle one, then a four-byte count and the four-byte
  // 7: ten bytes in all.
  EXPECT_EQ(deep, (Bytes{1, 1, 1, 0, 0, 0, 7, 0, 0, 0}));
  ReadInto(back, deep, {"Deep"});
  EXPECT_EQ(back.Deep, m.Deep);

  // A delegate takes a form outside the three as Int.
  m.Odd = {3};
  // Odd carries the form value 7 from Register, and its count still comes out in four bytes.
  EXPECT_EQ(Written(m, {"Odd"}), (Bytes{1, 0, 0, 0, 3, 0, 0, 0}));
}

TEST_F(DelegateTest, NegativeCountsRaiseAndLeaveThePropertyAsItWas) {
  // The first four bytes are -2 as an int32. The count has to be refused before a list is cleared
  // or an array is replaced, or the old contents would be lost.
  const Bytes negative{0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0};
  // An array field, a list field and an array behind accessors store their results in different
  // ways, so each is tried.
  for (const char* name : {"Values", "Plain", "Kept"}) {
    SCOPED_TRACE(name);
    dt::Model m;
    m.Values = {9};
    m.Plain = {9};
    m.kept = {"9"};
    EXPECT_THROW(ReadInto(m, negative, {name}), vorta::ArgumentError);
    EXPECT_EQ(m.Values, (std::vector<int32_t>{9}));
    EXPECT_EQ(m.Plain, (vorta::List<int32_t>{9}));
    EXPECT_EQ(m.kept, (std::vector<std::string>{"9"}));
  }
  // The setter behind Kept was not called even once, so not even an empty array reached the model.
  EXPECT_TRUE(g_log().empty());
}

}  // namespace
