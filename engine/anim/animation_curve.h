#pragma once
// An animation curve: keys (time in seconds, value) kept in time order. Only the keys are
// modelled; nothing here evaluates between them.
#include <vector>

namespace vorta {

class Keyframe {
 public:
  Keyframe() {}
  Keyframe(float t, float v) : time(t), value(v) {}
  float time = 0.0f;
  float value = 0.0f;
};

class AnimationCurve {
 public:
  AnimationCurve() {}
  explicit AnimationCurve(std::vector<Keyframe> keys);

  // Inserts a key in time order; a key at a time already present replaces it. Returns its
  // index. A time that is not finite raises ArgumentError.
  int AddKey(float time, float value);
  const std::vector<Keyframe>& keys() const { return keys_; }
  int length() const { return static_cast<int>(keys_.size()); }

 private:
  std::vector<Keyframe> keys_;
};

}  // namespace vorta
