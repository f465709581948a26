#pragma once
// BenchmarkFront: the device benchmark of the developer tools, which live in a higher layer.
// devtools/ implements it; the client installs that implementation once at start (tests
// install fakes). Main thread only.
#include <functional>
#include <memory>
#include <utility>

namespace artifact {

class BenchmarkFront {
 public:
  // (processor score, rendering score)
  using ResultCallback = std::function<void(float, float)>;

  virtual ~BenchmarkFront() = default;

  // The installed implementation, or null.
  static BenchmarkFront* Current() { return InstalledSlot().get(); }
  // Replaces the installed implementation; null uninstalls it.
  static void Install(std::unique_ptr<BenchmarkFront> front) { InstalledSlot() = std::move(front); }

  // Starts the test on a scene object of its own and returns at once; `onResult` is called
  // once, with both scores, when the test ends.
  virtual void StartTest(ResultCallback onResult) = 0;

 private:
  static std::unique_ptr<BenchmarkFront>& InstalledSlot() {
    static std::unique_ptr<BenchmarkFront> installed;
    return installed;
  }
};

}  // namespace artifact
