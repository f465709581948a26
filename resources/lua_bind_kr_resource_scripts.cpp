/*
 * Lets Lua scripts create the task that updates the Lua scripts, read its progress and adjust two
 * of its settings. Creating the task does not run it: the script receives an opaque handle and
 * must give it to host code that can run it.
 */
#include "resources/lua_bind_kr_resource_scripts.h"

#include <memory>
#include <typeindex>
#include <utility>

#include "engine/lua/binder.h"
#include "engine/lua/value.h"
#include "engine/tasks/enumerator.h"
#include "resources/kr_resource.h"
#include "resources/lua_callback.h"

namespace artifact::resources {
namespace {

using vorta::lua::LuaFunction;
using vorta::lua::Value;

// The update task, unstarted, as a value the scripts can only hand back to the host.
Value TaskValue(KRResource::DoneHandler onDone) {
  // A failure reason goes to the engine log, not to the script's callback.
  auto task = std::make_shared<vorta::Enumerator>(KRResource::UpdateLuaScripts(
      std::move(onDone), [](const std::string& reason) { vorta::EngineLog::Error(reason); }));
  // The pointer loses its static type but still destroys the Enumerator correctly, and the type
  // index tells the host what the handle contains.
  return Value(vorta::lua::InstanceHandle(std::shared_ptr<void>(std::move(task)),
                                          std::type_index(typeid(vorta::Enumerator))));
}

void BindKRResourceScripts(vorta::lua::LuaState& state) {
  using K = KRResource;
  vorta::lua::ClassBinder<KRResource>(state, "KRResource")
      .Static(
          "UpdateLuaScripts", [] { return TaskValue({}); },
          [](LuaFunction callback) {
            return TaskValue(LuaCallback(std::move(callback), "KRResource.UpdateLuaScripts"));
          })
      .StaticProperty("luaProgress", [] { return K::luaProgress; })
      .StaticField("cCheckDownLoadTime", &K::cCheckDownLoadTime)
      .StaticField("cCheckReDownLoadCount", &K::cCheckReDownLoadCount);
}

}  // namespace

void RegisterKRResourceScriptsBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("KRResource script update", &BindKRResourceScripts);
}

}  // namespace artifact::resources
