/*
 * Gives the sample classes their text forms and enters them in the global type registry. The texts
 * are the evidence of a round trip: TestClass::ToString walks its members and calls the smaller
 * forms, so a lost or altered value shows up as different text. Registration supplies the property
 * names, the order and size attributes and the open map definition that the checks look up.
 * DictionaryDefinition returns null until RegisterSelfCheckTypes has run.
 */
#include "serializer/selfcheck/test_data.h"

#include "engine/text/format.h"
#include "engine/types/engine_types.h"
#include "engine/ui/ui_rect.h"  // before ui_widgets.h, which uses UiRect whole
#include "engine/ui/ui_widgets.h"
#include "serializer/binary/class_serializer.h"
#include "serializer/binary/property_parameter_attribute.h"
#include "serializer/util/type_util.h"

namespace Kestrune::Test {

// One decimal keeps float noise out of the text: 3.1f prints as 3.1 and 1 as 1.0. A difference too
// small to change that digit does not show.
std::string VectorText(const vorta::Vector2& v) {
  return vorta::text::Format("({0:F1}, {1:F1})", v.x, v.y);
}

std::string VectorText(const vorta::Vector3& v) {
  return vorta::text::Format("({0:F1}, {1:F1}, {2:F1})", v.x, v.y, v.z);
}

std::string TestClassA::ToString() const {
  // The trailing space is part of the text the test compares, which ends in "(3.1, 4.4) }".
  return vorta::text::Format("Pos:{0} Offset:{1} ", VectorText(Pos), VectorText(Offset));
}

std::string TestClassB::ToString() const {
  return vorta::text::Format("A:{0} B:{1} C:{2}", A, B, VectorText(C));
}

std::string TestClassC::ToString() const {
  return vorta::text::Format("Name:{0} Tag:{1}", Name, Tag);
}

std::string TestClassD::ToString() const {
  // The qualified call runs the base version directly; an unqualified one would dispatch back to
  // this override and recurse without end.
  return vorta::text::Format("{0} Speed:{1}", TestClassC::ToString(), Speed);
}

namespace {

// The text form of a value of any type, as far as the checks' data go.
std::string TextOf(const vorta::Boxed& value) {
  auto& registry = vorta::TypeRegistry::Global();
  if (value.IsNull()) return "null";
  const vorta::Type* type = value.GetType();
  // The box holds the shared pointer and not the object, so it has to be matched and unboxed as
  // that pointer type.
  if (type == registry.Of<std::shared_ptr<TestClassA>>()) {
    return value.As<std::shared_ptr<TestClassA>>()->ToString();
  }
  if (type == registry.Of<vorta::Vector2>()) return VectorText(value.As<vorta::Vector2>());
  // For other types only the name is shown, so a changed value inside them would go unnoticed in
  // the text.
  return type->QualifiedName();
}

}  // namespace

std::string TestClass::ToString() const {
  std::string sb = vorta::text::Format("ID:{0} Name:{1},", ID, Name) + "\n";
  // A null Inner leaves its line out, whereas a null array element below still prints as {null}
  // and keeps its position visible.
  if (Inner) sb += "Inner:{" + Inner->ToString() + "},\n";
  sb += "Array:[\n";
  for (size_t i = 0; i < Array.size(); ++i) {
    // The separator leads each element after the first, giving lines such as " ,{Name:Dog
    // Tag:Animal}".
    if (i > 0) sb += " ,";
    sb += "{" + (Array[i] ? Array[i]->ToString() : std::string("null")) + "}\n";
  }
  sb += "]\n";
  if (!Data.IsNull()) sb += "Data:{" + TextOf(Data) + "}\n";
  auto& registry = vorta::TypeRegistry::Global();
  // The type test guards the unboxing below. A box of another type leaves the whole section out of
  // the text.
  if (!DataArray.IsNull() && DataArray.GetType() == registry.Of<vorta::List<vorta::Vector2>>()) {
    sb += "DataArray:[\n";
    const auto items = DataArray.As<vorta::List<vorta::Vector2>>();
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) sb += ",\n";
      sb += VectorText(items[i]);
    }
    sb += "\n]\n";
  }
  return sb;
}

namespace {
const vorta::Type* gDictionary = nullptr;
}

const vorta::Type* DictionaryDefinition() { return gDictionary; }

