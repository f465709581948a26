#pragma once
// The list digest's text and its chunked feeding, shared by every list that digests
// (name, MD5) pairs in the bundle list's form (bundles/file_cache_info.h): pairs ordered by
// DigestOrderLess, the text name + "|" + MD5 + "|" per pair (a null MD5 adds nothing), and
// the chunks fed to the hub's chunked digest cut only between characters. Main thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace artifact::bundles {

// vorta::text::CultureCompare of the names; ties by the ordinal order of the names, then of
// the MD5s, so the order of a list never changes its digest.
bool DigestOrderLess(const std::string& nameA, const std::optional<std::string>& md5A,
                     const std::string& nameB, const std::optional<std::string>& md5B);

// One pair's part of the digest text.
void AppendDigestPair(std::string& text, std::string_view name,
                      const std::optional<std::string>& md5);

// The digest text built pair by pair and fed to the hub's chunked digest in chunks of at most
// `size` characters (UTF-16 code units), each ending between two characters. Holds the hub's
// digest from the first chunk to Finish; dropped before, it gives the hub's digest back.
class ListDigestFeeder {
 public:
  // `what` names the digest in the log line of a refusal.
  ListDigestFeeder(int32_t size, std::string_view what);
  ListDigestFeeder(const ListDigestFeeder&) = delete;
  ListDigestFeeder& operator=(const ListDigestFeeder&) = delete;
  ~ListDigestFeeder();

  void Add(std::string_view name, const std::optional<std::string>& md5);

  bool HasChunk() const { return units_ > size_; }
  // Another digest held the hub's: nothing more is fed.
  bool Failed() const { return failed_; }

  void FeedChunk();

  // The digest in Base64; "" when another digest held the hub's.
  std::string Finish();

 private:
  // Before the first chunk, checks that no other digest holds the hub's.
  bool Usable();

  size_t size_;
  std::string_view what_;
  std::string text_;
  size_t units_ = 0;  // UTF-16 code units in text_
  bool open_ = false;
  bool failed_ = false;
};

}  // namespace artifact::bundles
