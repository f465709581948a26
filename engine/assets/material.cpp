/*
 * Looks up, creates and copies materials. The getters search with find and not operator[], so
 * reading an unset name returns a default and leaves the map unchanged, and the matching Has call
 * still answers false.
 */
#include "engine/assets/material.h"

namespace vorta {

Material::Material(std::string shader) : shader_(std::move(shader)) {}

Material* Material::Create(std::string shader, std::string name) {
  auto m = std::make_unique<Material>(std::move(shader));
  // The name must be set before the move below, which leaves m null.
  m->SetName(std::move(name));
  return AssetStore::Add(std::move(m));
}

float Material::GetFloat(std::string_view name) const {
  auto it = floats_.find(name);
  return it == floats_.end() ? 0.0f : it->second;
}

Color Material::GetColor(std::string_view name) const {
  auto it = colors_.find(name);
  return it == colors_.end() ? Color() : it->second;
}

Vector4 Material::GetVector(std::string_view name) const {
  auto it = vectors_.find(name);
  return it == vectors_.end() ? Vector4() : it->second;
}

Ref<Texture2D> Material::GetTexture(std::string_view name) const {
  auto it = textures_.find(name);
  return it == textures_.end() ? Ref<Texture2D>() : it->second;
}

void Material::SetTexture(std::string_view name, Ref<Texture2D> texture) {
  textures_[std::string(name)] = std::move(texture);
}

std::vector<std::string> Material::TextureNames() const {
  std::vector<std::string> out;
  for (auto& [name, t] : textures_) out.push_back(name);
  return out;
}

std::unique_ptr<Asset> Material::Clone() const {
  // Copies member by member, so a field added to the class must be added here too or clones lose
  // it. Unlike Create, this does not call AssetStore::Add; the caller receives ownership.
  auto m = std::make_unique<Material>(shader_);
  m->SetName(Name());
  m->floats_ = floats_;
  m->colors_ = colors_;
  m->vectors_ = vectors_;
  m->textures_ = textures_;
  m->keywords_ = keywords_;
  return m;
}

}  // namespace vorta
