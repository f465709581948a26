#pragma once
// AssetSystem::GImpl: objects read from and written to JSON text and JSON files.
//
// A type T takes part through nlohmann's conversions for vorta::io::OrderedJson (to_json and
// from_json found by argument-dependent lookup, or an adl_serializer), so member order is the
// order its to_json writes. Files are written as UTF-8 without a byte-order mark, indented by
// two spaces where indented, through a temporary file renamed over the target, so a failed
// write leaves the old file. Reading takes UTF-8, a byte-order mark honoured.
//
// Every operation catches its own failures: it logs its line (the texts below) and then the
// failure's description as a second error line through D, and returns none (readers, ToJson)
// or normally (writers). An absent path logs the "path is null!" line and does nothing else.
// No shared state: any thread. The binary forms (declared here, defined in bundles/gimpl_binary.h,
// which their callers include) share one serializer front: main thread only.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "engine/io/json.h"
#include "engine/text/format.h"

namespace Kestrune::Serializer::Binary {
class DelegateBinarySerializer;
}

namespace AssetSystem {

class GImpl {
 public:
  // Optional text-to-text conversion (an unwrapping or wrapping step); empty for none.
  using TextConvert = std::function<std::string(const std::string&)>;

  // convertFunc, then parse as T; an empty text gives none without a log line.
  template <class T>
  static std::optional<T> FromJson(std::string_view json, const TextConvert& convertFunc = {});
  // The file's text, convertFunc, then parse as T; an empty text gives none.
  template <class T>
  static std::optional<T> FromJsonFile(const std::string& path,
                                       const TextConvert& convertFunc = {});
  // Creates the parent folder when missing, even when the file is; a missing file gives none
  // without a log line.
  template <class T>
  static std::optional<T> FromJsonFormatTxtFile(const std::optional<std::string>& path);

  template <class T>
  static std::optional<std::string> ToJson(const T& data, const TextConvert& convertFunc = {},
                                           bool indented = false);
  // The JSON text of data, then convertFunc, replaces the file (its folder made when missing).
  template <class T>
  static void ToJsonFile(const std::optional<std::string>& path, const T& data,
                         const TextConvert& convertFunc = {}, bool indented = false);
  // The indented JSON text of data replaces the file (its folder made when missing); false,
  // after the error lines, when nothing was written, with the reason in `error` when given.
  template <class T>
  static bool ToJsonFormatTxtFile(const std::optional<std::string>& path, const T& data,
                                  std::string* error = nullptr);

  // ---- binary forms (the serializer stream of serializer/binary/delegate_binary_serializer.h)
  // T is the serializer's C++ form of the type (std::shared_ptr<C> for a class).
  using BinaryConvert = std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)>;
  // Initial capacity of the memory stream the binary writers serialize into.
  static constexpr int32_t SERIALIZER_CAPACITY = 8388608;

  // The stream of data, then convertFunc; none on failure.
  template <class T>
  static std::optional<std::vector<uint8_t>> ToBinary(const T& data,
                                                      const BinaryConvert& convertFunc = {});
  // That stream, then convertFunc, replaces the file (its folder made when missing).
  template <class T>
  static void ToBinaryFile(const std::optional<std::string>& path, const T& data,
                           const BinaryConvert& convertFunc = {});
  // convertFunc, then a T read from the bytes; none for none, a missing object or a failure.
  template <class T>
  static std::optional<T> FromBinary(const std::optional<std::vector<uint8_t>>& binary,
                                     const BinaryConvert& convertFunc = {});
  // The file's bytes, then as FromBinary; a missing file logs and gives none.
  template <class T>
  static std::optional<T> FromBinaryFile(const std::string& path,
                                         const BinaryConvert& convertFunc = {});
  // The shared front, made with its default constructor at first use (so after the
  // executable's register events are in the list).
  static Kestrune::Serializer::Binary::DelegateBinarySerializer& BinarySerializer();

  // D.LogError of msg, filled from the parameters when there are any; without them msg is
  // logged as it is, braces included.
  template <class... A>
  static void LogError(std::string_view msg, const A&... param) {
    if constexpr (sizeof...(A) == 0) {
      Error(std::string(msg));
    } else {
      Error(vorta::text::Format(msg, param...));
    }
  }

 private:
  using Json = vorta::io::OrderedJson;

