#pragma once
// MD5 of a text fed in chunks, for digests of long texts built piece by piece (the bundle-list
// digest). One digest at a time: chunks are fed in order, the last with `finished`, and that
// one starts the next digest.
//
// Each chunk is the first `length` characters (UTF-16 code units) of a UTF-8 text, encoded as
// UTF-8 into one byte buffer that grows by doubling until it holds 3 bytes a character (the
// most a code unit can take) and never shrinks. A surrogate pair cut by `length` leaves its
// first half, which encodes as U+FFFD.
//
// An owner tag tells digests apart: while one is in progress, a chunk with another tag is
// refused and the digest in progress goes on untouched. Not locked: one thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/crypto/cipher.h"

namespace artifact::bundles {

class ChunkedTextMd5 {
 public:
  static constexpr size_t kInitialBuffer = 4096;

  enum class Fed { Taken, Finished, Refused };

  // Feeds one chunk; Finished puts the digest into `digest`. Raises vorta::ArgumentError when
  // `length` is negative or more than the text holds (nothing is fed then).
  Fed Feed(bool finished, std::string_view text, int32_t length, const void* owner,
           std::array<uint8_t, 16>& digest);

  bool InProgress() const { return in_progress_; }
  size_t BufferLength() const { return buffer_.size(); }
  // Drops a digest in progress; the buffer stays.
  void Reset();

 private:
  // Encodes the chunk into the buffer; its byte count.
  size_t Encode(std::string_view text, int32_t length);

  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kInitialBuffer);
  std::optional<crypto::Md5Hasher> hasher_;  // made at first use
  bool in_progress_ = false;
  const void* owner_ = nullptr;
};

// The hub's one chunked digest (Settings::GetMD5FromStringAsync).
ChunkedTextMd5& HubTextMd5();

}  // namespace artifact::bundles
