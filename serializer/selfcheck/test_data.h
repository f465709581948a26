#pragma once
// The self-check's data classes (all classes, as the checks' graphs need), their text forms,
// and the types the checks need in the registry.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/math/vector.h"
#include "engine/types/type_registry.h"

namespace Kestrune::Test {

class TestClassA {
 public:
  vorta::Vector2 Offset;
  vorta::Vector2 Pos;
  std::string ToString() const;
};

class TestClassB {
 public:
  int32_t A = 0;
  int32_t B = 0;
  vorta::Vector2 C;
  std::string ToString() const;
};

class TestClassC {
 public:
  virtual ~TestClassC() = default;
  std::string Name;
  std::string Tag;
  virtual std::string ToString() const;
};

class TestClassD : public TestClassC {
 public:
  int32_t Speed = 0;
  std::string ToString() const override;
};

class TestClass {
 public:
  std::vector<std::shared_ptr<TestClassC>> Array;
  vorta::Boxed Data;
  vorta::Boxed DataArray;
  int32_t ID = 0;
  std::shared_ptr<TestClassB> Inner;
  std::string Name;
  std::string ToString() const;
};

class TestStructA_1 {
 public:
  int32_t X = 0;
  int32_t Y = 0;
  bool Used = false;
};

class TestStructA {
 public:
  std::string PropA;  // fixed size 16
  int32_t PropB = 0;
  std::vector<std::shared_ptr<TestStructA_1>> PropC;
};

class TestStructB {
 public:
  std::vector<std::string> List;  // count prefix Byte
};

class TestStructC {
 public:
  std::vector<std::string> List;  // count prefix Byte, fixed size 12
};

// The default text of a vector and of a bool.
std::string VectorText(const vorta::Vector2& v);
std::string VectorText(const vorta::Vector3& v);
inline const char* BoolText(bool b) { return b ? "True" : "False"; }

// Registers, once, in the global registry: the engine's types, the UI text widget type
// ("Vorta.UiText", module "vorta.ui"), the map definition "Vorta.Collections.Dictionary`2"
// (TKey, TValue) and the nine data classes (module of the serializer library), recorded as
// serializable with the root object type. Main thread, before the checks run.
void RegisterSelfCheckTypes();

// The map definition registered above.
const vorta::Type* DictionaryDefinition();

}  // namespace Kestrune::Test
