#pragma once
// What the scripts see of the logs: LogTool.Log(info, title).
#include "engine/lua/binding_registry.h"

void RegisterLogsBindings(vorta::lua::BindingRegistry& registry);
