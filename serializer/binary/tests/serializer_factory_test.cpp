// The factory with stand-in collection and class serializers: they find their element and
// property serializers through the factory when built, as the real ones do, and log it.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/types/errors.h"
#include "serializer/binary/element_serializers.h"
#include "serializer/binary/serializer_factory.h"
#include "serializer/binary/string_serializer.h"
#include "serializer/tests/support/fixture_types.h"

namespace {

using namespace Kestrune::Serializer;
using namespace Kestrune::Serializer::Binary;
using artifact::serializer::SerializerMakers;

struct Leaf {
  int32_t Value = 0;
};
struct Point {
  int32_t X = 0;
};
// Next and Children both lead back to Node, so building its serializer asks the factory for Node
// again, once directly and once through the list.
struct Node {
  std::shared_ptr<Node> Next;
  vorta::List<std::shared_ptr<Node>> Children;
  std::vector<Point> Points;  // no maker for the array of a struct: found as null
};
enum class Mood : int32_t { Calm = 0 };

struct TestTypes {
  const vorta::Type* leaf;
  const vorta::Type* node;
  const vorta::Type* point;
  const vorta::Type* mood;
  const vorta::Type* thing;  // an interface
};

// Registers the test types on the first call and returns the same table afterwards. The once_flag
// keeps later tests in the process from registering the same names again.
const TestTypes& Types() {
  static TestTypes t;
  static std::once_flag once;
  std::call_once(once, [] {
    fixture::Register();
    auto& r = vorta::TypeRegistry::Global();
    t.leaf = &r.Class<Leaf>("FactoryTest.Leaf", "tests").Property("Value", &Leaf::Value).type();
    t.point = &r.Struct<Point>("FactoryTest.Point", "tests").Property("X", &Point::X).type();
    t.node = &r.Class<Node>("FactoryTest.Node", "tests")
                  .Property("Next", &Node::Next)
                  .Property("Children", &Node::Children)
                  .Property("Points", &Node::Points)
                  .type();
    t.mood = &r.Enum<Mood>("FactoryTest.Mood", "tests");
    t.thing = &r.Interface("FactoryTest.IThing", "tests");
  });
  return t;
}

template <class V>
const vorta::Type* Of() {
  return vorta::TypeRegistry::Global().Of<V>();
}

// What the stand-ins did, in order.
std::vector<std::string> g_log;

// Serves as both the array and the list serializer, with C telling them apart. The factory has to
// be set before Build, which uses it without a null check.
template <class C>
class FakeCollection final : public Serializer<C>, public IUseSerializerFactory {
 public:
  explicit FakeCollection(std::string name) : name_(std::move(name)) {}
  C Read(IReader&) override { return {}; }
  void Write(IWriter&, const C&) override {}
  ISerializerFactory* SerializerFactory() const override { return factory_; }
  void SetSerializerFactory(ISerializerFactory* value) override { factory_ = value; }
  void Build() override {
    // Logged before the lookup, because the lookup can make and build another serializer. The log
    // thus shows an outer build ahead of the ones it starts.
    g_log.push_back("build " + name_);
    element = factory_->FindSerializer(Of<typename C::value_type>());
  }
  // Not owned. Null after Build when the factory has no serializer for the element type.
  Serializer<>* element = nullptr;

 private:
  std::string name_;
  ISerializerFactory* factory_ = nullptr;
};

// Gets its factory in the constructor, unlike the collections, while the recorder arrives later
// through SetTypeRecorder.
template <class T>
class FakeClass final : public Serializer<std::shared_ptr<T>>, public IClassSerializer {
 public:
  explicit FakeClass(ISerializerFactory& factory) : factory_(&factory) {}
  std::shared_ptr<T> Read(IReader&) override { return nullptr; }
  void Write(IWriter&, const std::shared_ptr<T>&) override {}
  ITypeRecorder* TypeRecorder() const override { return recorder_; }
  void SetTypeRecorder(ITypeRecorder* value) override { recorder_ = value; }
  void Build() override {
    g_log.push_back("build class");
    // Keeps the recorder as it is at this moment, so a test can tell whether it was set before
    // Build or only afterwards.
    recorderAtBuild = recorder_;
    // A property without a serializer still adds its null, so an index in `properties` matches the
    // position in Properties().
    for (const vorta::PropertyInfo* p : Of<T>()->Properties()) {
      properties.push_back(factory_->FindSerializer(p->PropertyType()));
    }
  }
  int32_t ReadTypeInfo(ISerializerFactory&, IReader&) override { return 0; }
  void WriteTypeInfo(int32_t, ISerializerFactory&, IWriter&) override {}
  std::vector<Serializer<>*> properties;
  ITypeRecorder* recorderAtBuild = nullptr;

