#pragma once
// The serializer's self-check components. A developer scene carries them, binds their public
// operations to buttons and gives each a text widget (mOutputText) that every check's report
// replaces. Each check makes its own front, streams and data. Main thread only.
#include <string>

#include "engine/core/component.h"
#include "engine/ui/ui_rect.h"  // before ui_widgets.h, which uses UiRect whole
#include "engine/ui/ui_widgets.h"

namespace vorta {
class Type;
}

namespace Kestrune::Test {

class DelegateBinarySerializerTest : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("Kestrune.Test.DelegateBinarySerializerTest")

  // A TestClass graph through a front with its defaults: the result's type name and text form.
  void Test1();
  // TestStructB and TestStructC without type info, pools on: sizes and lists compared.
  void Test2();
  // One scope owning a ResourceA, an error raised inside it.
  void TestUsingTryCatchFinally1();
  // `count` inner scopes, each owning a ResourceB, inside one owning a ResourceA.
  void TestUsingTryCatchFinally2(int count);

  class ResourceA {
   public:
    explicit ResourceA(vorta::UiText* text) : mText(text) {}
    ~ResourceA() { Dispose(); }
    ResourceA(const ResourceA&) = delete;
    ResourceA& operator=(const ResourceA&) = delete;
    // Raises "err:ResourceA was disposed." once disposed.
    void DoSomething();
    // Appends text only, so it never raises while an error unwinds.
    void Dispose() noexcept;

   private:
    vorta::UiText* mText;
    bool mDisposed = false;
  };

  class ResourceB {
   public:
    ResourceB(ResourceA& resA, int32_t tag, vorta::UiText* text)
        : mText(text), mResourceA(&resA), mTag(tag) {}
    ~ResourceB() { Dispose(); }
    ResourceB(const ResourceB&) = delete;
    ResourceB& operator=(const ResourceB&) = delete;
    void Dispose() noexcept;

   private:
    vorta::UiText* mText;
    ResourceA* mResourceA;
    bool mDisposed = false;
    int32_t mTag;
  };

  vorta::UiText* mOutputText = nullptr;
  bool mTest2_TestStructA_DisplayAll = false;  // read by nothing

 private:
  void Write(uint8_t b) { (void)b; }
  void Write7BitEncodedInt(int value) { (void)value; }
};

class TypeUtilTest : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("Kestrune.Test.TypeUtilTest")

  // Name round trips of twelve types, two lines each.
  void Test1();
  // Parser round trips of seven module-qualified names.
  void Test2();

  // The name without modules of the type `s` names, or "#Error".
  std::string FullName_Test(const std::string& s);
  static void Test_TypeToString_All(std::string& sb, const vorta::Type* type);
  static std::string Test_TypeToString(const vorta::Type* type);
  static std::string Test_TypeToStringWithoutAssembly(const vorta::Type* type);

  vorta::UiText* mOutputText = nullptr;
};

}  // namespace Kestrune::Test
