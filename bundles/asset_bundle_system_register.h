#pragma once
// The bundle runtime's part in every serializer front: the tag enumeration written as one
// int32, and the bundle entry and list made serializable classes.
#include "bundles/bundle_flags.h"
#include "serializer/binary/delegate_binary_serializer.h"
#include "serializer/binary/serializer.h"

class AssetTag_Serializer : public Kestrune::Serializer::Binary::Serializer<eAssetTag> {
 public:
  eAssetTag Read(Kestrune::Serializer::IReader& reader) override;
  void Write(Kestrune::Serializer::IWriter& writer, const eAssetTag& value) override;
  int32_t MinimumWireSize() const override { return 4; }
};

class AssetBundleSystemRegister {
 public:
  // Registers eAssetTag with a new AssetTag_Serializer.
  static void RegisterEvent(Kestrune::Serializer::Binary::DelegateBinarySerializer& serializer);
};

// Registers the bundle types (RegisterBundlesTypes), records AssetBundleInfo and AssetBundleList
// as serializable classes, and adds AssetBundleSystemRegister::RegisterEvent to `events`.
// Called by client::InstallServices and the test executables before the first front is made.
void RegisterBundlesSerializerEvents(artifact::serializer::RegisterEventList& events);
