/*
 * Gives Lua scripts access to the static file and text helpers of KRResource. Most calls go
 * straight to the host function; two pass through wrappers here, because nil has a meaning in them
 * that a plain std::string cannot carry.
 */
#include "resources/lua_bind_kr_resource_files.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/lua/binder.h"
#include "engine/lua/value.h"
#include "resources/kr_resource.h"

namespace artifact::resources {
namespace {

using vorta::lua::Value;

// A nil text writes nothing, as an empty one does.
void WriteText(const std::string& fileName, const Value& text) {
  if (text.IsNil()) return;
  // Numbers are not converted by this wrapper: a value that is neither nil nor text raises an
  // error before the file is touched.
  if (!text.IsText()) throw std::runtime_error("the text must be a string or nil");
  KRResource::WriteText(fileName, text.AsText());
}

Value DownloadText(const std::string& fileName, bool bPlotFormPath, const std::string& subdir) {
  // An absent result becomes nil, so a script can tell it from a text that is present but empty.
  std::optional<std::string> text = KRResource::DownloadText(fileName, bPlotFormPath, subdir);
  return text ? Value(std::move(*text)) : Value();
}

}  // namespace

void RegisterKRResourceFilesBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("KRResource files", [](vorta::lua::LuaState& state) {
    vorta::lua::ClassBinder<KRResource>(state, "KRResource")
        .Static("ReadText", &KRResource::ReadText)
        .Static("WriteText", &WriteText)
        .Static("RemoveFile", &KRResource::RemoveFile)
        .Static("DelDirectoryAll", &KRResource::DelDirectoryAll)
        .Static("DelDirectorySAll", &KRResource::DelDirectorySAll)
        .Static("DownloadText", &DownloadText);
  });
}

}  // namespace artifact::resources
