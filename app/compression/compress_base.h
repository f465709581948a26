#pragma once
// Compression units: one per stream format, each a CompressBase that supplies the format's two
// stream factories, with the byte, file and frame-task operations built on them.
//
// Formats: LZ4Compress the LZ4 chunk stream (lz4_chunk_stream.h); GZipCompress one gzip member
// at level 6; LZMACompress one lzip member, dictionary 106,496 bytes; DeflateCompress raw
// deflate at level 1; BZip2Compress one bzip2 stream, block size 9; DontCompress the data as
// it is (its factories hand back the stream they are given).
//
// File outputs are written to a temporary name beside the target and renamed over it when
// complete; a failed or abandoned operation removes the temporary file and leaves the target
// as it was. So the input may also be the output.
//
// Every operation but the thread-safe ones uses the unit's one work buffer and runs on the
// main thread. CompressThreadSafe and both DecompressThreadSafe forms touch only the caller's
// buffer and their own streams, so any thread may run them at the same time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/filepack/zfile_pack.h"
#include "engine/io/stream.h"
#include "engine/tasks/enumerator.h"

class CompressBase {
 public:
  static constexpr int HEAD_INFO_BUFFER_SIZE = 4096;
  static constexpr int BUFFER_SIZE = 1000000;

  CompressBase();
  virtual ~CompressBase() = default;
  CompressBase(const CompressBase&) = delete;
  CompressBase& operator=(const CompressBase&) = delete;

  // Drops the buffers; the unit is unusable afterwards (its operations fail).
  virtual void Dispose();
  // Resets the pack-reading counters.
  virtual void Clear();

  // Wraps an output stream: what is written is compressed onto it. Closing the result
  // finishes the format and closes the output.
  virtual std::unique_ptr<vorta::Stream> CompressStream(std::unique_ptr<vorta::Stream> output) = 0;
  // Wraps an input stream: reading yields the decompressed content. Closing it closes the input.
  virtual std::unique_ptr<vorta::Stream> DecompressStream(std::unique_ptr<vorta::Stream> input) = 0;

  // The bytes compressed into a file created at savePath; false on any error (nothing logged).
  virtual bool Compress(std::span<const uint8_t> bytes, const std::string& savePath);
  // File to file; false on any error (nothing logged).
  virtual bool Compress(const std::string& openPath, const std::string& savePath);
  // The file compressed into another, reading with the caller's buffer (at most its length a
  // step); the finished output's length, or -1 on any error (nothing logged).
  virtual int64_t CompressThreadSafe(const std::string& openPath, const std::string& savePath,
                                     std::span<uint8_t> buffer);
  // A compressed copy; none on error, after logging the message and a stack trace.
  virtual std::optional<std::vector<uint8_t>> Compress(std::span<const uint8_t> bytes);

  // A decompressed copy; none on error, after logging the message and a stack trace.
  virtual std::optional<std::vector<uint8_t>> Decompress(std::span<const uint8_t> bytes);
  // As Decompress(bytes), touching nothing of the unit (any thread). The output is read into
  // directly, at least the caller's buffer length at a time.
  virtual std::optional<std::vector<uint8_t>> DecompressThreadSafe(std::span<const uint8_t> input,
                                                                   std::span<uint8_t> buffer);
  // The file decompressed into another, reading with the caller's buffer. Errors raise
  // (vorta::IoError and its kinds, std::bad_alloc).
  virtual void DecompressThreadSafe(const std::string& openPath, const std::string& savePath,
                                    std::span<uint8_t> buffer);
  // The same with the work buffer. Errors raise.
  virtual void DecompressWithoutCoroutine(const std::string& openPath, const std::string& savePath);
  // The bytes decompressed into a file created at savePath; false on any error (nothing logged).
  virtual bool DecompressCheck(std::span<const uint8_t> bytes, const std::string& savePath);

  // Frame tasks: the first step opens the streams, each step moves one work buffer of
  // decompressed data and then waits a frame; the step that reads the end finishes the file.
  // An error raises from the step that meets it; a task dropped before its end removes its
  // temporary output.
  virtual vorta::Enumerator Decompress(const std::string& openPath, const std::string& savePath);
  virtual vorta::Enumerator Decompress(std::vector<uint8_t> bytes, const std::string& savePath);

