#pragma once
// Audio clips: float samples, interleaved by channel.
#include <memory>
#include <span>
#include <vector>

#include "engine/assets/asset.h"

namespace vorta {

class AudioClip : public Asset {
 public:
  VORTA_OBJECT_TYPE("Vorta.AudioClip")
  // frames silent frames of `channels` channels (at least 1) at `frequency` Hz (at least 1).
  AudioClip(int frames, int channels, int frequency);
  static AudioClip* Create(std::string name, int frames, int channels, int frequency);

  int Channels() const { return channels_; }
  int Frequency() const { return frequency_; }
  // Sample frames (one sample per channel each).
  int Frames() const { return static_cast<int>(samples_.size() / size_t(channels_)); }
  double LengthSeconds() const { return double(Frames()) / frequency_; }

  const std::vector<float>& Samples() const { return samples_; }
  // Copies samples starting at frame `offset` into `out` (as many as fit); false when the
  // offset lies outside the clip.
  bool GetData(std::span<float> out, int offset) const;
  // Writes samples starting at frame `offset`; those beyond the clip's end are dropped.
  bool SetData(std::span<const float> data, int offset);
  void AdoptSamples(int channels, int frequency, std::vector<float> samples);

  std::unique_ptr<Asset> Clone() const override;

 protected:
  void ReleaseData() override;

 private:
  int channels_;
  int frequency_;
  std::vector<float> samples_;
};

}  // namespace vorta