 private:
  ISerializerFactory* factory_;
  ITypeRecorder* recorder_ = nullptr;
};

// A factory over its own maker table, counting the serializers made.
class FactoryTest : public ::testing::Test {
 protected:
  // The types must be registered before a test calls Of. The log is shared by the tests of the
  // process, so leftovers would break the comparisons of build order.
  void SetUp() override {
    Types();
    g_log.clear();
  }
  // Records the makers for vector<E> and List<E>. They run only when the factory needs one, so
  // `made` counts serializers created and not makers recorded.
  template <class E>
  void RecordCollections() {
    const vorta::Type* e = Of<E>();
    makers.SetArrayMaker(e, [this] {
      ++made;
      return std::make_unique<FakeCollection<std::vector<E>>>("array");
    });
    makers.SetListMaker(e, [this] {
      ++made;
      return std::make_unique<FakeCollection<vorta::List<E>>>("list");
    });
  }
  // Also records the array and list makers over shared_ptr<T>, the form in which other types hold
  // the class.
  template <class T>
  void RecordClass() {
    makers.SetClassMaker(Of<T>(), [this] {
      ++made;
      return std::make_unique<FakeClass<T>>(factory);
    });
    RecordCollections<std::shared_ptr<T>>();
  }

  // Declared before the factory, which is constructed over it and destroyed first. Tests fill the
  // table after that construction, and the factory is expected to see the additions.
  SerializerMakers makers;
  SerializerFactory factory{makers};
  int made = 0;
};

TEST_F(FactoryTest, RegisterMapsTheTypeItsArrayAndItsListThenBuildsThem) {
  RecordCollections<int32_t>();
  auto owned = std::make_unique<Int32Serializer>();
  Int32Serializer* ints = owned.get();
  factory.Register<int32_t>(std::move(owned));

  EXPECT_EQ(factory.FindSerializer(Of<int32_t>()), ints);
  auto* array = dynamic_cast<FakeCollection<std::vector<int32_t>>*>(
      factory.FindSerializer(Of<std::vector<int32_t>>()));
  auto* list = dynamic_cast<FakeCollection<vorta::List<int32_t>>*>(
      factory.FindSerializer(Of<vorta::List<int32_t>>()));
  ASSERT_TRUE(array && list);
  // No maker exists for int32 itself, so a non-null element shows that Register maps the new
  // serializer before it builds the collections that look it up.
  EXPECT_EQ(array->element, ints);
  EXPECT_EQ(list->element, ints);
  EXPECT_EQ(array->SerializerFactory(), &factory);
  EXPECT_EQ(g_log, (std::vector<std::string>{"build array", "build list"}));
  EXPECT_EQ(made, 2);  // found afterwards, not made again

  EXPECT_THROW(factory.Register<int32_t>(nullptr), vorta::ArgumentError);
}

TEST_F(FactoryTest, ALaterRegisterReplacesTheEntriesAndKeepsTheOldSerializers) {
  RecordCollections<int32_t>();
  factory.Register<int32_t>(std::make_unique<Int32Serializer>());
  auto* oldList = factory.FindSerializer(Of<vorta::List<int32_t>>());
  auto* oldInts = factory.FindSerializer(Of<int32_t>());
  factory.Register<int32_t>(std::make_unique<Int32Serializer>());
  // Comparing addresses is meaningful only because the replaced serializers stay alive; a freed
  // address could be handed out again.
  EXPECT_NE(factory.FindSerializer(Of<int32_t>()), oldInts);
  EXPECT_NE(factory.FindSerializer(Of<vorta::List<int32_t>>()), oldList);
  // What the old list serializer was built with is still alive.
  auto* element = dynamic_cast<FakeCollection<vorta::List<int32_t>>*>(oldList)->element;
  // The call goes through the old element pointer and is expected to return that same serializer,
  // so it uses the object as well as checking its identity.
  EXPECT_EQ(element->CreateWithParameter(FixedSizeAttribute(2)), oldInts);
}

TEST_F(FactoryTest, WithoutAMakerOrARegistrationThereIsNoSerializer) {
  const TestTypes& t = Types();
  // Covers null, an enumeration, a struct, an interface, a class, a primitive, an array, a list
  // and a rank-2 array. None has a maker or a registration at this point.
  for (const vorta::Type* type :
       {static_cast<const vorta::Type*>(nullptr), t.mood, t.point, t.thing, t.leaf, Of<int32_t>(),
        Of<std::vector<int32_t>>(), Of<vorta::List<Point>>(), t.leaf->MakeArrayType(2)}) {
    SCOPED_TRACE(type ? type->QualifiedName() : "null");
    EXPECT_EQ(factory.FindSerializer(type), nullptr);
  }
  // An enumeration is found once registered; the rank-2 array stays without one.
  factory.Register<Mood>(std::make_unique<EnumSerializer<Mood>>());
  EXPECT_NE(dynamic_cast<EnumSerializer<Mood>*>(factory.FindSerializer(t.mood)), nullptr);
  // Leaf now has a class, an array and a list maker. The rank-2 array must not fall back on the
  // ordinary array maker, and `made` staying 0 shows that none of them ran.
  RecordClass<Leaf>();
  EXPECT_EQ(factory.FindSerializer(t.leaf->MakeArrayType(2)), nullptr);
  EXPECT_EQ(made, 0);
}

TEST_F(FactoryTest, TheListOfAnUnregisteredClassIsMadeOverThatClassesSerializer) {
  RecordClass<Leaf>();
  const vorta::Type* listType = Of<vorta::List<std::shared_ptr<Leaf>>>();
  auto* list = dynamic_cast<FakeCollection<vorta::List<std::shared_ptr<Leaf>>>*>(
      factory.FindSerializer(listType));
  ASSERT_NE(list, nullptr);
  auto* leaf = dynamic_cast<FakeClass<Leaf>*>(list->element);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(factory.FindSerializer(Types().leaf), leaf);
  EXPECT_EQ(factory.FindSerializer(listType), list);
  // The class is made only when the list's Build asks for its element, hence this order. The two
  // lookups just above add nothing to the log or to `made`.
  EXPECT_EQ(g_log, (std::vector<std::string>{"build list", "build class"}));
  EXPECT_EQ(made, 2);
  EXPECT_EQ(leaf->properties, std::vector<Serializer<>*>{nullptr});  // int32 not registered here
}

// The first lookup makes the class serializer, and its Build asks for Node again through Next.
// That ends only if the factory maps a serializer before building it. Children then makes the
// list, whose own lookup finds the same Node serializer, so two serializers are made in total.
TEST_F(FactoryTest, AClassReachingItselfGetsOneSerializerWithoutRecursion) {
  RecordClass<Node>();
  int dummy = 0;
  // Just a recognisable non-null address, which is stored and compared.
  auto* recorder = reinterpret_cast<ITypeRecorder*>(&dummy);  // never dereferenced
  // Has to come before the lookup, since the class serializer is built during it and captures the
  // recorder then.
  factory.SetTypeRecorder(recorder);

  auto* node = dynamic_cast<FakeClass<Node>*>(factory.FindSerializer(Types().node));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->recorderAtBuild, recorder);
  ASSERT_EQ(node->properties.size(), 3u);
  EXPECT_EQ(node->properties[0], node);  // Next: the serializer being built
  auto* children =
      dynamic_cast<FakeCollection<vorta::List<std::shared_ptr<Node>>>*>(node->properties[1]);
  ASSERT_NE(children, nullptr);
  EXPECT_EQ(children->element, node);
  EXPECT_EQ(node->properties[2], nullptr);  // Point[]
  EXPECT_EQ(g_log, (std::vector<std::string>{"build class", "build list"}));
  EXPECT_EQ(made, 2);
}

}  // namespace
