#pragma once
// Text and byte assets, and data assets (a typed record kept as JSON).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/assets/asset.h"

namespace vorta {

class TextAsset : public Asset {
 public:
  VORTA_OBJECT_TYPE("Vorta.TextAsset")
  explicit TextAsset(std::string bytes = {}) : bytes_(std::move(bytes)) {}
  static TextAsset* Create(std::string name, std::string bytes);

  // The payload as UTF-8 text and as bytes: the same bytes either way.
  const std::string& Text() const { return bytes_; }
  std::span<const uint8_t> Bytes() const {
    return {reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size()};
  }

  std::unique_ptr<Asset> Clone() const override;

 protected:
  void ReleaseData() override { bytes_ = {}; }

 private:
  std::string bytes_;
};

class DataAsset : public Asset {
 public:
  VORTA_OBJECT_TYPE("Vorta.DataAsset")
  DataAsset(std::string record_type, nlohmann::json value)
      : record_type_(std::move(record_type)), value_(std::move(value)) {}

  // Name of the record type the value holds.
  const std::string& RecordType() const { return record_type_; }
  const nlohmann::json& Value() const { return value_; }
  nlohmann::json& MutableValue() { return value_; }

  std::unique_ptr<Asset> Clone() const override;

 protected:
  void ReleaseData() override { value_ = nullptr; }

 private:
  std::string record_type_;
  nlohmann::json value_;
};

}  // namespace vorta
