/*
 * Creates and copies text and data assets: Create names a new asset and hands it to the store,
 * while each Clone returns an independent copy that the caller owns.
 */
#include "engine/assets/text_asset.h"

namespace vorta {

TextAsset* TextAsset::Create(std::string name, std::string bytes) {
  auto t = std::make_unique<TextAsset>(std::move(bytes));
  t->SetName(std::move(name));
  return AssetStore::Add(std::move(t));
}

std::unique_ptr<Asset> TextAsset::Clone() const {
  auto t = std::make_unique<TextAsset>(bytes_);
  t->SetName(Name());
  return t;
}

std::unique_ptr<Asset> DataAsset::Clone() const {
  auto d = std::make_unique<DataAsset>(record_type_, value_);
  d->SetName(Name());
  return d;
}

}  // namespace vorta
