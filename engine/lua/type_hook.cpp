/*
 * Keeps the process-wide hook in a function-local static, created empty on first use.
 */
#include "engine/lua/type_hook.h"

namespace vorta::lua {
namespace {
TypeHook& Hook() {
  static TypeHook hook;
  return hook;
}
}  // namespace

void SetTypeHook(TypeHook hook) { Hook() = std::move(hook); }
const TypeHook& GetTypeHook() { return Hook(); }

}  // namespace vorta::lua
