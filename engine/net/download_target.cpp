/*
 * Collects the body of a web request in memory, in a file, as an image or as raw audio bytes.
 * Receive is called for each piece and Finish closes the transfer; results that need work are
 * produced in Finish or on first read. The file target writes under a temporary name and renames
 * it only on commit, while the memory and audio targets keep their bytes whether or not the
 * transfer succeeded.
 */
#include "engine/net/download_target.h"

#include <unicode/ucnv.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "engine/io/files.h"
#include "engine/text/utf.h"

namespace vorta {
namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsUtf8Name(std::string_view charset) {
  return charset.empty() || charset == "utf-8" || charset == "utf8";
}

// The decoder reads many more formats; a downloaded texture reaches it only as PNG or JPEG.
bool IsPngOrJpeg(std::string_view bytes) {
  return bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("\xFF\xD8\xFF");
}

}  // namespace

// For `text/html; Charset="UTF-8"; x=1` the lower-cased text after `charset=` is cut at the
// semicolon to `"utf-8"`, then loses its quotes and gives `utf-8`. The 8 added below is the length
// of `charset=`.
std::string CharsetOf(std::string_view contentType) {
  std::string lower;
  for (char c : contentType) lower.push_back(Lower(c));
  size_t at = lower.find("charset=");
  if (at == std::string::npos) return "";
  std::string value = lower.substr(at + 8);
  value = value.substr(0, value.find(';'));
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

std::string DecodeResponseText(std::string_view bytes, std::string_view charset) {
  using text::TextEncoding;
  if (charset == "utf-16le") return text::DecodeText(bytes, TextEncoding::Utf16LE);
  if (charset == "utf-16be") return text::DecodeText(bytes, TextEncoding::Utf16BE);
  if (!IsUtf8Name(charset)) {
    std::string name(charset);
    UErrorCode status = U_ZERO_ERROR;
    // The first call has no output buffer and only measures: it reports an overflow together with
    // the length needed. An unknown charset name fails differently and falls through to UTF-8.
    int32_t need = ucnv_convert("UTF-8", name.c_str(), nullptr, 0, bytes.data(),
                                static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) {
      std::string out(static_cast<size_t>(need), '\0');
      // ICU functions return at once when the status already holds a failure, so the overflow must
      // be cleared before the real conversion.
      status = U_ZERO_ERROR;
      ucnv_convert("UTF-8", name.c_str(), out.data(), need, bytes.data(),
                   static_cast<int32_t>(bytes.size()), &status);
      // The buffer has no room for a terminator, which ICU reports as a warning; U_SUCCESS accepts
      // warnings.
      if (U_SUCCESS(status)) return out;
    }
    // Unknown charset: read it as UTF-8.
  }
  return text::SanitizeUtf8(bytes);
}

bool MemoryTarget::Receive(const char* data, size_t size) {
  data_.append(data, size);
  return true;
}

// The commit flag is ignored, so the body of an error response stays readable.
bool MemoryTarget::Finish(bool, std::string_view contentType) {
  charset_ = CharsetOf(contentType);
  return true;
}

const std::string& MemoryTarget::text() const {
  // Decoded on the first call and then cached, so a call before Finish would fix the text with an
  // incomplete body and no charset.
  if (!text_) text_ = DecodeResponseText(data_, charset_);
  return *text_;
}

FileTarget::FileTarget(std::filesystem::path path) : path_(std::move(path)) {}

FileTarget::~FileTarget() { Discard(); }

bool FileTarget::Open() {
  std::error_code ec;
  std::filesystem::path folder = path_.parent_path();
  // The error code is not examined because a folder that could not be made shows up as a failed
  // fopen.
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  temp_ = io::MakeTempName(path_.string());
  // The x mode refuses an existing file, so a name clash fails instead of overwriting.
  file_ = std::fopen(temp_.c_str(), "wbx");
  if (!file_) {
    error_ = "Cannot create file " + temp_.generic_string();
    // Forgetting the name keeps Discard from removing a file this target did not create.
    temp_.clear();
    return false;
  }
  buffer_.resize(1 << 20);
  // Must come before the first write. The stream keeps using buffer_ until fclose, which the
  // destructor reaches through Discard before the members are destroyed.
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  return true;
}

// Can be called repeatedly; after a successful Finish both members are empty and it does nothing.
void FileTarget::Discard() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
    temp_.clear();
  }
}

bool FileTarget::Receive(const char* data, size_t size) {
  // Opened on the first piece, so a request that fails before any body creates neither file nor
  // folder.
  if (!file_ && !Open()) return false;
  if (std::fwrite(data, 1, size, file_) != size) {
    error_ = "Cannot write file " + temp_.generic_string();
    return false;
  }
  return true;
}

bool FileTarget::Finish(bool commit, std::string_view) {
  if (!commit) {
    Discard();
    return true;
  }
  if (!file_ && !Open()) return false;  // an empty body still makes the file
  // The bytes reach the disk before the name does, so a power loss leaves the old file or the
  // whole new one.
  bool flushed = std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
  // fclose stands first in the expression so that it runs even after a failed flush. The pointer
  // is then cleared, or Discard would close the stream twice.
  flushed = std::fclose(file_) == 0 && flushed;
  file_ = nullptr;
  if (!flushed) {
    // The message is built before Discard clears temp_.
    error_ = "Cannot write file " + temp_.generic_string();
    Discard();
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp_, path_, ec);
  if (ec) {
    error_ = "Cannot replace file " + path_.generic_string() + ": " + ec.message();
    Discard();
    return false;
  }
  temp_.clear();
  return true;
}

bool TextureTarget::Receive(const char* data, size_t size) {
  data_.append(data, size);
  return true;
}

bool TextureTarget::Finish(bool commit, std::string_view) {
  if (!commit) return true;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data_.data());
  std::string reason = "not a PNG or JPEG image";
  const bool decoded =
      IsPngOrJpeg(data_) && payload::DecodePng({bytes, data_.size()}, image_, &reason);
  // Swapping with an empty string releases the compressed bytes' memory, which clear() need not
  // do.
  std::string().swap(data_);
  if (!decoded) {
    error_ = "Cannot decode image: " + reason;
    return false;
  }
  return true;
}

Ref<Texture2D> TextureTarget::texture() {
  if (!texture_ && !image_.rgba.empty()) {
    Texture2D* t = Texture2D::Create(image_.width, image_.height);
    // The pixels move into the texture and image_ is reset, so later calls return the stored
    // reference.
    t->AdoptPixels(std::move(image_));
    image_ = {};
    texture_ = Ref<Texture2D>(t);
  }
  return texture_;
}

bool AudioClipTarget::Receive(const char* data, size_t size) {
  data_.append(data, size);
  return true;
}

bool AudioClipTarget::Finish(bool, std::string_view) { return true; }

}  // namespace vorta
