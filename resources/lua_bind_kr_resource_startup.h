#pragma once
// What the scripts see of KRResource's start-up: Initialize, initialized, CheckVersion,
// DownloadConfigTxt, IsGameVersionError, IsResourceVersionError, the configuration values,
// the version dialog fields and the load counters.
#include "engine/lua/binding_registry.h"

namespace artifact::resources {

void RegisterKRResourceStartupBindings(vorta::lua::BindingRegistry& registry);

}  // namespace artifact::resources
