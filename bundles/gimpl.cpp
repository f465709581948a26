/*
 * Does the file access, parsing and logging behind the GImpl templates. The helpers turn a failure
 * reported through an empty or false result and an error text into an exception, which the
 * templates catch and log. A missing file is not a failure to the readers: they give none, and the
 * calling template decides whether to log it. The file-writing templates run MakeParentFolder
 * before the write helpers, which do not create the folder themselves.
 */
#include "bundles/gimpl.h"

#include "app/debug_log/d.h"
#include "bundles/settings.h"
#include "engine/io/files.h"
#include "engine/io/stream.h"
#include "engine/text/utf.h"
#include "serializer/binary/delegate_binary_serializer.h"

namespace AssetSystem {

// The text is passed as an argument, not as the format, so braces in a path or in JSON are logged
// as they are.
void GImpl::Error(const std::string& text) { D::LogError("{0}", text); }

std::string GImpl::TypeName(const std::type_info& type) {
  return artifact::bundles::SlotTypeName(type);
}

GImpl::Json GImpl::Parse(std::string_view text) {
  std::string error;
  std::optional<Json> json = vorta::io::ParseJson<Json>(text, &error);
  if (!json) throw vorta::InvalidDataError(error);
  return std::move(*json);
}

std::optional<std::string> GImpl::ReadText(const std::string& path) {
  if (!vorta::io::FileExists(path)) return std::nullopt;
  std::string error;
  std::optional<std::string> bytes = vorta::io::ReadAllText(path, &error);
  if (!bytes) throw vorta::IoError(error);
  return vorta::text::DecodeTextWithBom(*bytes);
}

std::optional<std::vector<uint8_t>> GImpl::ReadBytes(const std::string& path) {
  if (!vorta::io::FileExists(path)) return std::nullopt;
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = vorta::io::ReadAllBytes(path, &error);
  if (!bytes) throw vorta::IoError(error);
  return bytes;
}

void GImpl::WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string error;
  if (!vorta::io::WriteAllBytes(path, bytes, &error)) throw vorta::IoError(error);
}

// The binary forms all get this one object, so ReadBinary finds the reason for a missing object in
// the front that has just run Deserialize.
Kestrune::Serializer::Binary::DelegateBinarySerializer& GImpl::BinarySerializer() {
  static std::unique_ptr<Kestrune::Serializer::Binary::DelegateBinarySerializer> mSerialzer;
  if (!mSerialzer)
    mSerialzer = std::make_unique<Kestrune::Serializer::Binary::DelegateBinarySerializer>();
  return *mSerialzer;
}

void GImpl::MakeParentFolder(const std::string& path) {
  const std::string folder = Settings::GetParentFolder(path);
  // An empty folder name leaves nothing to create.
  if (folder.empty() || vorta::io::DirectoryExists(folder)) return;
  std::string error;
  if (!vorta::io::CreateDirectories(folder, &error)) throw vorta::IoError(error);
}

void GImpl::WriteText(const std::string& path, std::string_view text) {
  std::string error;
  if (!vorta::io::WriteAllText(path, text, &error)) throw vorta::IoError(error);
}

void GImpl::WriteJson(const std::string& path, const Json& json) {
  std::string error;
  if (!vorta::io::WriteJsonFile(path, json, true, &error)) throw vorta::IoError(error);
}

}  // namespace AssetSystem
