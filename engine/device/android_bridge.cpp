/*
 * Emulates Java classes and objects in process, so code that reaches Android by class and member
 * name can run without a JVM. Classes live in one static table; static calls and construction look
 * up a class there, while instance access uses the maps held by the object itself. A missing class
 * or member, a null object or a value of the wrong type raises BridgeError. DefinePlayerStandIn
 * fills the table with the player's object graph and must run before that graph is used.
 */
#include "engine/device/android_bridge.h"

#include <string>
#include <utility>

#include "engine/core/screen.h"
#include "engine/device/android_display.h"

namespace vorta::android {
namespace {

// Raised by the JavaObject constructor and lowered by the destructor, so it shows whether objects
// are still held somewhere.
int g_live = 0;

std::map<std::string, JavaClass, std::less<>>& Classes() {
  // Built on first use, so it is ready even if called during static initialization. std::less<>
  // allows lookup by string_view without building a string.
  static std::map<std::string, JavaClass, std::less<>> classes;
  return classes;
}

// The reference points into the table, so it is good only until the class is redefined or the
// table is cleared.
const JavaClass& ClassOf(std::string_view name) {
  auto it = Classes().find(name);
  if (it == Classes().end()) throw BridgeError("class not found: " + std::string(name));
  return it->second;
}

// Returns a reference into the map, const when the map is const. The owner and kind serve only the
// error text, as in "method not found: Owner.name".
template <typename Map>
auto& Member(Map& map, std::string_view owner, std::string_view kind, std::string_view name) {
  auto it = map.find(name);
  if (it == map.end()) {
    throw BridgeError(std::string(kind) + " not found: " + std::string(owner) + "." +
                      std::string(name));
  }
  return it->second;
}

void RequireObject(const JavaRef& object, std::string_view member) {
  if (!object) throw BridgeError("null object: cannot reach " + std::string(member));
}

// Gives lambdas a JavaValue return type, where returning the bare reference would deduce another
// type.
JavaValue Obj(JavaRef r) { return JavaValue(std::move(r)); }

}  // namespace

JavaObject::JavaObject(std::string className) : className_(std::move(className)) { ++g_live; }
JavaObject::~JavaObject() { --g_live; }
int JavaObject::LiveCount() { return g_live; }

void AndroidBridge::DefineClass(std::string name, JavaClass definition) {
  // Replaces an earlier definition as a whole; its members are not merged.
  Classes()[std::move(name)] = std::move(definition);
}
bool AndroidBridge::HasClass(std::string_view name) { return Classes().contains(name); }
void AndroidBridge::Reset() { Classes().clear(); }

JavaValue AndroidBridge::GetStatic(std::string_view className, std::string_view field) {
  return Member(ClassOf(className).staticFields, className, "field", field);
}

JavaValue AndroidBridge::CallStatic(std::string_view className, std::string_view method,
                                    std::vector<JavaValue> args) {
  // Copied: the method may redefine its own class.
  JavaMethod m = Member(ClassOf(className).staticMethods, className, "method", method);
  return m(nullptr, args);
}

JavaRef AndroidBridge::New(std::string_view className, std::vector<JavaValue> args) {
  const JavaClass& c = ClassOf(className);
  if (!c.constructor) throw BridgeError("no constructor: " + std::string(className));
  // Copied for the same reason as in CallStatic: the constructor may redefine the class, which
  // would invalidate c.
  auto make = c.constructor;
  JavaRef object = make(args);
  if (!object) throw BridgeError("constructor gave null: " + std::string(className));
  return object;
}

JavaValue AndroidBridge::Get(const JavaRef& object, std::string_view field) {
  RequireObject(object, field);
  // Fields belong to the object, so an instance keeps working after its class has been removed
  // from the table.
  return Member(object->fields, object->ClassName(), "field", field);
}

JavaValue AndroidBridge::Call(const JavaRef& object, std::string_view method,
                              std::vector<JavaValue> args) {
  RequireObject(object, method);
  // Copied out of the map, so the method can replace its own entry while it runs.
  JavaMethod m = Member(object->methods, object->ClassName(), "method", method);
  JavaRef keep = object;  // alive for the call, whatever the method does to its holders
  return m(keep.get(), args);
}

JavaRef ToObject(const JavaValue& value, std::string_view what) {
  const JavaRef* r = std::get_if<JavaRef>(&value);
  if (r == nullptr || !*r) throw BridgeError(std::string(what) + " is not an object");
  return *r;
}

long long ToInteger(const JavaValue& value, std::string_view what) {
  const long long* i = std::get_if<long long>(&value);
  if (i == nullptr) throw BridgeError(std::string(what) + " is not an integer");
  return *i;
}

// Builds the graph from the leaves up, since each lambda captures the object it returns. Callers
// walk it from the static currentActivity to mVortaPlayer, then either through getView to the
// visible frame, or through mSoftInputDialog, getWindow and getDecorView to the bar height.
void DefinePlayerStandIn(int barHeight) {
  JavaClass rect;
  rect.constructor = [](std::vector<JavaValue>&) {
    auto r = std::make_shared<JavaObject>(std::string(kRectClass));
    for (const char* f : {"left", "top", "right", "bottom"}) r->fields[f] = 0LL;
    // Works on self instead of capturing r; an object whose own method held a reference to it
    // would never be freed. A top of 0 and a bottom of 800 give 800.
    r->methods["height"] = [](JavaObject* self, std::vector<JavaValue>&) -> JavaValue {
      return ToInteger(self->fields["bottom"], "bottom") - ToInteger(self->fields["top"], "top");
    };
    return r;
  };
  AndroidBridge::DefineClass(std::string(kRectClass), std::move(rect));

  auto decor = std::make_shared<JavaObject>("android.view.View");
  decor->methods["getHeight"] = [barHeight](JavaObject*, std::vector<JavaValue>&) -> JavaValue {
    return static_cast<long long>(barHeight);
  };
  auto window = std::make_shared<JavaObject>("android.view.Window");
  window->methods["getDecorView"] = [decor](JavaObject*, std::vector<JavaValue>&) {
    return Obj(decor);
  };
  auto dialog = std::make_shared<JavaObject>("android.app.Dialog");
  dialog->methods["getWindow"] = [window](JavaObject*, std::vector<JavaValue>&) {
    return Obj(window);
  };
  auto view = std::make_shared<JavaObject>("android.view.View");
  view->methods["getWindowVisibleDisplayFrame"] = [](JavaObject*,
                                                     std::vector<JavaValue>& args) -> JavaValue {
    if (args.size() != 1) throw BridgeError("getWindowVisibleDisplayFrame takes one Rect");
    // The Rect is an output argument: the caller's object is filled in place and the method itself
    // returns an empty value.
    JavaRef r = ToObject(args[0], "getWindowVisibleDisplayFrame argument");
    r->fields["left"] = 0LL;
    r->fields["top"] = 0LL;
    // Screen is read at each call, so later changes of its size show in the next result.
    r->fields["right"] = static_cast<long long>(Screen::Width());
    r->fields["bottom"] = static_cast<long long>(Screen::VisibleFrameHeight());
    return {};
  };
  auto player = std::make_shared<JavaObject>("com.vorta.player.VortaPlayerView");
  player->fields["mSoftInputDialog"] = Obj(dialog);
  player->methods["getView"] = [view](JavaObject*, std::vector<JavaValue>&) { return Obj(view); };
  auto activity = std::make_shared<JavaObject>("android.app.Activity");
  activity->fields["mVortaPlayer"] = Obj(player);
  DisplayStandIn::AddTo(activity);

  JavaClass playerClass;
  playerClass.staticFields["currentActivity"] = Obj(activity);
  // The table now owns the activity and, through it, the rest of the graph, which outlives this
  // function's local references.
  AndroidBridge::DefineClass(std::string(kPlayerClass), std::move(playerClass));
}

}  // namespace vorta::android