  // File pack reader (app/filepack/zfile_pack.h has the format). Entries are written into
  // SavePath + their output file name. A unit reads one pack at a time: starting another
  // while one is being read raises ZPackError. Malformed packs, and entries that do not
  // decompress, raise ZPackError (the frame-task forms end with it); entries written before
  // the failure stay. The counters are cleared at the end, also on failure.
  //
  // The whole pack at once, into the persistent data folder; the bytes stay with the task.
  virtual vorta::Enumerator DataReadAndDeCompress(std::vector<uint8_t> pack);
  // The same at once, into a folder prefix that ends with a separator.
  virtual void DataReadAndDeCompressTest(std::span<const uint8_t> pack, const std::string& folder);
  // The two stages over bytes that outlive the task: collect the head, and read the table
  // once the head buffer holds it, then the entries' data from infosSize on.
  virtual vorta::Enumerator ReadInfo(std::span<const uint8_t> bytes, int offset, int length);
  virtual vorta::Enumerator ReadFile(std::span<const uint8_t> bytes, int offset, int length);
  virtual void ReadInfoTest(std::span<const uint8_t> bytes, int offset, int length);
  virtual void ReadFileTest(std::span<const uint8_t> bytes, int offset, int length);
  // Share of the current table's entries written; 0 while no table has been read.
  float GetDecompressProgress() const;

  // Pack-reading state.
  int mDecompressCount = 0;
  std::vector<uint8_t> mHeadInfoBuffer;
  std::vector<uint8_t> mBuffer;
  int mHeadInfoSize = 0;
  int mfrcvsz = 0;
  std::string mExtension;
  static constexpr std::string_view RESOURCES_LIST_FILENAME =
      artifact::filepack::RESOURCES_LIST_FILENAME;
  static constexpr std::string_view RESOURCES_EXTENSION = artifact::filepack::RESOURCES_EXTENSION;
  static constexpr std::string_view TXT_FORMAT = artifact::filepack::TXT_FORMAT;
  // Output folder of pack entries: the thread snapshot's persistent data folder, then "/".
  std::string SavePath;
  ZPackHeader mZPackHeader;
  std::optional<std::vector<ZFileInfo>> mZFileInfoAy;
  std::vector<uint8_t> mDataWirte;

 private:
  class PackRead;
  bool reading_pack_ = false;
  using SourceFactory = std::function<std::unique_ptr<vorta::Stream>()>;

  std::span<uint8_t> WorkBuffer();
  // Compresses the source into a file at savePath; the output's length.
  int64_t CompressToFile(vorta::Stream& source, const std::string& savePath,
                         std::span<uint8_t> buffer);
  void DecompressToFile(std::unique_ptr<vorta::Stream> source, const std::string& savePath,
                        std::span<uint8_t> buffer);
  std::vector<uint8_t> CompressToBytes(std::span<const uint8_t> bytes, std::span<uint8_t> buffer);
  std::vector<uint8_t> DecompressToBytes(std::span<const uint8_t> bytes, std::span<uint8_t> buffer);
  vorta::Enumerator DecompressSteps(SourceFactory open_source, std::string savePath);

  bool disposed_ = false;
};

class LZ4Compress final : public CompressBase {
 public:
  LZ4Compress() = default;
  std::unique_ptr<vorta::Stream> CompressStream(std::unique_ptr<vorta::Stream> output) override;
  std::unique_ptr<vorta::Stream> DecompressStream(std::unique_ptr<vorta::Stream> input) override;
};

class GZipCompress final : public CompressBase {
 public:
  GZipCompress() = default;
  std::unique_ptr<vorta::Stream> CompressStream(std::unique_ptr<vorta::Stream> output) override;
  std::unique_ptr<vorta::Stream> DecompressStream(std::unique_ptr<vorta::Stream> input) override;
};

class LZMACompress final : public CompressBase {
 public:
  LZMACompress() = default;
  std::unique_ptr<vorta::Stream> CompressStream(std::unique_ptr<vorta::Stream> output) override;
  std::unique_ptr<vorta::Stream> DecompressStream(std::unique_ptr<vorta::Stream> input) override;
};

class DeflateCompress final : public CompressBase {
 public:
  DeflateCompress() = default;
  std::unique_ptr<vorta::Stream> CompressStream(std::unique_ptr<vorta::Stream> output) override;
  std::unique_ptr<vorta::Stream> DecompressStream(std::unique_ptr<vorta::Stream> input) override;
};

class BZip2Compress final : public CompressBase {
 public:
  BZip2Compress() = default;
  std::unique_ptr<vorta::Stream> CompressStream(std::unique_ptr<vorta::Stream> output) override;
  std::unique_ptr<vorta::Stream> DecompressStream(std::unique_ptr<vorta::Stream> input) override;
};

class DontCompress final : public CompressBase {
 public:
  DontCompress() = default;
  std::unique_ptr<vorta::Stream> CompressStream(std::unique_ptr<vorta::Stream> output) override {
    return output;
  }
  std::unique_ptr<vorta::Stream> DecompressStream(std::unique_ptr<vorta::Stream> input) override {
    return input;
  }
};