void RegisterSelfCheckTypes() {
  // The pointer doubles as the done flag, so later calls return before registering anything a
  // second time.
  if (gDictionary) return;
  using Kestrune::Serializer::CollectionCountTypeAttribute;
  using Kestrune::Serializer::eCollectionCountType;
  using Kestrune::Serializer::FixedSizeAttribute;
  using Order = vorta::DataMemberAttribute;
  auto& r = vorta::TypeRegistry::Global();
  // Engine types go in first, so that the two lookups below can find a widget type or map
  // definition already present and add only what is missing.
  vorta::RegisterEngineTypes(r);
  const std::string_view lib = Kestrune::Utilities::TypeUtil::kLibraryModule;
  if (!r.Find(typeid(vorta::UiText))) r.Class<vorta::UiText>("Vorta.UiText", "vorta.ui");
  gDictionary = r.FindByName("Vorta.Collections.Dictionary`2");
  if (!gDictionary) {
    gDictionary = &r.GenericDefinition("Vorta.Collections.Dictionary`2",
                                       vorta::TypeRegistry::kCoreModule, {"TKey", "TValue"});
  }
  r.Class<TestClassA>("Kestrune.Test.TestClassA", lib)
      .Property("Offset", &TestClassA::Offset)
      .Property("Pos", &TestClassA::Pos);
  r.Class<TestClassB>("Kestrune.Test.TestClassB", lib)
      .Property("A", &TestClassB::A)
      .Property("B", &TestClassB::B)
      .Property("C", &TestClassB::C);
  r.Class<TestClassC>("Kestrune.Test.TestClassC", lib)
      .Property("Name", &TestClassC::Name)
      .Property("Tag", &TestClassC::Tag);
  // Naming the base brings in Name and Tag, so only Speed is listed here.
  r.Class<TestClassD>("Kestrune.Test.TestClassD", lib)
      .Base<TestClassC>()
      .Property("Speed", &TestClassD::Speed);
  r.Class<TestClass>("Kestrune.Test.TestClass", lib)
      .Property("Array", &TestClass::Array)
      .Property("Data", &TestClass::Data)
      .Property("DataArray", &TestClass::DataArray)
      .Property("ID", &TestClass::ID)
      .Property("Inner", &TestClass::Inner)
      .Property("Name", &TestClass::Name);
  r.Class<TestStructA_1>("Kestrune.Test.TestStructA_1", lib)
      .Property("X", &TestStructA_1::X)
      .With(Order(0))
      .Property("Y", &TestStructA_1::Y)
      .With(Order(1))
      .Property("Used", &TestStructA_1::Used)
      .With(Order(2));
  r.Class<TestStructA>("Kestrune.Test.TestStructA", lib)
      .Property("PropA", &TestStructA::PropA)
      .With(FixedSizeAttribute(16))
      .With(Order(0))
      .Property("PropB", &TestStructA::PropB)
      .With(Order(1))
      .Property("PropC", &TestStructA::PropC)
      .With(Order(2));
  // The Byte count type makes the number of elements take a single byte ahead of them.
  r.Class<TestStructB>("Kestrune.Test.TestStructB", lib)
      .Property("List", &TestStructB::List)
      .With(CollectionCountTypeAttribute(eCollectionCountType::Byte))
      .With(Order(1));
  // The fixed size applies to each text in the list and not to the list as a whole: 12 units, or
  // 24 bytes, per element. Changing it changes the size that Test2 expects.
  r.Class<TestStructC>("Kestrune.Test.TestStructC", lib)
      .Property("List", &TestStructC::List)
      .With(CollectionCountTypeAttribute(eCollectionCountType::Byte))
      .With(FixedSizeAttribute(12))
      .With(Order(1));
  using artifact::serializer::RecordSerializable;
  RecordSerializable<vorta::Boxed>();
  RecordSerializable<TestClassA>();
  RecordSerializable<TestClassB>();
  RecordSerializable<TestClassC>();
  RecordSerializable<TestClassD>();
  RecordSerializable<TestClass>();
  RecordSerializable<TestStructA_1>();
  RecordSerializable<TestStructA>();
  RecordSerializable<TestStructB>();
  RecordSerializable<TestStructC>();
}

}  // namespace Kestrune::Test
