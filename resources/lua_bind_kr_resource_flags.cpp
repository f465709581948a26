/*
 * Lets Lua scripts read and change the error state kept in RMS, ask KRResource's error predicates,
 * and reach its download-size fields and four error events. States cross the border as plain
 * integers and are cast back to EVersionState on the way in. The events need more work: a static
 * table pairs each host event with the Lua function assigned to it, so that a script can read back
 * what it wrote.
 */
#include "resources/lua_bind_kr_resource_flags.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine/lua/binder.h"
#include "engine/lua/value.h"
#include "resources/kr_resource.h"
#include "resources/lua_callback.h"
#include "resources/rms.h"

namespace artifact::resources {
namespace {

using vorta::lua::LuaFunction;
using vorta::lua::Value;

// An event the scripts assign a function to (nil clears it); reading it gives that function.
struct EventSlot {
  // Points at the static event in KRResource, so assigning through it changes what the host
  // raises.
  KRResource::KRResourceEvent* event;
  const char* name;
  // Kept beside the event because the event holds only a host wrapper, from which the Lua function
  // could not be handed back.
  LuaFunction function;
};

// The table is built on the first call and lives until the program ends. Its order is a contract
// with the GetEvent and SetEvent instances bound below: index 0 must stay onSaveDataError and
// index 3 onLoadCheckError. The index is not checked, so a new event needs both a row and a
// matching template argument.
EventSlot& Slot(int index) {
  static EventSlot slots[] = {
      {&KRResource::onSaveDataError, "onSaveDataError", {}},
      {&KRResource::onResourceVersionError, "onResourceVersionError", {}},
      {&KRResource::onLoadDataError, "onLoadDataError", {}},
      {&KRResource::onLoadCheckError, "onLoadCheckError", {}},
  };
  return slots[index];
}

template <int I>
Value GetEvent() {
  EventSlot& slot = Slot(I);
  // Both sides are tested, so an event that host code has emptied reads as nil even while the slot
  // still keeps the old function.
  if (!*slot.event || !slot.function) return Value();
  return Value(slot.function);
}

template <int I>
void SetEvent(const Value& value) {
  EventSlot& slot = Slot(I);
  if (value.IsNil()) {
    // Slot and event are cleared together; otherwise the slot would keep the Lua function
    // referenced after the host had stopped calling it.
    slot.function = LuaFunction();
    *slot.event = nullptr;
    return;
  }
  // Tested before anything is changed, so a rejected assignment leaves the earlier handler in
  // place.
  if (value.kind() != Value::Kind::Function) {
    throw std::runtime_error(std::string("KRResource.") + slot.name + " takes a function or nil");
  }
  // The slot is filled first and the wrapper is made from it, so that both stand for the same
  // function.
  slot.function = value.AsFunction();
  *slot.event = LuaCallback(slot.function, std::string("KRResource.") + slot.name);
}

// Keeps the low 32 bits of the script's number: 16 stays 16, while 4294967298, which is 2^32 + 2,
// becomes 2.
EVersionState ToState(int64_t value) {
  return static_cast<EVersionState>(static_cast<uint32_t>(value));
}

// A Lua number as a byte count: NaN and negatives give 0, numbers past the range its maximum
// (casting those is undefined).
uint64_t ToByteCount(double bytes) {
  // The limit is written as 2^64 because a double holds that exactly, while the largest uint64_t,
  // 2^64 - 1, would be rounded up to it.
  constexpr double kLimit = 18446744073709551616.0;  // 2^64
  // Written as a negated comparison so that NaN, for which each ordered comparison is false, lands
  // here too. Fractions are cut off further down: 1536.9 gives 1536 and 0.5 gives 0.
  if (!(bytes > 0)) return 0;
  if (bytes >= kLimit) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(bytes);
}

// The names versionState and VersionStates reach static fields directly, while VersionState goes
// through its getter and setter functions. The three are separate entries for scripts, and their
// spelling differs only slightly.
void BindRMS(vorta::lua::LuaState& state) {
  vorta::lua::ClassBinder<RMS>(state, "RMS")
      .StaticProperty(
          "versionState", [] { return static_cast<int64_t>(RMS::versionState); },
          [](int64_t v) { RMS::versionState = ToState(v); })
      .StaticProperty(
          "VersionState", [] { return static_cast<int64_t>(RMS::VersionState()); },
          [](int64_t v) { RMS::SetVersionState(ToState(v)); })
      .StaticProperty(
          "VersionStates", [] { return static_cast<int64_t>(RMS::VersionStates); },
          [](int64_t v) { RMS::VersionStates = ToState(v); })
      .StaticProperty("VersionStatesCode", &RMS::VersionStatesCode)
      .Static("ExistError", [](int64_t state) { return RMS::ExistError(ToState(state)); })
      .Static("ExistUnknownError", &RMS::ExistUnknownError)
      .Static("ClearError", &RMS::ClearError)
      .Static("ClearDownloadError", &RMS::ClearDownloadError)
      .Static("GameVersionError", &RMS::GameVersionError)
      .Static("ResourceVersionError", &RMS::ResourceVersionError)
      .Static("FTPCheckError", &RMS::FTPCheckError)
      .Static("NetworkError", &RMS::NetworkError)
      .Static("DownloadFileError", &RMS::DownloadFileError)
      .Static("RetryCountExceededLimitError", &RMS::RetryCountExceededLimitError)
      .Static("NotSupportedHTTPContnentEncoding", &RMS::NotSupportedHTTPContnentEncoding)
      .Static("LoadCheckError", &RMS::LoadCheckError)
      .Static("LoadDataError", &RMS::LoadDataError)
      .Static("SaveDataError", &RMS::SaveDataError)
      .Static("BusyLoadError", &RMS::BusyLoadError)
      .Static("ChecksumError", &RMS::ChecksumError)
      .Static("DownloadMessage",
              [](int32_t msg) { RMS::DownloadMessage(static_cast<eDownloadMessage>(msg)); });
  // Each error value is a separate power of two, so several fit in one number: GameVersionError
  // and NetworkError together are 2 + 128 = 130. These numbers are what ExistError and the state
  // properties accept, so they must agree with the host's EVersionState.
  vorta::lua::BindEnum(state, "EVersionState",
                       {{"Normal", 0},
                        {"GameVersionError", 2},
                        {"DataVersionError", 4},
                        {"FTPCheckError", 8},
                        {"LoadCheckError", 16},
                        {"LoadDataError", 32},
                        {"SaveDataError", 64},
                        {"NetworkError", 128},
                        {"BusyLoadError", 256},
                        {"RetryCountExceededLimitError", 512},
                        {"NotSupportedHTTPContnentEncoding", 1024},
                        {"DownloadFileError", 2048},
                        {"DownloadError", 4096},
                        {"ChecksumError", 8192},
                        {"ResourceVersionError", 16384}});
}

// IsDownloadError and IsServerVersionError accept a trailing function only for the call's shape
// and do not pass it on; IsChecksumError does forward its function. UPdateDownSize takes a double
// and goes through ToByteCount, so that odd script numbers cannot reach an undefined cast.
void BindKRResourceFlags(vorta::lua::LuaState& state) {
  using K = KRResource;
  vorta::lua::ClassBinder<KRResource>(state, "KRResource")
      .Static("IsNetworkError", &K::IsNetworkError)
      .Static("IsNetworkIndexError", &K::IsNetworkIndexError)
      .Static(
          "IsDownloadError", [](bool exit) { return K::IsDownloadError(exit); },
          [](bool exit, LuaFunction) { return K::IsDownloadError(exit); })
      .Static(
          "IsChecksumError", [] { return K::IsChecksumError(); },
          [](LuaFunction action) {
            return K::IsChecksumError(LuaCallback(std::move(action), "KRResource.IsChecksumError"));
          })
      .Static(
          "IsServerVersionError", [] { return K::IsServerVersionError(); },
          [](LuaFunction) { return K::IsServerVersionError(); })
      .Static("IsGameDataError", &K::IsGameDataError)
      .Static("IsUnknownError", &K::IsUnknownError)
      .Static("IsNeedToRestartGame", &K::IsNeedToRestartGame)
      .Static("SetSmallDownSize", &K::SetSmallDownSize)
      .Static("SetBigDownSize", &K::SetBigDownSize)
      .Static("SetDownSize", &K::SetDownSize)
      .Static("UPdateDownSize", [](double bytes) { K::UPdateDownSize(ToByteCount(bytes)); })
      .StaticField("loadProgress", &K::loadProgress)
      .StaticField("check_start_download", &K::check_start_download)
      .StaticField("checkSize", &K::checkSize)
      .StaticField("download_size", &K::download_size)
      .StaticField("download_sizeKB", &K::download_sizeKB)
      .StaticField("download_sizeMB", &K::download_sizeMB)
      .StaticField("download_sizeGB", &K::download_sizeGB)
      .StaticField("need_download_size", &K::need_download_size)
      .StaticField("need_download_sizeKB", &K::need_download_sizeKB)
      .StaticField("need_download_sizeMB", &K::need_download_sizeMB)
      .StaticField("need_download_sizeGB", &K::need_download_sizeGB)
      .StaticField("need_small_download_size", &K::need_small_download_size)
      .StaticField("need_small_download_sizeKB", &K::need_small_download_sizeKB)
      .StaticField("need_small_download_sizeMB", &K::need_small_download_sizeMB)
      .StaticField("need_small_download_sizeGB", &K::need_small_download_sizeGB)
      .StaticField("need_big_download_size", &K::need_big_download_size)
      .StaticField("need_big_download_sizeKB", &K::need_big_download_sizeKB)
      .StaticField("need_big_download_sizeMB", &K::need_big_download_sizeMB)
      .StaticField("need_big_download_sizeGB", &K::need_big_download_sizeGB)
      .StaticProperty("onSaveDataError", &GetEvent<0>, &SetEvent<0>)
      .StaticProperty("onResourceVersionError", &GetEvent<1>, &SetEvent<1>)
      .StaticProperty("onLoadDataError", &GetEvent<2>, &SetEvent<2>)
      .StaticProperty("onLoadCheckError", &GetEvent<3>, &SetEvent<3>);
}

}  // namespace

// Two entries, because the RMS and KRResource members are separate tables for the scripts. Both
// classes are also bound elsewhere under the same names, so a member added here must not reuse a
// name from there.
void RegisterKRResourceFlagsBindings(vorta::lua::BindingRegistry& registry) {
  registry.Add("RMS flags", &BindRMS);
  registry.Add("KRResource flags", &BindKRResourceFlags);
}

}  // namespace artifact::resources
