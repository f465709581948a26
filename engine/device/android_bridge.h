#pragma once
// The bridge to the platform's own classes: a registry of named platform-side classes, each
// with static fields, static methods and a constructor, whose objects carry fields and
// methods of their own. Headless nothing stands behind it but what tests (or a stand-in such
// as the player below) define; with an empty registry it behaves like a device without the
// platform service: every lookup fails with BridgeError. Objects are shared handles, released
// when the last holder lets go. Main thread only.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorta::android {

class BridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JavaObject;
using JavaRef = std::shared_ptr<JavaObject>;
// null, boolean, integer, floating point, text or object.
using JavaValue = std::variant<std::monostate, bool, long long, double, std::string, JavaRef>;
// A method; `self` is null for a static one.
using JavaMethod = std::function<JavaValue(JavaObject* self, std::vector<JavaValue>& args)>;

class JavaObject {
 public:
  explicit JavaObject(std::string className);
  ~JavaObject();
  JavaObject(const JavaObject&) = delete;
  JavaObject& operator=(const JavaObject&) = delete;

  const std::string& ClassName() const { return className_; }
  std::map<std::string, JavaValue, std::less<>> fields;
  std::map<std::string, JavaMethod, std::less<>> methods;

  // Objects alive now, over every class (tests check that handles are released).
  static int LiveCount();

 private:
  std::string className_;
};

struct JavaClass {
  std::map<std::string, JavaValue, std::less<>> staticFields;
  std::map<std::string, JavaMethod, std::less<>> staticMethods;
  // Null: the class cannot be constructed.
  std::function<JavaRef(std::vector<JavaValue>& args)> constructor;
};

class AndroidBridge {
 public:
  // Defines (or replaces) a class.
  static void DefineClass(std::string name, JavaClass definition);
  static bool HasClass(std::string_view name);
  // Every registered class gone: a device without the service (tests).
  static void Reset();

  // Each raises BridgeError naming what is missing: the class, the field or the method.
  static JavaValue GetStatic(std::string_view className, std::string_view field);
  static JavaValue CallStatic(std::string_view className, std::string_view method,
                              std::vector<JavaValue> args = {});
  static JavaRef New(std::string_view className, std::vector<JavaValue> args = {});
  static JavaValue Get(const JavaRef& object, std::string_view field);
  static JavaValue Call(const JavaRef& object, std::string_view method,
                        std::vector<JavaValue> args = {});
};

// Typed reads of a bridge value; BridgeError for a null or a value of another kind. `what`
// names the value in the message.
JavaRef ToObject(const JavaValue& value, std::string_view what);
long long ToInteger(const JavaValue& value, std::string_view what);

// The engine's player class as the platform side defines it, for the on-screen keyboard:
//   VortaPlayer.currentActivity.mVortaPlayer   the player: getView(), field mSoftInputDialog
//   mSoftInputDialog.getWindow().getDecorView().getHeight()   the input bar's height
//   view.getWindowVisibleDisplayFrame(rect)   fills an android.graphics.Rect (top 0, bottom
//                                             Screen::VisibleFrameHeight()); rect.height()
inline constexpr std::string_view kPlayerClass = "com.vorta.player.VortaPlayer";
inline constexpr std::string_view kRectClass = "android.graphics.Rect";
// Defines the two classes above, with an input bar of `barHeight` pixels; the activity also
// carries the display members of engine/device/android_display.h.
void DefinePlayerStandIn(int barHeight);

}  // namespace vorta::android
