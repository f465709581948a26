#pragma once
// What the scripts see of KRResource's file and text helpers: ReadText, WriteText, RemoveFile,
// DelDirectoryAll, DelDirectorySAll and DownloadText.
#include "engine/lua/binding_registry.h"

namespace artifact::resources {

void RegisterKRResourceFilesBindings(vorta::lua::BindingRegistry& registry);

}  // namespace artifact::resources
