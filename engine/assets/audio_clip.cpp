/*
 * Holds interleaved float samples whose number is kept a whole multiple of the channel count, so a
 * frame offset times channels_ gives a sample index. Create hands the clip to AssetStore, which
 * owns it from then on.
 */
#include "engine/assets/audio_clip.h"

#include <algorithm>

namespace vorta {

AudioClip::AudioClip(int frames, int channels, int frequency)
    : channels_(std::max(channels, 1)),
      frequency_(std::max(frequency, 1)),
      samples_(size_t(std::max(frames, 0)) * size_t(channels_), 0.0f) {}

AudioClip* AudioClip::Create(std::string name, int frames, int channels, int frequency) {
  auto clip = std::make_unique<AudioClip>(frames, channels, frequency);
  clip->SetName(std::move(name));
  return AssetStore::Add(std::move(clip));
}

bool AudioClip::GetData(std::span<float> out, int offset) const {
  // An offset equal to Frames() passes and copies nothing; a larger one would make the subtraction
  // below wrap around.
  if (offset < 0 || offset > Frames()) return false;
  const size_t start = size_t(offset) * size_t(channels_);
  const size_t n = std::min(out.size(), samples_.size() - start);
  std::copy_n(samples_.begin() + static_cast<long>(start), n, out.begin());
  return true;
}

bool AudioClip::SetData(std::span<const float> data, int offset) {
  if (offset < 0 || offset > Frames()) return false;
  const size_t start = size_t(offset) * size_t(channels_);
  const size_t n = std::min(data.size(), samples_.size() - start);
  std::copy_n(data.begin(), n, samples_.begin() + static_cast<long>(start));
  return true;
}

void AudioClip::AdoptSamples(int channels, int frequency, std::vector<float> samples) {
  channels_ = std::max(channels, 1);
  frequency_ = std::max(frequency, 1);
  samples_ = std::move(samples);
  // Drops a trailing partial frame: 7 samples in 2 channels become 6.
  samples_.resize(samples_.size() - samples_.size() % size_t(channels_));
}

std::unique_ptr<Asset> AudioClip::Clone() const {
  auto clip = std::make_unique<AudioClip>(0, channels_, frequency_);
  clip->SetName(Name());
  clip->samples_ = samples_;
  return clip;
}

// channels_ is kept, so Frames() on a released clip still divides by a nonzero count and gives 0.
void AudioClip::ReleaseData() { samples_ = {}; }

}  // namespace vorta
