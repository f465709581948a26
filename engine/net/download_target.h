#pragma once
// Download targets: where a web request puts the body it receives. The HTTP thread feeds a
// target while the transfer runs and finishes it exactly once; the main thread reads it only
// after the request is done. A target serves one request.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/assets/image.h"
#include "engine/assets/texture.h"
#include "engine/core/object.h"

namespace vorta {

class DownloadTarget {
 public:
  virtual ~DownloadTarget() = default;
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;

  // HTTP thread: takes the next piece of the raw body (Content-Encoding is not undone).
  // Returns false to stop the transfer, with error() saying why.
  virtual bool Receive(const char* data, size_t size) = 0;
  // HTTP thread, once, after the last Receive: commit says whether the transfer succeeded.
  // Returns false when the body cannot be kept (a file that cannot be renamed, an image that
  // does not decode), with error() saying why.
  virtual bool Finish(bool commit, std::string_view contentType) = 0;

  const std::string& error() const { return error_; }

 protected:
  DownloadTarget() = default;
  std::string error_;
};

// The body in memory, as bytes and as text.
class MemoryTarget : public DownloadTarget {
 public:
  MemoryTarget() = default;
  bool Receive(const char* data, size_t size) override;
  bool Finish(bool commit, std::string_view contentType) override;

  const std::string& data() const { return data_; }
  // The body decoded by the charset the response declares, UTF-8 when it declares none or one
  // that is unknown. A leading byte-order mark stays; malformed UTF-8 becomes U+FFFD.
  const std::string& text() const;

 private:
  std::string data_;
  std::string charset_;
  mutable std::optional<std::string> text_;
};

// The body streamed into a temporary name in the folder of `path` (created when missing) and
// renamed over `path` when the transfer succeeds; on failure the temporary file is removed and
// `path` is left as it was.
class FileTarget : public DownloadTarget {
 public:
  explicit FileTarget(std::filesystem::path path);
  ~FileTarget() override;
  bool Receive(const char* data, size_t size) override;
  bool Finish(bool commit, std::string_view contentType) override;

  const std::filesystem::path& path() const { return path_; }

 private:
  bool Open();
  void Discard();

  std::filesystem::path path_;
  std::filesystem::path temp_;
  std::FILE* file_ = nullptr;
  std::vector<char> buffer_;
};

// The body decoded as an image (PNG or JPEG, within the texture size limits) once it is
// complete. The pixels are decoded on the HTTP thread; the texture is made on the main thread
// the first time it is asked for.
class TextureTarget : public DownloadTarget {
 public:
  TextureTarget() = default;
  bool Receive(const char* data, size_t size) override;
  bool Finish(bool commit, std::string_view contentType) override;

  // Main thread, after the request is done: the decoded texture, empty until a successful
  // request has decoded one. Later calls return the same texture.
  Ref<Texture2D> texture();

 private:
  std::string data_;
  payload::Image image_;
  Ref<Texture2D> texture_;
};

// The declared kind of an audio body.
enum class AudioType : int32_t { Unknown = 0, Wav, Ogg, Mpeg };

// The raw bytes of an audio clip and the type the caller declared for them.
class AudioClipTarget : public DownloadTarget {
 public:
  AudioClipTarget(std::string url, AudioType type) : url_(std::move(url)), type_(type) {}
  bool Receive(const char* data, size_t size) override;
  bool Finish(bool commit, std::string_view contentType) override;

  const std::string& url() const { return url_; }
  AudioType type() const { return type_; }
  const std::string& data() const { return data_; }

 private:
  std::string url_;
  AudioType type_;
  std::string data_;
};

// The charset parameter of a Content-Type value, lower-cased; empty when there is none.
std::string CharsetOf(std::string_view contentType);
// `bytes` decoded by `charset` into UTF-8 (see MemoryTarget::text).
std::string DecodeResponseText(std::string_view bytes, std::string_view charset);

}  // namespace vorta
