// The platform bridge stand-in and the visible display frame of the screen.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/screen.h"
#include "engine/device/android_bridge.h"

namespace {

using namespace vorta::android;

// The class registry and the screen are shared by the whole process, so each test clears both
// afterwards to keep its classes and sizes from reaching the next one.
class AndroidBridgeTest : public ::testing::Test {
 protected:
  void TearDown() override {
    AndroidBridge::Reset();
    vorta::Screen::Reset();
  }
  // Takes a plain function pointer, so only lambdas without captures fit and they must reach their
  // data through the registry. The result is "" when nothing was thrown; exceptions of other types
  // pass through and fail the test.
  static std::string ErrorOf(void (*f)()) {
    try {
      f();
    } catch (const BridgeError& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(AndroidBridgeTest, WithoutTheServiceEveryLookupFails) {
  EXPECT_FALSE(AndroidBridge::HasClass(kPlayerClass));
  EXPECT_EQ(ErrorOf([] { AndroidBridge::GetStatic("a.B", "f"); }), "class not found: a.B");
  EXPECT_EQ(ErrorOf([] { AndroidBridge::CallStatic("a.B", "m"); }), "class not found: a.B");
  EXPECT_EQ(ErrorOf([] { AndroidBridge::New("a.B"); }), "class not found: a.B");
  // Fails on the null handle itself, so the message names the method wanted and no class.
  EXPECT_EQ(ErrorOf([] { AndroidBridge::Call(nullptr, "m"); }), "null object: cannot reach m");
}

TEST_F(AndroidBridgeTest, ScriptedClassesAndMissingMembers) {
  JavaClass c;
  c.staticFields["answer"] = 42LL;
  c.staticMethods["twice"] = [](JavaObject*, std::vector<JavaValue>& args) -> JavaValue {
    return 2 * ToInteger(args.at(0), "n");
  };
  AndroidBridge::DefineClass("t.C", std::move(c));
  EXPECT_EQ(ToInteger(AndroidBridge::GetStatic("t.C", "answer"), "answer"), 42);
  EXPECT_EQ(ToInteger(AndroidBridge::CallStatic("t.C", "twice", {21LL}), "r"), 42);
  EXPECT_EQ(ErrorOf([] { AndroidBridge::GetStatic("t.C", "nope"); }), "field not found: t.C.nope");
  EXPECT_EQ(ErrorOf([] { AndroidBridge::CallStatic("t.C", "nope"); }),
            "method not found: t.C.nope");
  // The class exists but its constructor was left null, which gives a different message from an
  // unknown class.
  EXPECT_EQ(ErrorOf([] { AndroidBridge::New("t.C"); }), "no constructor: t.C");
  // The field is found, so the error comes from ToObject, which puts the name passed to it in the
  // message.
  EXPECT_EQ(ErrorOf([] { ToObject(AndroidBridge::GetStatic("t.C", "answer"), "answer"); }),
            "answer is not an object");
}

TEST_F(AndroidBridgeTest, PlayerStandInReadsTheVisibleFrame) {
  vorta::Screen::SetSize(720, 1280);
  EXPECT_EQ(vorta::Screen::VisibleFrameHeight(), 1280);  // whole height unless set
  vorta::Screen::SetVisibleFrameHeight(5000);
  EXPECT_EQ(vorta::Screen::VisibleFrameHeight(), 1280);  // kept within the screen
  vorta::Screen::SetVisibleFrameHeight(700);
  DefinePlayerStandIn(80);
  int live = JavaObject::LiveCount();
  {
    JavaRef activity = ToObject(AndroidBridge::GetStatic(kPlayerClass, "currentActivity"), "a");
    JavaRef player = ToObject(AndroidBridge::Get(activity, "mVortaPlayer"), "p");
    JavaRef view = ToObject(AndroidBridge::Call(player, "getView"), "v");
    JavaRef rect = AndroidBridge::New(kRectClass);
    // The braces pass a copy of the handle, so the view fills the same Rect that is read on the
    // next line.
    AndroidBridge::Call(view, "getWindowVisibleDisplayFrame", {rect});
    EXPECT_EQ(ToInteger(AndroidBridge::Call(rect, "height"), "h"), 700);
    // Only the Rect may be new: activity, player and view have to be handles to objects that
    // existed before the block.
    EXPECT_EQ(JavaObject::LiveCount(), live + 1);
  }
  // Leaving the block drops the local handles. Had the view kept the Rect it was given, the count
  // would still be one higher.
  EXPECT_EQ(JavaObject::LiveCount(), live);
  vorta::Screen::Reset();
  // Reset discards the size and the 700 set earlier, so the frame is again the full height of the
  // default screen.
  EXPECT_EQ(vorta::Screen::VisibleFrameHeight(), 720);
}

}  // namespace