  static void Error(const std::string& text);
  static void Failed(const std::string& line, const std::exception& error) {
    LogError(line);
    LogError(error.what());
  }
  static std::string TypeName(const std::type_info& type);
  // These raise on failure (vorta::IoError and its kinds).
  static Json Parse(std::string_view text);
  // The file's text; none when there is no file.
  static std::optional<std::string> ReadText(const std::string& path);
  static std::optional<std::vector<uint8_t>> ReadBytes(const std::string& path);
  static void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
  // A T from a serializer stream; a missing object logs `line` and the front's error log.
  template <class T>
  static std::optional<T> ReadBinary(std::vector<uint8_t> bytes, const std::string& line);
  static void MakeParentFolder(const std::string& path);
  static void WriteText(const std::string& path, std::string_view text);
  static void WriteJson(const std::string& path, const Json& json);  // indented
};

template <class T>
std::optional<T> GImpl::FromJson(std::string_view json, const TextConvert& convertFunc) {
  std::string text;
  try {
    text = convertFunc ? convertFunc(std::string(json)) : std::string(json);
  } catch (const std::exception& e) {
    Failed(vorta::text::Format("[Error] GImpl.FromJson json:{0}", json), e);
    return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  try {
    return Parse(text).template get<T>();
  } catch (const std::exception& e) {
    Failed(vorta::text::Format("[Error] GImpl.FromJson json:{0}", text), e);
    return std::nullopt;
  }
}

template <class T>
std::optional<T> GImpl::FromJsonFile(const std::string& path, const TextConvert& convertFunc) {
  try {
    std::optional<std::string> text = ReadText(path);
    if (!text) {
      LogError("[Error] GImpl.FromJsonFile Info: File not found Path:{0}", path);
      return std::nullopt;
    }
    if (convertFunc) text = convertFunc(*text);
    if (text->empty()) return std::nullopt;
    return Parse(*text).template get<T>();
  } catch (const std::exception& e) {
    Failed(vorta::text::Format("[Error] GImpl.FromJsonFile Path:{0}", path), e);
    return std::nullopt;
  }
}

template <class T>
std::optional<T> GImpl::FromJsonFormatTxtFile(const std::optional<std::string>& path) {
  if (!path) {
    LogError("[Error] GImpl.FromJsonFormatTxtFile path is null!");
    return std::nullopt;
  }
  try {
    MakeParentFolder(*path);
    const std::optional<std::string> text = ReadText(*path);
    if (!text || text->empty()) return std::nullopt;
    return Parse(*text).template get<T>();
  } catch (const std::exception& e) {
    Failed(vorta::text::Format("[Error] GImpl.FromJsonFormatTxtFile Load file failed. Path:{0} ",
                               *path),
           e);
    return std::nullopt;
  }
}

template <class T>
std::optional<std::string> GImpl::ToJson(const T& data, const TextConvert& convertFunc,
                                         bool indented) {
  try {
    const Json json = data;
    std::string text = vorta::io::DumpJson(json, indented);
    if (convertFunc) text = convertFunc(text);
    return text;
  } catch (const std::exception& e) {
    Failed(vorta::text::Format("[Error] GImpl.ToJson type:{0}", TypeName(typeid(T))), e);
    return std::nullopt;
  }
}

template <class T>
void GImpl::ToJsonFile(const std::optional<std::string>& path, const T& data,
                       const TextConvert& convertFunc, bool indented) {
  if (!path) {
    LogError("[Error] GImpl.ToJsonFile path is null!");
    return;
  }
  std::string text;
  try {
    const Json json = data;
    text = vorta::io::DumpJson(json, indented);
  } catch (const std::exception& e) {
    Failed(vorta::text::Format("[Error] GImpl.ToJsonFile SerializeObject failed. Path:{0}", *path),
           e);
    return;
  }
  try {
    MakeParentFolder(*path);
    if (convertFunc) text = convertFunc(text);
    WriteText(*path, text);
  } catch (const std::exception& e) {
    Failed(vorta::text::Format("[Error] GImpl.ToJsonFile Save file failed. Path:{0} ", *path), e);
  }
}

template <class T>
bool GImpl::ToJsonFormatTxtFile(const std::optional<std::string>& path, const T& data,
                                std::string* error) {
  if (!path) {
    LogError("[Error] GImpl.ToJsonFormatTxtFile path is null!");
    if (error) *error = "no path";
    return false;
  }
  try {
    const Json json = data;
    MakeParentFolder(*path);
    WriteJson(*path, json);
    return true;
  } catch (const std::exception& e) {
    Failed(
        vorta::text::Format("[Error] GImpl.ToJsonFormatTxtFile Save file failed. Path:{0} ", *path),
        e);
    if (error) *error = e.what();
    return false;
  }
}

}  // namespace AssetSystem
