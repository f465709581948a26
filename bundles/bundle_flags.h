#pragma once
// The flag sets stored in bundle-list entries and in the catalog rules: the asset tags
// (int32) and the catalog bits (an entry's Catalog is a uint16 mask of them). The numbers are
// stored in files and fixed.
#include <cstdint>
#include <optional>
#include <string_view>

enum class eAssetTag : int32_t {
  None = 0,
  DeferredDownload = 1,             // left out of the regular update, fetched when first needed
  FromStreamingAssets = 2,          // opened from the shipped data folder; never downloaded
  ForceCopyOutStreamingAssets = 4,  // copied out of the shipped data folder at first start
  ForceSyncLoad = 8,                // may open synchronously past the quick-load budget
  UsedInSceneOnly = 16,             // its serialized data may go once its scene has loaded
};

constexpr eAssetTag operator|(eAssetTag a, eAssetTag b) {
  return static_cast<eAssetTag>(static_cast<int32_t>(a) | static_cast<int32_t>(b));
}
constexpr eAssetTag operator&(eAssetTag a, eAssetTag b) {
  return static_cast<eAssetTag>(static_cast<int32_t>(a) & static_cast<int32_t>(b));
}
constexpr eAssetTag operator~(eAssetTag a) {
  return static_cast<eAssetTag>(~static_cast<int32_t>(a));
}
// Whether every bit of `flag` is set in `tags`.
constexpr bool HasTag(eAssetTag tags, eAssetTag flag) { return (tags & flag) == flag; }

// The member name of a tag value that equals one member exactly; none for any other value.
std::optional<std::string_view> AssetTagName(eAssetTag tag);

namespace AssetSystem {

enum class CatalogType : uint16_t {
  Default = 1,
  GameData = 2,
  FirstLoad = 4,
  Stage = 8,
  Group01 = 16,
  Group02 = 32,
  Group03 = 64,
  Group04 = 128,
};

}  // namespace AssetSystem
