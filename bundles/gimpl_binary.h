#pragma once
// AssetSystem::GImpl's binary forms: objects as serializer streams in memory and in files,
// through the shared front (GImpl::BinarySerializer) and the stream adapters over a platform
// memory stream. Failures are logged as the JSON forms log theirs (the operation's line, then
// the description) and give none.
//
// A type read from outside bytes may check what it holds: when CheckReadValue(C&) is found
// for the class read (AssetBundleSystem::CheckReadValue refuses unsafe bundle entries), it
// runs on every object read before it is returned.
#include <memory>
#include <type_traits>

#include "bundles/gimpl.h"
#include "engine/io/binary_reader.h"
#include "engine/io/binary_writer.h"
#include "engine/io/stream.h"
#include "serializer/binary/delegate_binary_serializer.h"
#include "serializer/streams/binary_adapters.h"

namespace artifact::bundles::detail {

template <class T>
struct IsSharedPtr : std::false_type {};
template <class C>
struct IsSharedPtr<std::shared_ptr<C>> : std::true_type {};

template <class T>
void CheckRead(T& value) {
  if constexpr (IsSharedPtr<T>::value) {
    if constexpr (requires { CheckReadValue(*value); }) CheckReadValue(*value);
  }
}

// A missing object is none.
template <class T>
bool IsMissing(const T& value) {
  if constexpr (IsSharedPtr<T>::value) {
    return value == nullptr;
  } else {
    return false;
  }
}

}  // namespace artifact::bundles::detail

namespace AssetSystem {

template <class T>
std::optional<T> GImpl::ReadBinary(std::vector<uint8_t> bytes, const std::string& line) {
  vorta::MemoryStream stream(std::move(bytes));
  vorta::BinaryReader platform(stream);
  Kestrune::Serializer::IO::BinaryReader reader(platform);
  Kestrune::Serializer::Binary::DelegateBinarySerializer& front = BinarySerializer();
  T value = front.Deserialize<T>(reader);
  if (artifact::bundles::detail::IsMissing(value)) {
    // A root type that is empty, unknown or unrelated: the front logged why.
    if (!front.Error().empty()) {
      std::string why = front.Error();
      if (why.back() == '\n') why.pop_back();
      LogError(line);
      LogError(why);
    }
    return std::nullopt;
  }
  artifact::bundles::detail::CheckRead(value);
  return value;
}

template <class T>
std::optional<std::vector<uint8_t>> GImpl::ToBinary(const T& data,
                                                    const BinaryConvert& convertFunc) {
  try {
    vorta::MemoryStream stream(SERIALIZER_CAPACITY);
    vorta::BinaryWriter platform(stream);
    Kestrune::Serializer::IO::BinaryWriter writer(platform);
    BinarySerializer().Serialize<T>(writer, data);
    std::vector<uint8_t> bytes = stream.TakeBytes();
    if (convertFunc) bytes = convertFunc(bytes);
    return bytes;
  } catch (const std::exception& e) {
    Failed(vorta::text::Format("[Error] GImpl.ToBinary type:{0}", TypeName(typeid(T))), e);
    return std::nullopt;
  }
}

template <class T>
void GImpl::ToBinaryFile(const std::optional<std::string>& path, const T& data,
                         const BinaryConvert& convertFunc) {
  if (!path) {
    LogError("[Error] GImpl.ToBinaryFile path is null!");
    return;
  }
  std::vector<uint8_t> bytes;
  try {
    vorta::MemoryStream stream(SERIALIZER_CAPACITY);
    vorta::BinaryWriter platform(stream);
    Kestrune::Serializer::IO::BinaryWriter writer(platform);
    BinarySerializer().Serialize<T>(writer, data);
    bytes = stream.TakeBytes();
  } catch (const std::exception& e) {
    Failed(
        vorta::text::Format("[Error] GImpl.ToBinaryFile SerializeObject failed. Path:{0}", *path),
        e);
    return;
  }
  try {
    MakeParentFolder(*path);
    if (convertFunc) bytes = convertFunc(bytes);
    WriteBytes(*path, bytes);  // a new file renamed over the old: no old bytes survive
  } catch (const std::exception& e) {
    Failed(vorta::text::Format("[Error] GImpl.ToBinaryFile Save file failed. Path:{0} ", *path), e);
  }
}

template <class T>
std::optional<T> GImpl::FromBinary(const std::optional<std::vector<uint8_t>>& binary,
                                   const BinaryConvert& convertFunc) {
  try {
    std::optional<std::vector<uint8_t>> bytes = binary;
    if (bytes && convertFunc) bytes = convertFunc(*bytes);
    if (!bytes) return std::nullopt;
    return ReadBinary<T>(std::move(*bytes), "[Error] GImpl.FromBinary");
  } catch (const std::exception& e) {
    Failed("[Error] GImpl.FromBinary", e);
    return std::nullopt;
  }
}

template <class T>
std::optional<T> GImpl::FromBinaryFile(const std::string& path, const BinaryConvert& convertFunc) {
  try {
    std::optional<std::vector<uint8_t>> bytes = ReadBytes(path);
    if (!bytes) {
      LogError("[Error] GImpl.FromBinaryFile Info: File not found Path:{0}", path);
      return std::nullopt;
    }
    if (convertFunc) bytes = convertFunc(*bytes);
    return ReadBinary<T>(std::move(*bytes),
                         vorta::text::Format("[Error] GImpl.FromBinaryFile Path:{0}", path));
  } catch (const std::exception& e) {
    Failed(vorta::text::Format("[Error] GImpl.FromBinaryFile Path:{0}", path), e);
    return std::nullopt;
  }
}

}  // namespace AssetSystem
