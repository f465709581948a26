/*
 * Turns a JSON text into typed settings and keeps one shared holder for them. Deserilize hands the
 * text to Parse, which fills a fresh JsonData and returns it only when both members read well, so
 * a failure in the second member cannot leave the first one applied.
 */
#include "app/config/kr_config.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "app/debug_log/d.h"
#include "engine/io/json.h"

namespace {

std::atomic<KRConfig*> g_instance{nullptr};
std::mutex g_singleton;

// The record a text describes, or nullopt with `error` set.
std::optional<KRConfig::JsonData> Parse(std::string_view text, std::string& error) {
  auto json = vorta::io::ParseJson(text, &error);
  if (!json) return std::nullopt;
  KRConfig::JsonData data;
  if (json->is_null()) return data;
  if (!json->is_object()) {
    error = "the configuration is not a JSON object";
    return std::nullopt;
  }
  using vorta::io::JsonRead;
  if (vorta::io::ReadMember(*json, "EnableUpdateData", data.EnableUpdateData) ==
      JsonRead::WrongType) {
    error = "\"EnableUpdateData\" is not a boolean";
    return std::nullopt;
  }
  if (vorta::io::ReadMember(*json, "AssetBundleNum", data.AssetBundleNum) == JsonRead::WrongType) {
    error = "\"AssetBundleNum\" is not a 32-bit integer";
    return std::nullopt;
  }
  return data;
}

}  // namespace

KRConfig& KRConfig::Instance() {
  KRConfig* instance = g_instance.load(std::memory_order_acquire);
  if (instance == nullptr) {
    std::lock_guard<std::mutex> lock(g_singleton);
    // Another thread may have stored the instance while this one waited for the lock. The mutex
    // already orders this read, so relaxed is enough.
    instance = g_instance.load(std::memory_order_relaxed);
    if (instance == nullptr) {
      static std::unique_ptr<KRConfig> owner = std::make_unique<KRConfig>();
      instance = owner.get();
      // Release pairs with the acquire load above: a thread that sees the pointer also sees the
      // constructed object.
      g_instance.store(instance, std::memory_order_release);
    }
  }
  return *instance;
}

void KRConfig::Deserilize(std::string_view text) {
  // Cleared before parsing, so text must not be a view of OriginalJson itself.
  OriginalJson.clear();
  std::string error;
  if (auto data = Parse(text, error)) {
    jsonData = *data;
    OriginalJson.assign(text);
    return;
  }
  D::LogError("{0}", error);
  jsonData = JsonData();
}
