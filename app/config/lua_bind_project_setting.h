#pragma once
// What the scripts see of ProjectSetting: its members as class properties, read-only but for
// BundleVersion. The two secrets (Project_FTP_Password, FacebookKey) are not offered.
#include "engine/lua/binding_registry.h"

void RegisterProjectSettingBindings(vorta::lua::BindingRegistry& registry);
