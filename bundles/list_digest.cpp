/*
 * Builds a list digest's text and feeds it to the hub's shared MD5 in chunks. The caller adds
 * pairs in DigestOrderLess order, calls FeedChunk while HasChunk holds, then Finish for the rest.
 * The text is UTF-8 but chunks are measured in UTF-16 units, so units_ must change with every
 * append and erase.
 */
#include "bundles/list_digest.h"

#include "bundles/settings.h"
#include "bundles/text_md5.h"
#include "engine/text/culture.h"
#include "engine/text/utf.h"

namespace artifact::bundles {
namespace {

using AssetSystem::Settings;
constexpr Settings::MD5TextFormat kBase64 = Settings::MD5TextFormat::Base64;

}  // namespace

bool DigestOrderLess(const std::string& nameA, const std::optional<std::string>& md5A,
                     const std::string& nameB, const std::optional<std::string>& md5B) {
  const int order = vorta::text::CultureCompare(nameA, nameB);
  if (order != 0) return order < 0;
  if (nameA != nameB) return nameA < nameB;
  // A null MD5 sorts before any text, even an empty one.
  return md5A < md5B;
}

void AppendDigestPair(std::string& text, std::string_view name,
                      const std::optional<std::string>& md5) {
  text += name;
  text += '|';
  if (md5) text += *md5;
  text += '|';
}

ListDigestFeeder::ListDigestFeeder(int32_t size, std::string_view what)
    : size_(static_cast<size_t>(size)), what_(what) {
  text_.reserve(2 * size_);
}

ListDigestFeeder::~ListDigestFeeder() {
  // Finish clears open_, so a digest that someone else starts later is not reset here.
  if (open_) HubTextMd5().Reset();
}

void ListDigestFeeder::Add(std::string_view name, const std::optional<std::string>& md5) {
  const size_t start = text_.size();
  AppendDigestPair(text_, name, md5);
  units_ += vorta::text::Utf16Length(std::string_view(text_).substr(start));
}

void ListDigestFeeder::FeedChunk() {
  size_t bytes = 0;
  size_t taken = 0;
  while (bytes < text_.size()) {
    size_t next = bytes;
    const size_t width = vorta::text::DecodeUtf8(text_, next) > 0xFFFF ? 2 : 1;
    // With size 4 and 3 units taken, a two-unit character waits for the next chunk. Testing taken
    // > 0 lets a size of 1 still pass such a character; otherwise the loop would never advance.
    if (taken + width > size_ && taken > 0) break;
    bytes = next;
    taken += width;
    if (taken >= size_) break;
  }
  if (Usable()) {
    Settings::GetMD5FromStringAsync(false, std::string_view(text_).substr(0, bytes),
                                    static_cast<int32_t>(taken), kBase64, this);
    open_ = true;
  }
  // Erased even after a refusal, so HasChunk turns false and a feeding loop ends.
  text_.erase(0, bytes);
  units_ -= taken;
}

std::string ListDigestFeeder::Finish() {
  if (!Usable()) return {};
  std::optional<std::string> digest =
      Settings::GetMD5FromStringAsync(true, text_, static_cast<int32_t>(units_), kBase64, this);
  open_ = false;
  return digest.value_or("");
}

bool ListDigestFeeder::Usable() {
  // Once open_ is set, the digest in progress is this feeder's own, so the check is skipped. A
  // refusal is final and logged once.
  if (!open_ && !failed_ && HubTextMd5().InProgress()) {
    failed_ = true;
    Settings::LogError(std::string(what_) +
                       ": another chunked digest is in progress; no list digest");
  }
  return !failed_;
}

}  // namespace artifact::bundles
