/*
 * Runs the self-check components inside a scene and compares the text they leave in a shared
 * widget with the exact expected report. The fixture registers the types, starts the stepper and
 * attaches both components to one object. Because a report is a single string, a wrong flag, value
 * or line order fails the comparison. Longer type-name reports are kept in golden files.
 */
#include "serializer/selfcheck/self_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/scene_object.h"
#include "testing/frame_stepper.h"
#include "serializer/selfcheck/test_data.h"

namespace {

using Kestrune::Test::DelegateBinarySerializerTest;
using Kestrune::Test::TypeUtilTest;

class SelfCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration comes first because the name checks dereference the map definition. It runs for
    // each test, and calls after the first do nothing.
    Kestrune::Test::RegisterSelfCheckTypes();
    stepper.Start();
    object = vorta::SceneObject::Create("SelfCheck");
    output = object->CreateComponent<vorta::UiText>();
    serializerTest = object->CreateComponent<DelegateBinarySerializerTest>();
    serializerTest->mOutputText = output;
    typeUtilTest = object->CreateComponent<TypeUtilTest>();
    typeUtilTest->mOutputText = output;
  }

  testing_support::FrameStepper stepper;
  vorta::SceneObject* object = nullptr;
  vorta::UiText* output = nullptr;
  DelegateBinarySerializerTest* serializerTest = nullptr;
  TypeUtilTest* typeUtilTest = nullptr;
};

TEST_F(SelfCheckTest, Test1RoundTripsTheGraphWithItsPolymorphicMembers) {
  // This text must be gone afterwards, which shows that the report replaces the old content and is
  // not added to it.
  output->text = "before";
  serializerTest->Test1();
  EXPECT_EQ(output->text,
            "Kestrune.Test.TestClass,kestrune.serializer\n"
            "ID:10 Name:DD,\n"
            "Inner:{A:1 B:2 C:(0.3, 0.6)},\n"
            "Array:[\n"
            "{Name:Cat Tag:Animal}\n"
            " ,{Name:Dog Tag:Animal}\n"
            " ,{Name:Car Tag:Vehicle Speed:100}\n"
            "]\n"
            "Data:{Pos:(1.0, 2.0) Offset:(3.1, 4.4) }\n"
            "DataArray:[\n"
            "(0.1, 0.1),\n"
            "(0.1, 0.2),\n"
            "(0.3, 0.1)\n"
            "]\n");
}

TEST_F(SelfCheckTest, Test2ReportsTheExactSizesAndEveryListLine) {
  serializerTest->Test2();
  EXPECT_EQ(output->text,
            "# TestStructB:\n"
            "[True]Size:11\n"
            "[True] Length:3\n"
            "[True] List[0]:'AB'\n"
            "[True] List[1]:'CD'\n"
            "[True] List[2]:'EFG'\n"
            "# TestStructC:\n"
            "[True]Size:73\n"
            "[True] Length:3\n"
            "[True] List[0]:'AB'\n"
            "[True] List[1]:'CD'\n"
            "[True] List[2]:'EFG'\n");
}

TEST_F(SelfCheckTest, ScopesReleaseInOrderWhenAnErrorPassesThrough) {
  struct Case {
    int count;
    std::string report;
  };
  // With 2, the second pass finds ResourceA already disposed: DoSomething writes its line and
  // raises, ResourceB releases again, ResourceA reports that release and then its own destructor,
  // and the handler writes last. Zero and negative counts both skip the loop.
  const Case cases[] = {
      {0, "ResourceA disposed\n"},
      {-3, "ResourceA disposed\n"},
      {1, "ResourceB(1) disposed\nResourceA disposed\nResourceA was disposed once\n"},
      {2,
       "ResourceB(1) disposed\n"
       "ResourceA disposed\n"
       "err:ResourceA was disposed.\n"
       "ResourceB(1) disposed\n"
       "ResourceA was disposed once\n"
       "ResourceA was disposed once\n"
       "[Exception]:err:ResourceA was disposed.\n"},
  };
  for (const Case& c : cases) {
    output->text = "stale";
    serializerTest->TestUsingTryCatchFinally2(c.count);
    EXPECT_EQ(output->text, c.report) << c.count;
  }
  output->text = "stale";
  serializerTest->TestUsingTryCatchFinally1();
  EXPECT_EQ(output->text, "ResourceA disposed\n[Exception]:throw new Exception\n");
}

// A file that cannot be opened gives an empty string, so the comparison fails instead of passing
// unnoticed.
std::string Golden(const std::string& name) {
  std::ifstream in(std::string(SERIALIZER_SOURCE_DIR) + "/selfcheck/tests/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(SelfCheckTest, TypeNamesMatchTheGoldenReports) {
  typeUtilTest->Test1();
  EXPECT_EQ(output->text, Golden("type_names_test1.golden"));
  // Open definitions carry no argument list.
  EXPECT_NE(output->text.find("List`1 : Vorta.Collections.List`1 ; True\n"), std::string::npos);
  EXPECT_NE(output->text.find("Dictionary`2 : Vorta.Collections.Dictionary`2 ; True\n"),
            std::string::npos);
  // This replaces the widget's text, so the checks on the first report have to come before it.
  typeUtilTest->Test2();
  EXPECT_EQ(output->text, Golden("type_names_test2.golden"));
}

TEST_F(SelfCheckTest, AnUnresolvedNameIsAnError) {
  // In turn: an unknown name, an empty one, a two-parameter definition given one argument, and a
  // bracket that is never closed.
  for (const char* name :
       {"Nowhere.Thing", "", "Vorta.Collections.Dictionary`2[System.Int32]", "Vorta.UiText["}) {
    EXPECT_EQ(typeUtilTest->FullName_Test(name), "#Error") << name;
  }
  EXPECT_EQ(typeUtilTest->FullName_Test("Kestrune.Test.TestClassD"), "Kestrune.Test.TestClassD");
}

}  // namespace
