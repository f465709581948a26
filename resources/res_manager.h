#pragma once
// ResManager<T>: a resource front whose operations have no effect (its callback never runs);
// ResAtlas: the elements of one atlas with their textures and texture-coordinate maps.
#include <functional>
#include <utility>
#include <vector>

#include "engine/assets/texture.h"
#include "engine/core/object.h"
#include "resources/res_alloc.h"
#include "resources/uv_map.h"

namespace ResourceManagement {

template <class T>
class LoadResData {
 public:
  LoadResData() = default;
  LoadResData(T resoure, bool isLoaed) : resoure(std::move(resoure)), isLoaed(isLoaed) {}
  T resoure{};
  bool isLoaed = false;
};

template <class T>
using OnResLoaded = std::function<void(LoadResData<T>)>;

template <class T>
class ResManager {
 public:
  void LoadResoure(int resId, OnResLoaded<T> callback, ResAllocKind allockd) {
    (void)resId;
    (void)callback;
    (void)allockd;
  }
  void Release(int resId) { (void)resId; }
};

class ResAtlas {
 public:
  ResAtlas() = default;
  std::vector<int> elmIds;
  std::vector<vorta::Ref<vorta::Texture2D>> atlas;
  std::vector<MorvUtility::UVMap> UVMaps;
};

}  // namespace ResourceManagement
