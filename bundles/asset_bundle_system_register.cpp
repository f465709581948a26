/*
 * Prepares the bundle types for serialization in two stages: the types and the two classes are
 * recorded at once, while the tag serializer is added when a serializer front runs the stored
 * event.
 */
#include "bundles/asset_bundle_system_register.h"

#include <memory>

#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/bundles_types.h"
#include "serializer/binary/class_serializer.h"

eAssetTag AssetTag_Serializer::Read(Kestrune::Serializer::IReader& reader) {
  // The cast does no range check, so an unknown number passes through unchanged. Read, Write and
  // MinimumWireSize must agree on four bytes.
  return static_cast<eAssetTag>(reader.ReadInt32());
}

void AssetTag_Serializer::Write(Kestrune::Serializer::IWriter& writer, const eAssetTag& value) {
  writer.Write(static_cast<int32_t>(value));
}

void AssetBundleSystemRegister::RegisterEvent(
    Kestrune::Serializer::Binary::DelegateBinarySerializer& serializer) {
  serializer.Register<eAssetTag>(std::make_unique<AssetTag_Serializer>());
}

void RegisterBundlesSerializerEvents(artifact::serializer::RegisterEventList& events) {
  RegisterBundlesTypes(vorta::TypeRegistry::Global());
  artifact::serializer::RecordSerializable<AssetBundleSystem::AssetBundleInfo>();
  artifact::serializer::RecordSerializable<AssetBundleSystem::AssetBundleList>();
  events.Add("AssetBundleSystemRegister", &AssetBundleSystemRegister::RegisterEvent);
}
