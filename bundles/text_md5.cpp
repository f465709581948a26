/*
 * Turns each chunk into UTF-8 bytes in a reused buffer and passes them to one running MD5 hash.
 * Feed checks the owner tag, then Encode converts the whole chunk, and only then does the hasher
 * see it, so a throw from Encode leaves the digest in progress as it was. Feed does not reset the
 * hasher after Final, so the next digest relies on Final leaving it ready.
 */
#include "bundles/text_md5.h"

#include <cstring>
#include <span>
#include <string>

#include "engine/text/utf.h"
#include "engine/types/errors.h"

namespace artifact::bundles {
namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

size_t ChunkedTextMd5::Encode(std::string_view text, int32_t length) {
  if (length < 0) throw vorta::ArgumentError("The length is negative.", "dataLen");
  const size_t units = static_cast<size_t>(length);
  if (buffer_.size() < 3 * units) {
    // Doubling needs a buffer that is not empty: from 4096 bytes, a chunk of 2000 units needs 6000
    // and gets 8192. The old contents are dropped, since each chunk is written from the start.
    size_t grown = buffer_.size();
    while (grown < 3 * units) grown *= 2;
    buffer_ = std::vector<uint8_t>(grown);
  }
  size_t bytes = 0;
  size_t taken = 0;
  size_t pos = 0;
  while (taken < units) {
    if (pos >= text.size()) {
      throw vorta::ArgumentError("The length runs past the end of the text.", "dataLen");
    }
    const size_t start = pos;
    const char32_t cp = vorta::text::DecodeUtf8(text, pos);
    const size_t width = cp > 0xFFFF ? 2 : 1;
    // A decoded character's bytes are its UTF-8 form; invalid bytes and half a pair are U+FFFD.
    std::string_view form = text.substr(start, pos - start);
    // With one unit left, a character above U+FFFF has width 2 and is replaced: three bytes are
    // written, taken passes units and the loop ends.
    if (taken + width > units || cp == vorta::text::kReplacementChar) form = kReplacementUtf8;
    std::memcpy(buffer_.data() + bytes, form.data(), form.size());
    bytes += form.size();
    taken += width;
  }
  return bytes;
}

ChunkedTextMd5::Fed ChunkedTextMd5::Feed(bool finished, std::string_view text, int32_t length,
                                         const void* owner, std::array<uint8_t, 16>& digest) {
  // The tag counts only between chunks, so when no digest is in progress a chunk from any owner
  // starts one.
  if (in_progress_ && owner != owner_) return Fed::Refused;
  const size_t bytes = Encode(text, length);
  if (!hasher_) hasher_.emplace();
  hasher_->Update(std::span<const uint8_t>(buffer_.data(), bytes));
  if (!finished) {
    in_progress_ = true;
    owner_ = owner;
    return Fed::Taken;
  }
  digest = hasher_->Final();
  in_progress_ = false;
  owner_ = nullptr;
  return Fed::Finished;
}

ChunkedTextMd5& HubTextMd5() {
  static ChunkedTextMd5 digest;
  return digest;
}

void ChunkedTextMd5::Reset() {
  if (hasher_) hasher_->Reset();
  in_progress_ = false;
  owner_ = nullptr;
}

}  // namespace artifact::bundles
