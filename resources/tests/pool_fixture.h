#pragma once
// The loader fixture plus a bundle "pool" holding a template (a root at (1, 2, 3) with one
// child) and a material, for the pools and caches. Pools and caches are destroyed before the
// loader they give references back to.
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/bundle_file.h"
#include "engine/core/scene_object.h"
#include "engine/lua/value.h"
#include "resources/kr_cache.h"
#include "resources/kr_pool.h"
#include "resources/kr_resource.h"
#include "resources/rms.h"
#include "resources/tests/load_fixture.h"

namespace resources_test {

inline constexpr const char* kOrb = "Assets/ResourcesBuild/Pool/Orb.prefab";
inline constexpr const char* kGlow = "Assets/ResourcesBuild/Pool/Glow.mat";

class PoolTest : public LoadTest {
 protected:
  // One delivery to a host callback.
  class Delivery {
   public:
    Delivery(std::string n, vorta::Ref<vorta::Object> i, KRResource::LoadArgs a)
        : name(std::move(n)), instance(std::move(i)), args(std::move(a)) {}
    std::string name;
    vorta::Ref<vorta::Object> instance;
    KRResource::LoadArgs args;
  };

  void SetUp() override {
    LoadTest::SetUp();
    KRPool::ResetStatics();
  }
  void TearDown() override {
    const std::vector<vorta::Ref<KRPool>> pools = KRPool::Pools();
    for (const vorta::Ref<KRPool>& pool : pools) {
      if (pool) vorta::DestroyNow(&pool->Owner());
    }
    for (KRCache* cache : vorta::SceneObject::FindAllOfType<KRCache>(true)) {
      vorta::DestroyNow(&cache->Owner());
    }
    KRPool::ResetStatics();
    LoadTest::TearDown();
  }

  void InstallPool() {
    vorta::BundleWriter pool;
    pool.Add(kOrb, vorta::AssetType::Template,
             R"({"name":"Orb","position":[1,2,3],"children":[{"name":"Core"}]})");
    pool.Add(kGlow, vorta::AssetType::Material, R"({"shader":"Fx/Glow","floats":{"_Power":2}})");
    Write(pool, "pool");
    extraEntries.push_back(Entry("pool", {kOrb, kGlow}, {}, 100));
    Install();
  }

  KRResourceLoadCallback Recorder() {
    return KRResourceLoadCallback(
        [this](const std::string& name, vorta::Ref<vorta::Object> i, KRResource::LoadArgs args) {
          got.emplace_back(name, i, args);
        });
  }
  vorta::SceneObject* Instance(size_t i) {
    return got.at(i).instance.As<vorta::SceneObject>().GetOrNull();
  }
  // Runs frames until `n` deliveries have arrived.
  bool WaitFor(size_t n) {
    return stepper.RunUntil([&] { return got.size() >= n; }, 30);
  }

  std::vector<Delivery> got;
};

}  // namespace resources_test
