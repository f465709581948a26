#pragma once
// AssetBundleInfo: one bundle of the bundle list (its file form is at the top of
// bundles/asset_bundle_list.h). The fourteen stored members are getter and setter pairs in
// file order; texts and arrays that the file may hold as null are std::optional. A fresh entry
// has every member null, 0 or false.
//
// Run-time members, never stored: the cached Name (mName), the resolved dependencies
// (DependenciesRef, weak so that dependency cycles keep nothing alive) and the registry's
// record (Record). One thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bundles/asset_bundle_record.h"
#include "bundles/bundle_flags.h"
#include "bundles/file_content.h"
#include "engine/text/date_time.h"
#include "engine/types/list.h"

namespace vorta {
class TypeRegistry;
}  // namespace vorta
void RegisterBundlesTypes(vorta::TypeRegistry& registry);

namespace AssetBundleSystem {

class AssetBundleInfo final : public AssetSystem::IFileContent,
                              public std::enable_shared_from_this<AssetBundleInfo> {
 public:
  using Text = std::optional<std::string>;
  using Strings = std::optional<std::vector<std::string>>;
  using StringList = std::optional<vorta::List<std::string>>;

  static constexpr uint16_t CATALOG_ALL = 65535;
  static constexpr uint16_t CATALOG_ALL_FLAGS = 255;
  static constexpr AssetSystem::CatalogType CATALOG_TYPE_ALL_FLAGS =
      static_cast<AssetSystem::CatalogType>(255);

  // ---- stored members, in file order ----
  const Text& BundleName() const { return bundle_name_; }
  void SetBundleName(Text value) { bundle_name_ = std::move(value); }
  const Text& VariantName() const { return variant_name_; }
  void SetVariantName(Text value) { variant_name_ = std::move(value); }
  eAssetTag Tag() const { return tag_; }
  void SetTag(eAssetTag value) { tag_ = value; }
  uint16_t Catalog() const { return catalog_; }
  void SetCatalog(uint16_t value) { catalog_ = value; }
  const Text& FileName() const override { return file_name_; }
  void SetFileName(Text value) { file_name_ = std::move(value); }
  int64_t CRC() const { return crc_; }
  void SetCRC(int64_t value) { crc_ = value; }
  int64_t CRCLite() const override { return crc_lite_; }
  void SetCRCLite(int64_t value) { crc_lite_ = value; }
  const Text& MD5() const override { return md5_; }
  void SetMD5(Text value) { md5_ = std::move(value); }
  int64_t FileLength() const override { return file_length_; }
  void SetFileLength(int64_t value) { file_length_ = value; }
  int64_t CompressedFileLength() const override { return compressed_file_length_; }
  void SetCompressedFileLength(int64_t value) { compressed_file_length_ = value; }
  int64_t TotalLength() const { return total_length_; }
  void SetTotalLength(int64_t value) { total_length_ = value; }
  // Names (in the Name form) of the bundles this one needs, in the build's order.
  const Strings& Dependencies() const { return dependencies_; }
  void SetDependencies(Strings value) { dependencies_ = std::move(value); }
  // Full asset paths inside the bundle; the position is the asset's file index.
  const StringList& Files() const { return files_; }
  void SetFiles(StringList value) { files_ = std::move(value); }
  vorta::DateTime FileTime() const override { return file_time_; }
  void SetFileTime(vorta::DateTime value) override { file_time_ = value; }

  // ---- run-time members ----
  std::vector<std::weak_ptr<AssetBundleInfo>> DependenciesRef;
  std::shared_ptr<AssetBundleRecord> Record;

  // BundleName, or BundleName + "." + VariantName when the variant is neither null nor empty;
  // computed at the first read and kept (a null BundleName reads as "").
  const std::string& Name() const override;

  bool DeferredDownload() const override { return HasTag(tag_, eAssetTag::DeferredDownload); }
  bool LoadFromStreamingAssets() const override {
    return HasTag(tag_, eAssetTag::FromStreamingAssets);
  }
  // Neither DeferredDownload nor FromStreamingAssets.
  bool NeedDownload() const override;
  // Whether the file must be downloaded before the bundle can open: the record's file state
  // (settled now from the record's Path when Unknown) is NotExist and the bundle does not come
  // from the shipped folder. Without a record, an error naming the entry is logged and the
  // answer is true.
  bool NeedDownloadOnLoading() const;

  // Every bit of Catalog is in `catalogs` (Catalog 0 is in every mask).
  bool IncludeInCatalogs(uint16_t catalogs) const override;
  // Catalog and `catalogs` share a bit.
  bool OverlapCatalogs(uint16_t catalogs) const override;

  // Clears FromStreamingAssets (the new copy lies in the bundle folder); the entry itself.
  std::shared_ptr<IFileContent> OnUpdate() override;
  // Takes the UsedInSceneOnly bit of `other` when it is an AssetBundleInfo.
  void OnUseCurrent(const IFileContent& other) override;
  void SetUsedInSceneOnly(const AssetBundleInfo& other);

  // A short label of what the bundle holds (the group-tag rules).
  std::string GetGroupTag() const override;
  // "Name:{0} File:{1} Catalog:{2} Tag:{3} DepCount:{4}"; Tag as its member name when it
  // equals one member, else as a number.
  std::string DumpInfo() const override;

  // The live elements of DependenciesRef.
  std::vector<std::shared_ptr<AssetBundleInfo>> GetDependenciesRef() const;
  const std::shared_ptr<AssetBundleRecord>& GetRecord() const { return Record; }

  // The majority prefix of asset paths: with fewer than 3 paths the first one; else the
  // longest prefix, character by character, that the most paths still share while more than
  // one path and at least half of them do. Ties go to the character seen first.
  static std::string GetMaxMatchedPath(const std::vector<std::string>& files);

 private:
  friend void ::RegisterBundlesTypes(vorta::TypeRegistry& registry);

  Text bundle_name_;
  Text variant_name_;
  eAssetTag tag_ = eAssetTag::None;
  uint16_t catalog_ = 0;
  Text file_name_;
  int64_t crc_ = 0;
  int64_t crc_lite_ = 0;
  Text md5_;
  int64_t file_length_ = 0;
  int64_t compressed_file_length_ = 0;
  int64_t total_length_ = 0;
  Strings dependencies_;
  StringList files_;
  vorta::DateTime file_time_;

  mutable std::optional<std::string> mName;
};

}  // namespace AssetBundleSystem
