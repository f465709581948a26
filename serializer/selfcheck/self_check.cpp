/*
 * Runs round trips of sample objects and of type names, plus two checks of scope release, and
 * shows each result as text in a UI widget. The object checks push data through a
 * DelegateBinarySerializer into a memory stream, rewind it, read it back and print what came out.
 * The name checks turn a type into a string and parse that string again. RegisterSelfCheckTypes
 * has to run first, because the name checks dereference DictionaryDefinition without a null test.
 */
#include "serializer/selfcheck/self_check.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/io/stream.h"
#include "engine/text/format.h"
#include "serializer/binary/delegate_binary_serializer.h"
#include "serializer/pool/memory_pool.h"
#include "serializer/selfcheck/test_data.h"
#include "serializer/streams/binary_adapters.h"
#include "serializer/util/type_util.h"

namespace Kestrune::Test {

namespace {

using Serializer::Binary::DelegateBinarySerializer;
using Utilities::TypeUtil;

// A null widget is skipped here and in AppendText, so a check still runs to its end when no widget
// is bound and its text is dropped.
void SetText(vorta::UiText* widget, std::string text) {
  if (widget) widget->text = std::move(text);
}
void AppendText(vorta::UiText* widget, const std::string& text) {
  if (widget) widget->text += text;
}

// Closes its stream when the check's step ends, also through an error.
struct ClosedAtEnd {
  vorta::MemoryStream& stream;
  // Locals are destroyed in reverse order, so an instance declared straight after its stream
  // closes it once the readers and writers declared below are gone, and before the stream itself
  // goes.
  ~ClosedAtEnd() { stream.Close(); }
};

template <class TClass>
void Enable(Serializer::IMemoryPoolFactory& pools) {
  // The lookup can yield null; such a type is passed over and the others are still enabled.
  if (auto* container = Serializer::FindMemoryPoolContainer<TClass>(pools)) {
    container->SetEnabled(true);
  }
}

// One part of Test2: `value` written and read back without type info.
template <class TStruct>
void RoundTripLists(DelegateBinarySerializer& front, const std::vector<std::string>& list,
                    int64_t expectedSize, std::string& sb) {
  vorta::MemoryStream stream;
  ClosedAtEnd closed{stream};
  vorta::BinaryWriter platformWriter(stream);
  Serializer::IO::BinaryWriter writer(platformWriter);
  auto written = std::make_shared<TStruct>();
  written->List = list;
  front.Serialize(writer, written);
  // A wrong size is only reported: the flag prints False and the read below still takes place.
  sb +=
      vorta::text::Format("[{0}]Size:{1}", stream.Length() == expectedSize, stream.Length()) + "\n";
  // Writing leaves the position behind the data, so it has to go back to the start before the
  // reader is used.
  stream.Seek(0, vorta::SeekOrigin::Begin);
  vorta::BinaryReader platformReader(stream);
  Serializer::IO::BinaryReader reader(platformReader);
  const auto read = front.Deserialize<std::shared_ptr<TStruct>>(reader);
  // A null result ends this part after the size line, so a missing Length line is the sign of a
  // failed read.
  if (!read) return;
  const bool sameLength = read->List.size() == written->List.size();
  sb += vorta::text::Format("[{0}] Length:{1}", sameLength, int64_t(written->List.size())) + "\n";
  // The loop indexes both lists with the same i, so unequal lengths have to stop here.
  if (!sameLength) return;
  for (size_t i = 0; i < read->List.size(); ++i) {
    sb += vorta::text::Format("[{0}] List[{1}]:'{2}'", written->List[i] == read->List[i],
                              int64_t(i), read->List[i]) +
          "\n";
  }
}

}  // namespace

void DelegateBinarySerializerTest::Test1() {
  DelegateBinarySerializer front;
  vorta::MemoryStream stream;
  ClosedAtEnd closed{stream};
  vorta::BinaryWriter platformWriter(stream);
  Serializer::IO::BinaryWriter writer(platformWriter);

  auto& registry = vorta::TypeRegistry::Global();
  auto graph = std::make_shared<TestClass>();
  graph->ID = 10;
  graph->Name = "DD";
  const auto c = [](std::string name, std::string tag) {
    auto item = std::make_shared<TestClassC>();
    item->Name = std::move(name);
    item->Tag = std::move(tag);
    return item;
  };
  auto car = std::make_shared<TestClassD>();
  car->Name = "Car";
  car->Tag = "Vehicle";
  car->Speed = 100;
  // The third element is a TestClassD held through a pointer to TestClassC. Its Speed comes back
  // only if the stream records the runtime type and not just the declared one.
  graph->Array = {c("Cat", "Animal"), c("Dog", "Animal"), car};
  auto data = std::make_shared<TestClassA>();
  data->Pos = {1, 2};
  data->Offset = {3.1f, 4.4f};
  // Data and DataArray are declared as Boxed, so their real types cannot be told from the members
  // and must travel in the stream. That is why this graph needs a front that saves type info,
  // unlike the classes in Test2.
  graph->Data = registry.Box(data);
  graph->DataArray =
      registry.Box(vorta::List<vorta::Vector2>{{0.1f, 0.1f}, {0.1f, 0.2f}, {0.3f, 0.1f}});
  graph->Inner = std::make_shared<TestClassB>();
  graph->Inner->A = 1;
  graph->Inner->B = 2;
  graph->Inner->C = {0.3f, 0.6f};

  front.Serialize(writer, graph);
  // A failed write shows its error and stops, so that reading an incomplete stream cannot replace
  // the message with a later one.
  if (!front.Error().empty()) {
    SetText(mOutputText, front.Error());
    return;
  }
  stream.Seek(0, vorta::SeekOrigin::Begin);
  vorta::BinaryReader platformReader(stream);
  Serializer::IO::BinaryReader reader(platformReader);
  const auto result = front.Deserialize<std::shared_ptr<TestClass>>(reader);
  if (result) {
    SetText(mOutputText,
            TypeUtil::TypeToString(registry.Box(result).GetType()) + "\n" + result->ToString());
  } else {
    SetText(mOutputText, front.Error());
  }
}

void DelegateBinarySerializerTest::Test2() {
  DelegateBinarySerializer front;
  // Type info and type ids are off, so the stream holds member data alone and its exact size can
  // be predicted.
  front.SetSaveTypeInfo(false);
  front.SetSaveTypeID(false);
  front.SetSortPropertyOrder(true);
  front.SetUseMemoryPool(true);
  Serializer::IMemoryPoolFactory& pools = *front.MemoryPoolFactory();
  Enable<std::shared_ptr<TestStructA>>(pools);
  Enable<std::vector<std::shared_ptr<TestStructA_1>>>(pools);
  Enable<std::shared_ptr<TestStructA_1>>(pools);
  Enable<std::shared_ptr<TestStructB>>(pools);
  Enable<std::shared_ptr<TestStructC>>(pools);

  std::string sb = "# TestStructB:\n";
  const std::vector<std::string> list = {"AB", "CD", "EFG"};
  // Eleven bytes: one for the element count, then a one-byte length before each text, 1 + (1 + 2)
  // + (1 + 2) + (1 + 3).
  RoundTripLists<TestStructB>(front, list, 11, sb);
  sb += "# TestStructC:\n";
  // Each text fills 12 UTF-16 units, which is 24 bytes whatever its length, so the total is 1 + 3
  // * 24 = 73.
  RoundTripLists<TestStructC>(front, list, 73, sb);
  SetText(mOutputText, sb);
}

void DelegateBinarySerializerTest::TestUsingTryCatchFinally1() {
  SetText(mOutputText, "");
  try {
    // The object lives inside the try block, so unwinding disposes it before the handler runs and
    // its line comes ahead of the [Exception] line.
    ResourceA resA(mOutputText);
    throw std::runtime_error("throw new Exception");
  } catch (const std::exception& e) {
    AppendText(mOutputText, std::string("[Exception]:") + e.what() + "\n");
  }
}

void DelegateBinarySerializerTest::TestUsingTryCatchFinally2(int count) {
  SetText(mOutputText, "");
  try {
    ResourceA resA(mOutputText);
    for (int i = 1; i <= count; ++i) {
      // Each pass ends by destroying resB, which also disposes the shared resA. The first pass
      // therefore succeeds, and a second one raises in DoSomething, so a third is never reached.
      // With count 1 the destructor of resA then reports a repeated disposal; with 0 or less the
      // loop is skipped and resA is disposed just once.
      ResourceB resB(resA, 1, mOutputText);
      resA.DoSomething();
    }
  } catch (const std::exception& e) {
    AppendText(mOutputText, std::string("[Exception]:") + e.what() + "\n");
  }
}

void DelegateBinarySerializerTest::ResourceA::DoSomething() {
  if (!mDisposed) return;
  AppendText(mText, "err:ResourceA was disposed.\n");
  throw std::runtime_error("err:ResourceA was disposed.");
}

// A repeated call adds its own line instead of passing silently, which makes a double release
// visible in the report. The destructor calls this, and because of noexcept an error escaping from
// it would end the program.
void DelegateBinarySerializerTest::ResourceA::Dispose() noexcept {
  if (mDisposed) {
    AppendText(mText, "ResourceA was disposed once\n");
    return;
  }
  AppendText(mText, "ResourceA disposed\n");
  mDisposed = true;
}

void DelegateBinarySerializerTest::ResourceB::Dispose() noexcept {
  if (mDisposed) return;
  // The flag is set before the ResourceA is touched and later calls return at once, so one
  // ResourceB releases it at most once. Only a plain pointer is kept, so the ResourceA has to
  // outlive this object.
  mDisposed = true;
  AppendText(mText, vorta::text::Format("ResourceB({0}) disposed", mTag) + "\n");
  mResourceA->Dispose();
}

// ---- TypeUtilTest

void TypeUtilTest::Test1() {
  auto& r = vorta::TypeRegistry::Global();
  const vorta::Type* text = r.Of<std::string>();
  const vorta::Type* int32 = r.Of<int32_t>();
  const vorta::Type* v2 = r.Of<vorta::Vector2>();
  const vorta::Type* v3 = r.Of<vorta::Vector3>();
  const vorta::Type& list = *r.BuiltInType(vorta::BuiltIn::ListDefinition);
  const vorta::Type& dict = *DictionaryDefinition();
  const auto List = [&](const vorta::Type* e) { return r.MakeGenericType(list, {e}); };
  const auto Dict = [&](const vorta::Type* k, const vorta::Type* v) {
    return r.MakeGenericType(dict, {k, v});
  };
  // The order here is the order of the report, which a test compares with a stored text, so adding
  // or moving a type means updating that text too. The bare list and dict entries cover open
  // definitions.
  const std::vector<const vorta::Type*> types = {
      text,
      int32,
      List(int32),
      List(v2),
      &list,
      &dict,
      Dict(text, text),
      Dict(List(v2), text),
      Dict(text, List(v2)),
      Dict(List(int32), List(v2)),
      Dict(Dict(v2, int32), List(int32)),
      Dict(Dict(v2, int32), List(Dict(v2, v3))),
  };
  std::string sb;
  for (const vorta::Type* type : types) Test_TypeToString_All(sb, type);
  SetText(mOutputText, sb);
}

void TypeUtilTest::Test2() {
  auto& r = vorta::TypeRegistry::Global();
  const vorta::Type* text = r.Of<std::string>();
  const vorta::Type* int32 = r.Of<int32_t>();
  const vorta::Type* v3 = r.Of<vorta::Vector3>();
  const vorta::Type* widget = r.Find(typeid(vorta::UiText));
  const vorta::Type& dict = *DictionaryDefinition();
  const auto Dict = [&](const vorta::Type* k, const vorta::Type* v) {
    return r.MakeGenericType(dict, {k, v});
  };
  const vorta::Type* textToWidget = Dict(text, widget);
  const vorta::Type* v3s = r.MakeArrayType(*v3, 1);
  const std::vector<const vorta::Type*> types = {
      Dict(textToWidget, int32),
      Dict(textToWidget,
           r.MakeGenericType(*r.BuiltInType(vorta::BuiltIn::ListDefinition), {int32})),
      Dict(textToWidget, Dict(widget, int32)),
      v3s,
      Dict(text, v3s),
      Dict(textToWidget, Dict(widget, v3s)),
  };
  // This name is written by hand with a space after the comma, while TypeToString joins name and
  // module without one, so the parser meets both spellings.
  std::vector<std::string> names = {"Vorta.UiText, vorta.ui"};
  for (const vorta::Type* type : types) names.push_back(TypeUtil::TypeToString(type));
  std::string sb;
  for (const std::string& name : names) sb += FullName_Test(name) + "\n\n";
  SetText(mOutputText, sb);
}

std::string TypeUtilTest::FullName_Test(const std::string& s) {
  const vorta::Type* type = TypeUtil::StringToTypeWithoutAssembly(s);
  return type ? TypeUtil::TypeToStringWithoutAssembly(type) : "#Error";
}

void TypeUtilTest::Test_TypeToString_All(std::string& sb, const vorta::Type* type) {
  sb += Test_TypeToStringWithoutAssembly(type) + "\n";
  sb += Test_TypeToString(type) + "\n";
}

std::string TypeUtilTest::Test_TypeToString(const vorta::Type* type) {
  const std::string name = TypeUtil::TypeToString(type);
  // The comparison is by address, so True means that parsing led back to the very same Type object
  // and not just to one with an equal name.
  return type->Name() + " : " + BoolText(TypeUtil::StringToType(name) == type) + " : " + name;
}

std::string TypeUtilTest::Test_TypeToStringWithoutAssembly(const vorta::Type* type) {
  const std::string name = TypeUtil::TypeToStringWithoutAssembly(type);
  return type->Name() + " : " + name + " ; " +
         BoolText(TypeUtil::StringToTypeWithoutAssembly(name) == type);
}

}  // namespace Kestrune::Test
