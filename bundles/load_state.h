#pragma once
// LoadState: one asset request's options, progress and result. Callers own it (and usually
// pool it); it must outlive the request task it is given to.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/scene.h"

// Result of a request; the numbers are fixed.
enum class eLoadMessage : int16_t {
  Unknown = 0,
  PathNotFound = 1,
  BundlePathNotFound = 2,
  AssetBundleNotFound = 3,
  BundleLoadFailed = 4,
  InvalidFormat = 5,
  Success = 6,
};

// Request options (a flag set).
enum class eLoadFlag : int16_t { None = 0, ForceSync = 1, LoadSubAssets = 2 };

constexpr eLoadFlag operator|(eLoadFlag a, eLoadFlag b) {
  return static_cast<eLoadFlag>(static_cast<int16_t>(a) | static_cast<int16_t>(b));
}
constexpr eLoadFlag operator&(eLoadFlag a, eLoadFlag b) {
  return static_cast<eLoadFlag>(static_cast<int16_t>(a) & static_cast<int16_t>(b));
}
constexpr eLoadFlag operator~(eLoadFlag a) {
  return static_cast<eLoadFlag>(~static_cast<int16_t>(a));
}
constexpr bool HasFlag(eLoadFlag flags, eLoadFlag flag) { return (flags & flag) == flag; }

class LoadState {
 public:
  using ProgressDownloadFunc =
      std::function<void(const std::string& bundleName, float progress, int64_t bytes)>;
  using MessageFunc = std::function<void(LoadState& state, const std::string& text)>;
  using CompletedFunc = std::function<void(const std::string& path, LoadState& state)>;

  LoadState() {}

  vorta::Ref<vorta::Object> Asset;  // none for a failure, a bundle-only key or sub-assets
  std::vector<vorta::Ref<vorta::Object>> Assets;  // the sub-assets of a LoadSubAssets request
  int32_t ProgressMax = 0;                        // 2 after Reset, plus 1 per dependency
  int32_t Progress = 0;
  ProgressDownloadFunc OnProgressDownload;  // on-demand download progress; may be empty
  MessageFunc OnMessage;                    // each result; an empty one is skipped
  CompletedFunc OnCompleted;                // once, at the end; an empty one is skipped
  int32_t RecordListID = -1;                // record list that counts the asset; -1: none
  eLoadMessage Result = eLoadMessage::Unknown;
  eLoadFlag Flag = eLoadFlag::None;
  bool Completed = false;
  bool LoadScene = false;  // a scene bundle's request also loads its scene
  vorta::LoadSceneMode LoadSceneMode = vorta::LoadSceneMode::Single;
  bool _MainBundle = false;  // the request is waiting for its main bundle
  bool _LoadSync = false;    // the asset itself loads synchronously

  // Clears Asset, progress (ProgressMax 2), Completed, LoadScene and RecordListID (-1); keeps
  // Assets, the callbacks, Result, Flag, LoadSceneMode, _MainBundle and _LoadSync.
  void Reset() {
    Asset = nullptr;
    ProgressMax = 2;
    Progress = 0;
    Completed = false;
    LoadScene = false;
    RecordListID = -1;
  }
};
