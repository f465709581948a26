// KRResource.Load takes the Lua-function form when its third argument is a function (nil: no
// callback) and the host form when it is a KRResourceLoadCallback; its fourth and later
// arguments become one host array, or none when there are none.
#include "resources/lua_bind_kr_resource_load.h"

#include <memory>
#include <string>
#include <utility>

#include "engine/lua/binder.h"
#include "engine/lua/binding_registry.h"
#include "engine/lua/delegate.h"
#include "resources/kr_resource.h"

namespace artifact::resources {

namespace {

using vorta::lua::LuaFunction;
using vorta::lua::Rest;
using vorta::lua::Value;

// Returns a null pointer instead of an empty array, so the receiver can test for arguments with
// one check. Otherwise the values are moved, not copied, into an array that the callback can
// share.
KRResource::LoadArgs ArgsOf(Rest rest) {
  if (rest.values.empty()) return nullptr;
  return std::make_shared<std::vector<Value>>(std::move(rest.values));
}

// The Lua function called with (assetName, asset, args); nothing for an absent function.
KRResourceLoadCallback FromLua(LuaFunction f) {
  // An empty callback is returned, not one that does nothing, so host code can still see that no
  // callback was given.
  if (!f) return {};
  // The delegate is made once and kept in the closure, so each later call of the callback reuses
  // it.
  auto call =
      vorta::lua::MakeDelegate<void(std::string, vorta::Ref<vorta::Object>, Value)>(std::move(f));
  return KRResourceLoadCallback([call = std::move(call)](const std::string& name,
                                                         vorta::Ref<vorta::Object> asset,
                                                         KRResource::LoadArgs args) {
    Value array;
    // Without arguments the function gets nil as its third parameter. For example, Load("a", "b",
    // f, 1, 2) leads to f("a", asset, {1, 2}), while Load("a", "b", f) leads to f("a", asset,
    // nil).
    if (args) array = Value::Array(std::move(args));
    call(name, std::move(asset), std::move(array));
  });
}

}  // namespace

// Binds the callback class beside the requests that take it. Both forms of Load reduce their input
// to a host callback and an argument array, then call the same KRResource::Load.
void RegisterKRResourceLoadBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("KRResource.Load", [](vorta::lua::LuaState& state) {
    using Callback = std::shared_ptr<KRResourceLoadCallback>;
    // New wraps a Lua function in a shared object that scripts can store and pass to several
    // requests; New(nil) gives an object whose callback is empty. Invoke packs its extra arguments
    // just as Load does, so the function sees the same shape either way.
    vorta::lua::ClassBinder<KRResourceLoadCallback>(state, "KRResourceLoadCallback")
        .Static("New",
                [](LuaFunction f) { return std::make_shared<KRResourceLoadCallback>(FromLua(f)); })
        .Method("Invoke", [](const KRResourceLoadCallback& self, const std::string& assetName,
                             vorta::Ref<vorta::Object> asset, Rest rest) {
          self.Invoke(assetName, std::move(asset), ArgsOf(std::move(rest)));
        });

    vorta::lua::ClassBinder<KRResource>(state, "KRResource")
        .StaticProperty("instance", [] { return &KRResource::instance(); })
        .Static(
            "Load",
            [](const std::string& assetName, const std::string& lockName, LuaFunction f,
               Rest rest) {
              KRResource::Load(assetName, lockName, FromLua(std::move(f)), ArgsOf(std::move(rest)));
            },
            [](const std::string& assetName, const std::string& lockName, Callback callback,
               Rest rest) {
              KRResourceLoadCallback host;
              // Copied, not moved, because the script may still hold the object and use it for
              // another request. A nil object leaves the host callback empty.
              if (callback) host = *callback;
              KRResource::Load(assetName, lockName, std::move(host), ArgsOf(std::move(rest)));
            })
        .Static("ResourcesLoad", &KRResource::ResourcesLoad)
        .Static("Unload", &KRResource::Unload)
        .Static("CheckAsset", &KRResource::CheckAsset)
        .Method("LoadResImmediately", &KRResource::LoadResImmediately)
        .Static("LoadResByAB",
                [](std::string_view assetName, std::string_view lockName, std::string_view abName,
                   Callback callback, Rest rest) {
                  // This request has no Lua-function form: a script must wrap its function with
                  // KRResourceLoadCallback.New first, or pass nil for no callback.
                  KRResourceLoadCallback host;
                  if (callback) host = *callback;
                  KRResource::LoadResByAB(assetName, lockName, abName, std::move(host),
                                          ArgsOf(std::move(rest)));
                })
        .Static("EditorLoadSceneAsync", [](std::string_view assetName, int mode) {
          // Only 1 selects additive loading; other numbers, such as 0 or 7, load the scene in
          // single mode.
          return KRResource::EditorLoadSceneAsync(
              assetName, mode == 1 ? vorta::LoadSceneMode::Additive : vorta::LoadSceneMode::Single);
        });
  });
}

}  // namespace artifact::resources
