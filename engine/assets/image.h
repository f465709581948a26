#pragma once
// Images in memory: RGBA32 pixel buffers and the PNG codec of texture payloads (their layout is
// written down in bundle_file.h). The decoder checks everything it reads: PNG bytes come from
// files and downloads.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vorta::payload {

inline constexpr int kMaxTextureSide = 16384;
inline constexpr int64_t kMaxTexturePixels = int64_t{1} << 26;

struct PixelRelease {
  void (*fn)(void*) = nullptr;
  void operator()(uint8_t* p) const {
    if (fn) fn(p);
  }
};

// Pixel bytes that may come straight from the image decoder, so a decoded image is not copied.
class PixelBuffer {
 public:
  PixelBuffer() = default;
  // `size` zero bytes.
  explicit PixelBuffer(size_t size);
  explicit PixelBuffer(const std::vector<uint8_t>& bytes);
  // Takes `data`, to be released with `release`.
  static PixelBuffer Adopt(uint8_t* data, size_t size, void (*release)(void*));

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  PixelBuffer Copy() const;
  std::vector<uint8_t> ToVector() const { return {data(), data() + size_}; }

 private:
  std::unique_ptr<uint8_t, PixelRelease> data_;
  size_t size_ = 0;
};

// RGBA32 pixels, rows from the top down as in the PNG file.
struct Image {
  int width = 0;
  int height = 0;
  PixelBuffer rgba;
};

// False with `error` set when the bytes are not a PNG image within the size limits above.
bool DecodePng(std::span<const uint8_t> png, Image& out, std::string* error);

// The writer, for the bundle writer's callers.
std::vector<uint8_t> EncodePng(const Image& image);

}  // namespace vorta::payload
