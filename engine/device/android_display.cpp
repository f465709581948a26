/*
 * Plays the part of Android's display and UI thread through bridge objects whose methods are
 * lambdas over one shared display state and one shared action queue. AddTo installs those lambdas
 * on an activity and defines the settings class; callers then reach the state by name through the
 * bridge, or directly through DisplayStandIn. Work given to runOnUiThread only joins the queue, so
 * a brightness change posted that way shows after RunPending drains it. The two stores are reset
 * separately: AddTo renews the display state and UiThread::Reset empties the queue.
 */
#include "engine/device/android_display.h"

#include <deque>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"

namespace vorta::android {
namespace {

constexpr std::string_view kWindowClass = "android.view.Window";
constexpr std::string_view kLayoutParamsClass = "android.view.WindowManager$LayoutParams";
constexpr std::string_view kResolverClass = "android.content.ContentResolver";

struct DisplayState {
  long long systemBrightness = 255;
  bool settingPresent = true;
  double windowBrightness = -1.0;
  int windowUpdates = 0;
};

DisplayState& State() {
  static DisplayState state;
  return state;
}

std::deque<std::function<void()>>& Queue() {
  static std::deque<std::function<void()>> queue;
  return queue;
}

// Builds a new object for each call, so changing its field has no effect on the window until the
// object is passed to setAttributes.
JavaRef MakeAttributes(double brightness) {
  auto attributes = std::make_shared<JavaObject>(std::string(kLayoutParamsClass));
  attributes->fields["screenBrightness"] = brightness;
  return attributes;
}

double BrightnessOf(const JavaRef& attributes) {
  // Get returns by value; binding the result to a const reference keeps it alive to the end of the
  // function, so the get_if pointers stay valid.
  const JavaValue& v = AndroidBridge::Get(attributes, "screenBrightness");
  if (const double* d = std::get_if<double>(&v)) return *d;
  if (const long long* i = std::get_if<long long>(&v)) return static_cast<double>(*i);
  throw BridgeError("screenBrightness is not a number");
}

JavaRef MakeWindow() {
  auto window = std::make_shared<JavaObject>(std::string(kWindowClass));
  window->methods["getAttributes"] = [](JavaObject*, std::vector<JavaValue>&) -> JavaValue {
    return MakeAttributes(State().windowBrightness);
  };
  window->methods["setAttributes"] = [](JavaObject*, std::vector<JavaValue>& args) -> JavaValue {
    if (args.size() != 1) throw BridgeError("setAttributes takes one LayoutParams");
    JavaRef attributes = ToObject(args[0], "setAttributes argument");
    // A null argument or a non-numeric field throws before anything is stored, so a failed call
    // leaves both the brightness and the update count as they were.
    State().windowBrightness = BrightnessOf(attributes);
    ++State().windowUpdates;
    return {};
  };
  return window;
}

}  // namespace

void UiThreadPump::OnCreate() { Owner().SetPersistent(); }

void UiThread::Post(std::function<void()> action) { Queue().push_back(std::move(action)); }

int UiThread::RunPending() {
  int ran = 0;
  // The queue is tested again after each action, which is how actions posted by an action run in
  // the same drain. An action must not repost itself unconditionally, or the drain would not end.
  while (!Queue().empty()) {
    // Taken off the queue before it runs, because the action may post more work or reset the queue
    // while it is executing.
    std::function<void()> action = std::move(Queue().front());
    Queue().pop_front();
    ++ran;
    try {
      // An empty function is counted but skipped; calling it would throw std::bad_function_call
      // and log a failure.
      if (action) action();
    } catch (const std::exception& e) {
      EngineLog::Error(std::string("UI thread action failed: ") + e.what());
    } catch (...) {
      EngineLog::Error("UI thread action failed: unknown error");
    }
  }
  return ran;
}

std::size_t UiThread::Pending() { return Queue().size(); }
void UiThread::Reset() { Queue().clear(); }

int DisplayStandIn::SystemBrightness() { return static_cast<int>(State().systemBrightness); }
void DisplayStandIn::SetSystemBrightness(int value) { State().systemBrightness = value; }
double DisplayStandIn::WindowBrightness() { return State().windowBrightness; }
int DisplayStandIn::WindowUpdates() { return State().windowUpdates; }
void DisplayStandIn::RemoveSetting() { State().settingPresent = false; }

void DisplayStandIn::RemoveActivity() {
  // The new definition replaces the whole player class. The field is present but null, so
  // GetStatic succeeds and ToObject on its result raises.
  JavaClass playerClass;
  playerClass.staticFields["currentActivity"] = JavaValue();
  AndroidBridge::DefineClass(std::string(kPlayerClass), std::move(playerClass));
}

void DisplayStandIn::AddTo(const JavaRef& activity) {
  State() = DisplayState();
  auto resolver = std::make_shared<JavaObject>(std::string(kResolverClass));
  JavaRef window = MakeWindow();
  // The lambdas hold the resolver and the window, so repeated calls return the same object and
  // both live as long as the activity's methods.
  activity->methods["getContentResolver"] = [resolver](JavaObject*, std::vector<JavaValue>&) {
    return JavaValue(resolver);
  };
  activity->methods["getWindow"] = [window](JavaObject*, std::vector<JavaValue>&) {
    return JavaValue(window);
  };
  activity->methods["runOnUiThread"] = [](JavaObject*, std::vector<JavaValue>& args) {
    if (args.size() != 1) throw BridgeError("runOnUiThread takes one Runnable");
    JavaRef action = ToObject(args[0], "runOnUiThread argument");
    // The captured handle keeps the action alive until the drain. `run` is looked up only then, so
    // an object without it ends up in RunPending's log, not as an error to the caller.
    UiThread::Post([action] { AndroidBridge::Call(action, "run"); });
    return JavaValue();
  };

  JavaClass settings;
  settings.staticMethods["getInt"] = [](JavaObject*, std::vector<JavaValue>& args) -> JavaValue {
    if (args.size() != 2) throw BridgeError("Settings$System.getInt takes a resolver and a name");
    JavaRef resolver = ToObject(args[0], "getInt resolver");
    if (resolver->ClassName() != kResolverClass) throw BridgeError("getInt: not a ContentResolver");
    const std::string* name = std::get_if<std::string>(&args[1]);
    if (name == nullptr) throw BridgeError("getInt: the setting name is not a string");
    if (*name != kScreenBrightnessSetting || !State().settingPresent) {
      throw BridgeError("Settings$SettingNotFoundException: " + *name);
    }
    return State().systemBrightness;
  };
  AndroidBridge::DefineClass(std::string(kSettingsSystemClass), std::move(settings));
}

}  // namespace vorta::android
