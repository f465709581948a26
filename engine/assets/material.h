/*
 * Keeps the inputs in one map per value type, keyed by name, with the enabled keywords in a set.
 * The setters add or overwrite entries, and the getters fall back to a default when a name is
 * absent. Because the maps are separate, one name can hold a float and a color at once.
 */
#pragma once
// A material: the shader it is drawn with and that shader's named inputs.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"
#include "engine/assets/texture.h"
#include "engine/core/math/color.h"
#include "engine/core/math/vector.h"

namespace vorta {

class Material : public Asset {
 public:
  VORTA_OBJECT_TYPE("Vorta.Material")
  explicit Material(std::string shader = {});
  static Material* Create(std::string shader, std::string name = {});

  const std::string& Shader() const { return shader_; }
  // Changes the shader name only; inputs and keywords set earlier stay.
  void SetShader(std::string shader) { shader_ = std::move(shader); }

  // Inputs that were never set read as 0, clear, zero and none.
  bool HasFloat(std::string_view name) const { return floats_.count(std::string(name)) > 0; }
  float GetFloat(std::string_view name) const;
  // Storing a default still creates an entry: after SetFloat("x", 0), GetFloat("x") returns 0 as
  // before, but HasFloat("x") turns true.
  void SetFloat(std::string_view name, float value) { floats_[std::string(name)] = value; }
  bool HasColor(std::string_view name) const { return colors_.count(std::string(name)) > 0; }
  Color GetColor(std::string_view name) const;
  void SetColor(std::string_view name, Color value) { colors_[std::string(name)] = value; }
  bool HasVector(std::string_view name) const { return vectors_.count(std::string(name)) > 0; }
  Vector4 GetVector(std::string_view name) const;
  void SetVector(std::string_view name, Vector4 value) { vectors_[std::string(name)] = value; }
  bool HasTexture(std::string_view name) const { return textures_.count(std::string(name)) > 0; }
  Ref<Texture2D> GetTexture(std::string_view name) const;
  void SetTexture(std::string_view name, Ref<Texture2D> texture);
  std::vector<std::string> TextureNames() const;

  // Enabling is not counted: after two calls with the same keyword, one DisableKeyword turns it
  // off.
  void EnableKeyword(std::string_view keyword) { keywords_.insert(std::string(keyword)); }
  void DisableKeyword(std::string_view keyword) { keywords_.erase(std::string(keyword)); }
  bool IsKeywordEnabled(std::string_view keyword) const {
    return keywords_.count(std::string(keyword)) > 0;
  }
  // The enabled keywords, in text order; SetKeywords replaces them all (duplicates collapse).
  std::vector<std::string> Keywords() const { return {keywords_.begin(), keywords_.end()}; }
  void SetKeywords(const std::vector<std::string>& keywords) {
    // Given {"B", "A", "B"}, the set holds two entries and Keywords() returns {"A", "B"}.
    keywords_ = {keywords.begin(), keywords.end()};
  }

  std::unique_ptr<Asset> Clone() const override;

 protected:
  // Drops only the texture references, so GetTexture then returns an empty Ref, while shader,
  // numbers and keywords remain readable.
  void ReleaseData() override { textures_.clear(); }

 private:
  std::string shader_;
  // std::less<> lets find take a string_view directly; with the default comparator the getters
  // would have to build a std::string first.
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, Color, std::less<>> colors_;
  std::map<std::string, Vector4, std::less<>> vectors_;
  std::map<std::string, Ref<Texture2D>, std::less<>> textures_;
  std::set<std::string, std::less<>> keywords_;
};

}  // namespace vorta
