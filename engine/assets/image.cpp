/*
 * Moves pixels between PNG bytes and RGBA32 memory through the stb libraries. Each buffer keeps
 * its release function beside its pointer, so zeroed memory from new[] and memory handed over by
 * the decoder are both freed by the matching call. Decoding reads the dimensions first and
 * allocates pixels only once they pass the limits.
 */
#include "engine/assets/image.h"

#include <fmt/format.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstring>
#include <utility>

namespace vorta::payload {

namespace {
void FreeArray(void* p) { delete[] static_cast<uint8_t*>(p); }
}  // namespace

PixelBuffer::PixelBuffer(size_t size)
    : data_(new uint8_t[size](), PixelRelease{&FreeArray}), size_(size) {}

PixelBuffer::PixelBuffer(const std::vector<uint8_t>& bytes) : PixelBuffer(bytes.size()) {
  // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
  if (!bytes.empty()) std::memcpy(data(), bytes.data(), bytes.size());
}

PixelBuffer PixelBuffer::Adopt(uint8_t* data, size_t size, void (*release)(void*)) {
  PixelBuffer b;
  b.data_ = std::unique_ptr<uint8_t, PixelRelease>(data, PixelRelease{release});
  // A null pointer forces the size to 0, so empty() and size() never promise bytes that are not
  // there.
  b.size_ = data ? size : 0;
  return b;
}

PixelBuffer PixelBuffer::Copy() const {
  PixelBuffer b(size_);
  if (size_) std::memcpy(b.data(), data(), size_);
  return b;
}

bool DecodePng(std::span<const uint8_t> png, Image& out, std::string* error) {
  auto fail = [error](std::string message) {
    if (error) *error = std::move(message);
    return false;
  };
  // Cleared before any check, so a failed decode leaves an empty image, not the caller's old
  // pixels.
  out = {};
  if (png.size() > static_cast<size_t>(INT32_MAX)) return fail("texture: PNG too large");
  const auto* data = reinterpret_cast<const stbi_uc*>(png.data());
  const int length = static_cast<int>(png.size());
  int w = 0, h = 0, comp = 0;
  if (png.empty() || !stbi_info_from_memory(data, length, &w, &h, &comp)) {
    return fail("texture: not a PNG image");
  }
  // Both limits matter: 16384x16384 passes the side check but has 2^28 pixels, over the 2^26
  // limit, while 8192x8192 just fits.
  if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide ||
      int64_t{w} * h > kMaxTexturePixels) {
    return fail(fmt::format("texture: {}x{} is beyond the size limit", w, h));
  }
  // The final 4 requests RGBA whatever channel count the file has, which the size computed below
  // relies on.
  stbi_uc* pixels = stbi_load_from_memory(data, length, &w, &h, &comp, 4);
  if (!pixels) return fail(fmt::format("texture: cannot decode PNG ({})", stbi_failure_reason()));
  out.width = w;
  out.height = h;
  out.rgba = PixelBuffer::Adopt(pixels, size_t(w) * size_t(h) * 4, stbi_image_free);
  return true;
}

std::vector<uint8_t> EncodePng(const Image& image) {
  std::vector<uint8_t> out;
  // The writer reads height rows of width * 4 bytes, so a buffer of another size yields an empty
  // result.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) {
    return out;
  }
  stbi_write_png_to_func(
      [](void* ctx, void* bytes, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + size);
      },
      &out, image.width, image.height, 4, image.rgba.data(), image.width * 4);
  return out;
}

}  // namespace vorta::payload
