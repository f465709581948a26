/*
 * Registers a small set of fixture types in a fresh registry and checks how descriptors, boxed
 * values and accessors behave on them. Registration binds a C++ type to a descriptor, and Of and
 * FindByName then lead to that same pointer, so comparing pointers compares types. Values enter
 * through Box, travel as Boxed with their exact type and come back through As, while properties
 * and elements are reached through the descriptor.
 */
#include "engine/types/type_registry.h"

#include <gtest/gtest.h>

namespace {

using vorta::Boxed;
using vorta::BuiltIn;
using vorta::Type;
using vorta::TypeRegistry;

// A mark of some other folder, to show that annotations are open-ended.
class InternMark : public vorta::Attribute {};

namespace fx {
// No enumerator equals 0, so the value-initialized Color that Create gives is none of the named
// ones.
enum class Color : int32_t { Red = 1, Blue = 2 };

// The virtual destructor makes Entry polymorphic; without it the real class of an object could not
// be told from an Entry pointer at run time.
struct Entry {
  virtual ~Entry() = default;
  int32_t Id = 0;
  std::string Name;
  int64_t Hidden = 0;
  int32_t Count() const { return 3; }
};

// A second base in front of Entry moves the Entry part away from the object's address.
struct Padding {
  virtual ~Padding() = default;
  double pad = 1.5;
};

struct Bundle : Padding, Entry {
  std::shared_ptr<Entry> Parent;
  std::vector<int32_t> Sizes;
  vorta::List<std::shared_ptr<Entry>> Children;
  Color Tint = Color::Red;
};

struct Vec2 {
  float x = 0, y = 0;
};
}  // namespace fx

// What another folder's Register<Folder>Types does.
void RegisterFixtureTypes(TypeRegistry& r) {
  r.Enum<fx::Color>("Fx.Color", "fixture");
  r.Struct<fx::Vec2>("Fx.Vec2", "fixture").Property("x", &fx::Vec2::x).Property("y", &fx::Vec2::y);
  // Each With annotates the property declared just before it: Id gets order 2, while Name gets
  // both InternMark and order 1. The null setter makes Count read-only.
  r.Class<fx::Entry>("Fx.Entry", "fixture")
      .Property("Id", &fx::Entry::Id)
      .With(vorta::DataMemberAttribute(2))
      .Property("Name", &fx::Entry::Name)
      .With(InternMark{})
      .With(vorta::DataMemberAttribute(1))
      .Property("Hidden", &fx::Entry::Hidden)
      .With(vorta::IgnoreDataMemberAttribute{})
      .Property<int32_t>(
          "Count", [](const fx::Entry& e) { return e.Count(); }, nullptr);
  r.Class<fx::Bundle>("Fx.Bundle", "fixture")
      .Base<fx::Entry>()
      .Property("Parent", &fx::Bundle::Parent)
      .Property("Sizes", &fx::Bundle::Sizes)
      .Property("Children", &fx::Bundle::Children)
      .Property("Tint", &fx::Bundle::Tint);
}

// GoogleTest builds a new fixture object for each test, so registrations made in one test cannot
// collide with those of another.
class TypeRegistryTest : public ::testing::Test {
 protected:
  TypeRegistryTest() { RegisterFixtureTypes(r); }
  TypeRegistry r;
};

std::vector<std::string> Names(const std::vector<const vorta::PropertyInfo*>& props) {
  std::vector<std::string> out;
  for (auto* p : props) out.push_back(p->Name());
  return out;
}

TEST_F(TypeRegistryTest, DescriptorsOfRegisteredTypes) {
  const Type* bundle = r.FindByName("Fx.Bundle");
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(bundle, r.Of<fx::Bundle>());
  EXPECT_EQ(bundle, r.Of<std::shared_ptr<fx::Bundle>>());
  EXPECT_EQ(bundle->Namespace(), "Fx");
  EXPECT_EQ(bundle->Name(), "Bundle");
  EXPECT_EQ(bundle->Module(), "fixture");
  EXPECT_TRUE(bundle->IsClass());
  EXPECT_FALSE(bundle->IsValueType());
  EXPECT_EQ(bundle->BaseType(), r.Of<fx::Entry>());
  EXPECT_TRUE(bundle->IsSubclassOf(r.Of<fx::Entry>()));
  EXPECT_TRUE(r.Of<fx::Entry>()->IsAssignableFrom(bundle));
  EXPECT_FALSE(bundle->IsAssignableFrom(r.Of<fx::Entry>()));
  EXPECT_TRUE(r.BuiltInType(BuiltIn::Object)->IsAssignableFrom(bundle));

  const Type* color = r.Of<fx::Color>();
  EXPECT_TRUE(color->IsEnum());
  EXPECT_TRUE(color->IsValueType());
  EXPECT_EQ(color->UnderlyingType(), r.Of<int32_t>());
  EXPECT_EQ(r.Of<fx::Vec2>()->Kind(), vorta::TypeKind::Struct);

  // Base properties first, each class's in declaration order, with their annotations.
  EXPECT_EQ(Names(bundle->Properties()),
            (std::vector<std::string>{"Id", "Name", "Hidden", "Count", "Parent", "Sizes",
                                      "Children", "Tint"}));
  const auto* name = bundle->FindProperty("Name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->DeclaringType(), r.Of<fx::Entry>());
  EXPECT_TRUE(name->Has<InternMark>());
  EXPECT_EQ(name->Get<vorta::DataMemberAttribute>()->Order, 1);
  EXPECT_TRUE(bundle->FindProperty("Hidden")->Has<vorta::IgnoreDataMemberAttribute>());
  EXPECT_TRUE(bundle->FindProperty("Count")->CanRead());
  EXPECT_FALSE(bundle->FindProperty("Count")->CanWrite());
  // A std::vector maps to the rank 1 array of its element, a vorta::List to the list definition
  // closed over its element. A shared_ptr element counts as the class itself, so Children is a
  // list of Entry.
  EXPECT_EQ(bundle->FindProperty("Sizes")->PropertyType(), r.Of<int32_t>()->MakeArrayType(1));
  EXPECT_EQ(bundle->FindProperty("Children")->PropertyType(),
            r.BuiltInType(BuiltIn::ListDefinition)->MakeGenericType({r.Of<fx::Entry>()}));
}

TEST_F(TypeRegistryTest, BoxedAccessThroughBaseAndDerived) {
  auto b = std::make_shared<fx::Bundle>();
  b->Id = 7;
  b->Name = "ab";
  Boxed boxed = r.Box(std::shared_ptr<fx::Entry>(b));  // boxed under its own class
  EXPECT_EQ(boxed.GetType(), r.Of<fx::Bundle>());
  // The box holds the address of the whole Bundle, so asking for the base class has to shift it to
  // the Entry part.
  EXPECT_EQ(boxed.As<std::shared_ptr<fx::Entry>>().get(), static_cast<fx::Entry*>(b.get()));

  const Type* bundle = r.Of<fx::Bundle>();
  EXPECT_EQ(bundle->FindProperty("Id")->GetValue(boxed).As<int32_t>(), 7);
  bundle->FindProperty("Name")->SetValue(boxed, r.Box(std::string("xy")));
  EXPECT_EQ(b->Name, "xy");
  bundle->FindProperty("Tint")->SetValue(boxed, r.Box(fx::Color::Blue));
  EXPECT_EQ(b->Tint, fx::Color::Blue);

  // Typed accessors take the declaring type's address.
  const auto* id = bundle->FindProperty("Id")->Accessor<int32_t>();
  ASSERT_NE(id, nullptr);
  // Accessor matches the C++ type exactly; an int32_t property is not offered as int64_t.
  EXPECT_EQ(bundle->FindProperty("Id")->Accessor<int64_t>(), nullptr);
  // The typed setter trusts the address it is given and knows nothing of Bundle. Passing
  // boxed.Address() directly would make it treat the Padding part as an Entry, so the address is
  // converted first.
  void* asEntry = bundle->CastTo(boxed.Address(), r.Of<fx::Entry>());
  id->set(asEntry, 9);
  EXPECT_EQ(b->Id, 9);
  // A field property also gives the stored value itself; an accessor property does not.
  const auto* sizes = bundle->FindProperty("Sizes")->Accessor<std::vector<int32_t>>();
  ASSERT_TRUE(sizes && sizes->field);
  EXPECT_EQ(sizes->field(boxed.Address()), &b->Sizes);
  EXPECT_FALSE(bundle->FindProperty("Count")->Accessor<int32_t>()->field);

  // A reference property holds the object under its own class; a missing one is null.
  auto parent = std::make_shared<fx::Bundle>();
  bundle->FindProperty("Parent")->SetValue(boxed, r.Box(parent));
  EXPECT_EQ(b->Parent.get(), static_cast<fx::Entry*>(parent.get()));
  EXPECT_EQ(bundle->FindProperty("Parent")->GetValue(boxed).GetType(), bundle);
  bundle->FindProperty("Parent")->SetValue(boxed, Boxed());
  EXPECT_EQ(b->Parent, nullptr);
  EXPECT_TRUE(bundle->FindProperty("Parent")->GetValue(boxed).IsNull());
}

TEST_F(TypeRegistryTest, BoxedErrors) {
  Boxed entry = r.Of<fx::Entry>()->Create();
  const auto* id = r.Of<fx::Entry>()->FindProperty("Id");
  // No numeric conversion takes place: a boxed int64_t 1 is refused although it would fit. A
  // missing value is refused as well, because an int32_t has no empty state.
  EXPECT_THROW(id->SetValue(entry, r.Box(int64_t(1))), vorta::InvalidCastError);
  EXPECT_THROW(id->SetValue(entry, Boxed()), vorta::NullReferenceError);
  EXPECT_THROW(id->GetValue(Boxed()), vorta::NullReferenceError);
  // An Entry is not a Bundle: a Bundle property on it is refused.
  EXPECT_THROW(r.Of<fx::Bundle>()->FindProperty("Tint")->GetValue(entry), vorta::InvalidCastError);
  EXPECT_THROW(entry.As<std::shared_ptr<fx::Bundle>>(), vorta::InvalidCastError);
  EXPECT_THROW(r.Of<fx::Entry>()->FindProperty("Count")->SetValue(entry, r.Box(int32_t(1))),
               vorta::InvalidOperationError);
  // Missing text and collections read as empty ones.
  EXPECT_EQ(Boxed().As<std::string>(), "");
  EXPECT_TRUE(Boxed().As<std::vector<int32_t>>().empty());
  EXPECT_EQ(Boxed().As<std::shared_ptr<fx::Entry>>(), nullptr);
}

TEST_F(TypeRegistryTest, MakersAndBuiltIns) {
  EXPECT_EQ(r.Of<int32_t>()->Create().As<int32_t>(), 0);
  EXPECT_EQ(r.Of<fx::Color>()->Create().As<fx::Color>(), fx::Color{});
  Boxed list = r.Of<vorta::List<int32_t>>()->Create();
  EXPECT_EQ(list.GetType()->GenericTypeDefinition(), r.BuiltInType(BuiltIn::ListDefinition));
  EXPECT_TRUE(list.As<vorta::List<int32_t>>().empty());
  // A built-in type can have a descriptor without a maker, so CanCreate has to be asked before
  // Create.
  EXPECT_FALSE(r.BuiltInType(BuiltIn::Decimal)->CanCreate());
  EXPECT_THROW(r.BuiltInType(BuiltIn::Decimal)->Create(), vorta::InvalidOperationError);
  EXPECT_TRUE(r.BuiltInType(BuiltIn::Int32)->IsCoreLibrary());
  EXPECT_EQ(r.Of<std::string>(), r.BuiltInType(BuiltIn::String));
  EXPECT_EQ(r.Of<Boxed>(), r.BuiltInType(BuiltIn::Object));
  EXPECT_EQ(r.Types().front(), r.BuiltInType(BuiltIn::Object));
  // Find reports an unregistered type with null, whereas Of throws, even when the unknown type is
  // only the element of a vector.
  EXPECT_EQ(r.Find<fx::Padding>(), nullptr);
  EXPECT_THROW(r.Of<std::vector<fx::Padding>>(), vorta::InvalidOperationError);
}

TEST_F(TypeRegistryTest, ElementAccessOfArraysAndLists) {
  const Type* sizes = r.Of<std::vector<int32_t>>();
  Boxed array = r.Box(std::vector<int32_t>{4, 5});
  ASSERT_TRUE(sizes->HasElementAccess());
  EXPECT_EQ(sizes->ElementCount(array), 2u);
  EXPECT_EQ(sizes->GetElement(array, 1).As<int32_t>(), 5);
  // The box is const to SetElement, yet the write goes through the shared holder into the same
  // vector, so {4, 5} reads back as {7, 5}.
  sizes->SetElement(array, 0, r.Box(int32_t{7}));
  EXPECT_EQ(array.As<std::vector<int32_t>>(), (std::vector<int32_t>{7, 5}));
  EXPECT_EQ(sizes->ElementCount(Boxed()), 0u);
  EXPECT_EQ(sizes->NewArray(3).As<std::vector<int32_t>>(), (std::vector<int32_t>(3)));
  EXPECT_THROW(sizes->GetElement(array, 2), vorta::ArgumentError);
  EXPECT_THROW(sizes->SetElement(array, 0, r.Box(int64_t{1})), vorta::InvalidCastError);
  EXPECT_THROW(sizes->ElementCount(r.Box(std::vector<int64_t>{})), vorta::InvalidCastError);

  // std::vector<bool> packs its elements and hands out proxies instead of bool references, so
  // element access must still box and store plain bool values here.
  const Type* flags = r.Of<std::vector<bool>>();
  Boxed bits = flags->NewArray(2);
  flags->SetElement(bits, 1, r.Box(true));
  EXPECT_TRUE(flags->GetElement(bits, 1).As<bool>());
  EXPECT_FALSE(flags->GetElement(bits, 0).As<bool>());

  auto child = std::make_shared<fx::Entry>();
  Boxed children = r.Box(vorta::List<std::shared_ptr<fx::Entry>>{child, nullptr});
  const Type* list = children.GetType();
  EXPECT_EQ(list->GetElement(children, 0).As<std::shared_ptr<fx::Entry>>(), child);
  EXPECT_TRUE(list->GetElement(children, 1).IsNull());

  EXPECT_FALSE(r.Of<int32_t>()->HasElementAccess());
  EXPECT_THROW(r.Of<int32_t>()->ElementCount(array), vorta::InvalidOperationError);
}

TEST_F(TypeRegistryTest, GenericAndArrayTypesAreMadeOnceAndChecked) {
  const Type& box = r.GenericDefinition("Fx.Box`1", "fixture");
  const Type& outer = r.GenericDefinition("Fx.Outer`1", "fixture", {"K"});
  // A nested definition takes the parameters of its enclosing definition first, then its own.
  // Inner declares only V, yet its arguments are K and V, with V at position 1.
  const Type& inner = r.GenericDefinition("Fx.Outer`1+Inner`1", "fixture", {"V"});
  const Type* entry = r.Of<fx::Entry>();
  EXPECT_EQ(inner.DeclaringType(), &outer);
  ASSERT_EQ(inner.GenericArguments().size(), 2u);
  EXPECT_EQ(inner.GenericArguments()[0]->Name(), "K");
  EXPECT_EQ(inner.GenericArguments()[1]->Name(), "V");
  EXPECT_EQ(inner.GenericArguments()[1]->GenericParameterPosition(), 1);

  const Type* closed = box.MakeGenericType({entry});
  EXPECT_EQ(closed, box.MakeGenericType({entry}));
  EXPECT_EQ(closed->GenericTypeDefinition(), &box);
  EXPECT_FALSE(closed->IsGenericTypeDefinition());
  EXPECT_EQ(closed->Module(), "fixture");
  EXPECT_EQ(box.MakeGenericType({}), nullptr);
  EXPECT_EQ(box.MakeGenericType({entry, entry}), nullptr);
  // An open definition cannot serve as an argument; the result is null, as for a wrong argument
  // count, and nothing is thrown.
  EXPECT_EQ(box.MakeGenericType({&box}), nullptr);
  EXPECT_EQ(entry->MakeGenericType({entry}), nullptr);

  // The calls build from the inside out: a rank 2 array of Entry becomes the element of a rank 1
  // array.
  const Type* jagged = entry->MakeArrayType(2)->MakeArrayType(1);
  EXPECT_EQ(jagged, entry->MakeArrayType(2)->MakeArrayType(1));
  EXPECT_EQ(jagged->ArrayRank(), 1);
  EXPECT_EQ(jagged->ElementType()->ArrayRank(), 2);
  EXPECT_EQ(jagged->Module(), "fixture");
  EXPECT_EQ(entry->MakeArrayType(0), nullptr);
  EXPECT_EQ(box.MakeArrayType(1), nullptr);

  // Arrays of arrays nest at most kMaxArrayDepth deep: each level keeps the whole name.
  const Type* deep = entry;
  // Each pass adds one array level, ending exactly at the limit, where the next MakeArrayType
  // gives null. A closed generic type may still take that deepest array as its argument.
  for (int i = 0; i < TypeRegistry::kMaxArrayDepth; ++i) deep = deep->MakeArrayType(1);
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->MakeArrayType(1), nullptr);
  EXPECT_NE(box.MakeGenericType({deep}), nullptr);
}

TEST_F(TypeRegistryTest, RefusesBadAndDuplicateRegistrations) {
  // Other appears only in registrations that must be refused, so it stays unbound throughout;
  // Third is the type for the one that succeeds.
  struct Other {};
  struct Third {};
  // Same name in another module: the stream name would be shared, so it is refused.
  EXPECT_THROW(r.Class<Other>("Fx.Entry", "elsewhere"), vorta::InvalidOperationError);
  // Same C++ type under a second name.
  EXPECT_THROW(r.Class<fx::Entry>("Fx.Entry2", "fixture"), vorta::InvalidOperationError);
  // In turn: an empty name, an empty part after, before or between dots, then brackets, a comma
  // and a space, which a name may not contain. An arity mark is refused on a plain class, and a
  // nested name needs its enclosing type registered, which Fx.Missing is not.
  for (const char* bad :
       {"", "Fx.", ".X", "Fx..X", "Fx.A[]", "Fx.A,B", "Fx.A B", "Fx.A`1", "Fx.Missing+Inner"}) {
    EXPECT_THROW(r.Class<Other>(bad, "fixture"), vorta::InvalidOperationError) << bad;
  }
  // A generic definition needs an arity mark with a positive decimal number: here it is absent,
  // zero, not a number, or written with a leading zero.
  for (const char* bad : {"Fx.NoArity", "Fx.Box`0", "Fx.Box`x", "Fx.Box`01"}) {
    EXPECT_THROW(r.GenericDefinition(bad, "fixture"), vorta::InvalidOperationError) << bad;
  }
  EXPECT_THROW(r.Class<Other>("Fx.Ok", ""), vorta::InvalidOperationError);
  // A refused registration leaves nothing behind.
  EXPECT_EQ(r.FindByName("Fx.Ok"), nullptr);
  // The part before the plus sign is looked up as the enclosing type, here the registered
  // Fx.Entry, and the nested type takes its namespace from there.
  EXPECT_NO_THROW(r.Class<Third>("Fx.Entry+Nested", "fixture"));
  EXPECT_EQ(r.FindByName("Fx.Entry+Nested")->DeclaringType(), r.Of<fx::Entry>());
  EXPECT_EQ(r.FindByName("Fx.Entry+Nested")->Namespace(), "Fx");
}

}  // namespace
