// KRResource: text-type data assets handed to Lua as a Packet or a little-endian binary reader.
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/debug_log/d.h"
#include "app/utils/common_utils.h"
#include "engine/assets/resources.h"
#include "engine/assets/text_asset.h"
#include "engine/io/binary_reader.h"
#include "engine/io/stream.h"
#include "engine/types/errors.h"
#include "net/packet.h"
#include "resources/kr_resource.h"

namespace {

using vorta::lua::InstanceHandle;
using vorta::lua::LuaFunction;
using vorta::lua::Value;

// Convert-to-int32 of one extra argument. Numbers round to the nearest integer, ties to even
// (0.5 -> 0, 1.5 -> 2); text must be a whole decimal number; true is 1 and false 0.
int32_t ToInt32(const Value& value) {
  // Callers rely on a throw, never a clamped value: UsePacket catches it and picks the Packet
  // form.
  switch (value.kind()) {
    case Value::Kind::Boolean: return value.AsBool() ? 1 : 0;
    case Value::Kind::Integer:
    case Value::Kind::Int64: {
      const int64_t n = value.AsInteger();
      if (n < INT32_MIN || n > INT32_MAX) throw vorta::OverflowError("the value is outside int32");
      return static_cast<int32_t>(n);
    }
    case Value::Kind::UInt64: {
      const uint64_t n = value.AsUInteger();
      // Only the upper bound needs a test, as the value is unsigned; 2147483648 already throws.
      if (n > uint64_t{INT32_MAX}) throw vorta::OverflowError("the value is outside int32");
      return static_cast<int32_t>(n);
    }
    case Value::Kind::Number: {
      const double rounded = std::nearbyint(value.AsNumber());  // default mode: ties to even
      // The test is written as a negated "inside the range" so that NaN, for which both
      // comparisons are false, throws too. It looks at the rounded value: 2147483647.4 becomes
      // 2147483647 and passes, while 2147483647.5 ties to 2147483648 and throws.
      if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) {
        throw vorta::OverflowError("the value is outside int32");
      }
      return static_cast<int32_t>(rounded);
    }
    case Value::Kind::Text:
    case Value::Kind::Bytes: {
      const std::optional<int32_t> n = CommonUtils::TryParseInt(value.AsText());
      if (!n) throw vorta::InvalidCastError("\"" + value.AsText() + "\" is not an integer");
      return *n;
    }
    default: throw vorta::InvalidCastError(value.Describe() + " does not convert to an integer");
  }
}

// True for the Packet form: args[1] is present and is not an array starting with 1.
bool UsePacket(const std::string& assetName, const std::vector<Value>& args) {
  // Slot 0 holds the callback, so a lone callback or a nil slot 1 selects the binary reader.
  if (args.size() < 2 || args[1].IsNil()) return false;
  try {
    if (args[1].kind() != Value::Kind::Array) return true;
    const vorta::lua::HostArrayPtr extra = args[1].AsArray();
    // Throwing here sends the empty array through the handler below, which logs it and picks the
    // Packet form.
    if (!extra || extra->empty()) throw vorta::ArgumentError("the extra-argument array is empty");
    if (extra->front().IsNil()) return true;
    // {1} gives the reader and {2} the Packet; {1.4} rounds to 1 and gives the reader as well.
    return ToInt32(extra->front()) != 1;
  } catch (const std::exception& e) {
    D::LogError("LoadDataCallback \"{0}\" Fail !!  Exception : {1}", assetName, e.what());
    return true;
  }
}

// Calls func(data, assetName, args); a failure is logged, never raised.
void CallData(const std::string& assetName, const LuaFunction& func, Value data,
              const KRResource::LoadArgs& args) {
  try {
    // Lua receives the whole argument array as its third value, with the callback itself still in
    // slot 0.
    const Value call[] = {std::move(data), Value(assetName), Value::Array(args)};
    func.Call(call);
  } catch (const std::exception& e) {
    D::LogError("Read Data {0} Fial !! {1}", assetName, e.what());
  }
}

}  // namespace

// Packs the callback into slot 0 and the extra arguments into slot 1, the layout LoadDataCallback
// and UsePacket read back. The callback runs in a later frame, because the request goes through
// Load.
void KRResource::LoadData(std::string assetName, LuaFunction func, LoadArgs args) {
  auto array = std::make_shared<std::vector<Value>>();
  array->push_back(func ? Value(std::move(func)) : Value());
  array->push_back(args ? Value::Array(std::move(args)) : Value());
  Load(std::move(assetName), "", KRResourceLoadCallback(&LoadDataCallback), std::move(array));
}

// Works synchronously: the callback has run by the time this returns. The array has one slot, so
// UsePacket answers false and the data comes as a binary reader.
void KRResource::ResourcesLoadData(std::string_view path, LuaFunction func) {
  vorta::TextAsset* text = vorta::BuiltinResources::Load<vorta::TextAsset>(path);
  if (text == nullptr) return;
  auto array = std::make_shared<std::vector<Value>>();
  array->push_back(func ? Value(std::move(func)) : Value());
  LoadDataCallback(std::string(path), vorta::Ref<vorta::Object>(text), std::move(array));
}

void KRResource::LoadDataCallback(const std::string& assetName, vorta::Ref<vorta::Object> asset,
                                  LoadArgs args) {
  const auto* text = dynamic_cast<const vorta::TextAsset*>(asset.GetOrNull());
  if (text == nullptr || !args || args->empty()) return;
  // A missing callback was stored as nil and ends here, before AsFunction is asked for one.
  if (args->front().kind() != Value::Kind::Function) return;
  const LuaFunction func = args->front().AsFunction();
  // The span owns nothing; the asset parameter holds the reference for as long as the bytes are
  // used here.
  const std::span<const uint8_t> bytes = text->Bytes();

  if (UsePacket(assetName, *args)) {
    auto packet = std::make_shared<Packet>();
    packet->WriteBytes(bytes, 0, static_cast<int32_t>(bytes.size()));
    D::LogWarning("Packet Read Data {0} Start !!", assetName);
    CallData(assetName, func, Value(InstanceHandle(packet, typeid(Packet))), args);
    return;
  }
  auto reader = std::make_shared<vorta::BinaryReader>(std::make_unique<vorta::MemoryStream>(bytes));
  D::LogWarning("Read Data {0} Start !!", assetName);
  // CallData catches what the callback throws as std::exception, so the close below still runs
  // after a script error.
  CallData(assetName, func, Value(InstanceHandle(reader, typeid(vorta::BinaryReader))), args);
  // The reader owns its stream: closing the stream closes both, for Lua holding on as well.
  reader->BaseStream().Close();
}
