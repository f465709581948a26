/*
 * Implements the compression units: one base class with the file, memory and step-by-step
 * operations, and one small subclass per format that supplies its two stream factories. An
 * operation opens its source, wraps one side in the format's stream, copies through a buffer,
 * closes the format and only then commits the file or takes the bytes. The inner helpers throw;
 * the public methods either turn that into false, -1 or an empty optional, or let it through.
 * Methods without a buffer parameter share the unit's mBuffer, so they must not run at the same
 * time on one unit.
 */
#include "app/compression/compress_base.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "app/compression/codec_stream.h"
#include "app/compression/codecs.h"
#include "app/compression/lz4_chunk_stream.h"
#include "app/debug_log/d.h"
#include "app/threads/thread_application.h"
#include "engine/io/files.h"
#include "engine/log/engine_log.h"

namespace {

using artifact::compression::BorrowedStream;
using artifact::compression::ByteSource;
using artifact::compression::CodecReader;
using artifact::compression::CodecWriter;
using artifact::compression::ZlibWrapper;

// Decompressing into memory reads this much at a time: several LZ4 chunks, so that they decode
// straight into the output.
constexpr size_t kOutputStep = size_t{4} << 20;

// Every operation's copy loop: reads up to the buffer's length and writes what was read,
// until a read gives nothing.
void Pump(vorta::Stream& source, vorta::Stream& target, std::span<uint8_t> buffer) {
  // A read into an empty buffer returns 0, which the loop would take for the end, and the output
  // would come out empty without an error.
  if (buffer.empty()) throw vorta::IoError("The copy buffer is empty.");
  for (size_t n; (n = source.Read(buffer.data(), buffer.size())) > 0;) {
    target.Write(buffer.data(), n);
  }
}

std::unique_ptr<vorta::AtomicFileWriter> BeginOutput(const std::string& savePath) {
  std::string error;
  auto writer = vorta::AtomicFileWriter::Begin(savePath, &error);
  if (!writer) throw vorta::IoError(error);
  return writer;
}

void Commit(vorta::AtomicFileWriter& writer) {
  std::string error;
  if (!writer.Commit(&error)) throw vorta::IoError(error);
}

std::unique_ptr<vorta::Stream> OpenSource(const std::string& path) {
  std::string error;
  auto stream = vorta::FileStream::OpenRead(path, &error);
  if (!stream) throw vorta::IoError(error);
  return stream;
}

// The text goes in as an argument, not as the format, so braces in a message are not read as
// placeholders. The trace is taken in the handler, after the throwing frames have unwound.
void LogFailure(const std::exception& error) {
  D::LogError("{0}", error.what());
  D::LogError("{0}", vorta::EngineLog::StackTrace());
}

}  // namespace

CompressBase::CompressBase()
    : mHeadInfoBuffer(HEAD_INFO_BUFFER_SIZE),
      mBuffer(BUFFER_SIZE),
      SavePath(Kestrune::Utilities::ThreadApplication::persistentDataPath() + "/") {}

// After this, methods that need WorkBuffer fail. Those given a buffer by the caller do not look at
// disposed_ and still work.
void CompressBase::Dispose() {
  disposed_ = true;
  mHeadInfoBuffer = {};
  mBuffer = {};
  mDataWirte = {};
}

// Resets the counters only; the buffers and the disposed state stay as they are.
void CompressBase::Clear() {
  mHeadInfoSize = 0;
  mfrcvsz = 0;
  mDecompressCount = 0;
}

std::span<uint8_t> CompressBase::WorkBuffer() {
  if (disposed_) throw vorta::IoError("The compression unit has been disposed.");
  return mBuffer;
}

// Returns the compressed size. The writer is declared before the packed stream that borrows from
// it, so it is destroyed after it. An exception on the way leaves before Commit.
int64_t CompressBase::CompressToFile(vorta::Stream& source, const std::string& savePath,
                                     std::span<uint8_t> buffer) {
  auto writer = BeginOutput(savePath);
  auto packed = CompressStream(std::make_unique<BorrowedStream>(writer->Stream()));
  Pump(source, *packed, buffer);
  packed->Close();  // finishes the format, so the length below includes its trailer
  const int64_t length = writer->Stream().Length();
  Commit(*writer);
  return length;
}

// The decoding stream is set up before the output is begun, so a failure there starts no output
// file. Damage found later, while copying, still skips the commit.
void CompressBase::DecompressToFile(std::unique_ptr<vorta::Stream> source,
                                    const std::string& savePath, std::span<uint8_t> buffer) {
  auto plain = DecompressStream(std::move(source));
  auto writer = BeginOutput(savePath);
  Pump(*plain, writer->Stream(), buffer);
  plain->Close();
  Commit(*writer);
}

// For 1 MiB of input the reserve is 1,048,576 + 16,384 + 1,024 bytes. The target is borrowed, so
// closing the packed stream finishes the format but leaves the target open for TakeBytes.
std::vector<uint8_t> CompressBase::CompressToBytes(std::span<const uint8_t> bytes,
                                                   std::span<uint8_t> buffer) {
  ByteSource source(bytes);
  // Room for the worst expansion of any format, reserved but untouched until written.
  vorta::MemoryStream target(bytes.size() + bytes.size() / 64 + 1024);
  auto packed = CompressStream(std::make_unique<BorrowedStream>(target));
  Pump(source, *packed, buffer);
  packed->Close();
  return target.TakeBytes();
}

// The caller's buffer is never written to; only its size counts, as a lower bound for the step.
std::vector<uint8_t> CompressBase::DecompressToBytes(std::span<const uint8_t> bytes,
                                                     std::span<uint8_t> buffer) {
  if (buffer.empty()) throw vorta::IoError("The copy buffer is empty.");
  auto plain = DecompressStream(std::make_unique<ByteSource>(bytes));
  // The output is its own copy buffer: each read fills the next step of it. Reserving is
  // cheap (untouched memory), so the estimate may be generous; the step bounds the zeroing
  // that growing the vector does ahead of each read.
  const size_t step = std::max(buffer.size(), kOutputStep);
  std::vector<uint8_t> out;
  // 3 MiB of input reserves 12 MiB; 100 KiB reserves one step, since four times that is less.
  out.reserve(std::max(bytes.size() * 4, step));
  for (;;) {
    const size_t at = out.size();
    out.resize(at + step);
    const size_t n = plain->Read(out.data() + at, step);
    // Cuts off what the read did not fill. With 4 MiB steps, 5 MiB of content arrives as 4, 1 and
    // 0 MiB, and the 0 ends the loop.
    out.resize(at + n);
    if (n == 0) break;
  }
  plain->Close();
  return out;
}

// WorkBuffer is called inside the try, so a disposed unit also gives false. The failure is not
// logged, unlike in the overloads that return bytes.
bool CompressBase::Compress(std::span<const uint8_t> bytes, const std::string& savePath) {
  try {
    ByteSource source(bytes);
    CompressToFile(source, savePath, WorkBuffer());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool CompressBase::Compress(const std::string& openPath, const std::string& savePath) {
  try {
    auto source = OpenSource(openPath);
    CompressToFile(*source, savePath, WorkBuffer());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Returns the compressed length, or -1 on failure. It leaves mBuffer alone, so parallel calls need
// a separate buffer each.
int64_t CompressBase::CompressThreadSafe(const std::string& openPath, const std::string& savePath,
                                         std::span<uint8_t> buffer) {
  try {
    auto source = OpenSource(openPath);
    return CompressToFile(*source, savePath, buffer);
  } catch (const std::exception&) {
    return -1;
  }
}

// An empty optional means failure, logged beforehand; empty input is not a failure in itself and
// gives the format's encoding of no data.
std::optional<std::vector<uint8_t>> CompressBase::Compress(std::span<const uint8_t> bytes) {
  try {
    return CompressToBytes(bytes, WorkBuffer());
  } catch (const std::exception& e) {
    LogFailure(e);
    return std::nullopt;
  }
}

std::optional<std::vector<uint8_t>> CompressBase::Decompress(std::span<const uint8_t> bytes) {
  try {
    return DecompressToBytes(bytes, WorkBuffer());
  } catch (const std::exception& e) {
    LogFailure(e);
    return std::nullopt;
  }
}

std::optional<std::vector<uint8_t>> CompressBase::DecompressThreadSafe(
    std::span<const uint8_t> input, std::span<uint8_t> buffer) {
  try {
    return DecompressToBytes(input, buffer);
  } catch (const std::exception& e) {
    LogFailure(e);
    return std::nullopt;
  }
}

// Lets exceptions through, unlike the overload for bytes, so a caller on a worker thread has to
// catch them there.
void CompressBase::DecompressThreadSafe(const std::string& openPath, const std::string& savePath,
                                        std::span<uint8_t> buffer) {
  DecompressToFile(OpenSource(openPath), savePath, buffer);
}

void CompressBase::DecompressWithoutCoroutine(const std::string& openPath,
                                              const std::string& savePath) {
  DecompressToFile(OpenSource(openPath), savePath, WorkBuffer());
}

// Differs from DecompressWithoutCoroutine in its source and in reporting a failure as false. The
// bytes are not copied, so they must stay alive during the call.
bool CompressBase::DecompressCheck(std::span<const uint8_t> bytes, const std::string& savePath) {
  try {
    DecompressToFile(std::make_unique<ByteSource>(bytes), savePath, WorkBuffer());
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

vorta::Enumerator CompressBase::Decompress(const std::string& openPath,
                                           const std::string& savePath) {
  // The path is captured by value, because the coroutine may open the file after the caller's
  // string is gone.
  return DecompressSteps([openPath] { return OpenSource(openPath); }, savePath);
}

vorta::Enumerator CompressBase::Decompress(std::vector<uint8_t> bytes,
                                           const std::string& savePath) {
  // Shared ownership lets the factory be copied without copying the data, and lets a const lambda
  // move the bytes out. The factory therefore yields them only once.
  auto shared = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  return DecompressSteps(
      [shared]() -> std::unique_ptr<vorta::Stream> {
        return std::make_unique<vorta::MemoryStream>(std::move(*shared));
      },
      savePath);
}

// Takes its parameters by value so that they live in the coroutine frame across the yields.
// Exceptions are not caught here.
vorta::Enumerator CompressBase::DecompressSteps(SourceFactory open_source, std::string savePath) {
  const auto buffer = WorkBuffer();
  auto plain = DecompressStream(open_source());
  auto writer = BeginOutput(savePath);
  for (;;) {
    // Each step reads and writes one buffer before yielding, so nothing in mBuffer has to survive
    // until the next step. The frame does keep a view of it, so mBuffer must not be resized
    // meanwhile.
    const size_t n = plain->Read(buffer.data(), buffer.size());
    if (n == 0) break;
    writer->Stream().Write(buffer.data(), n);
    co_yield nullptr;
  }
  plain->Close();
  // Reached only when the enumeration runs to its end; abandoning it earlier commits nothing.
  Commit(*writer);
}

// ---- the units' stream factories ----

namespace {
using StreamPtr = std::unique_ptr<vorta::Stream>;
namespace cx = artifact::compression;
}  // namespace

StreamPtr LZ4Compress::CompressStream(StreamPtr output) {
  return std::make_unique<cx::Lz4ChunkWriter>(std::move(output));
}
StreamPtr LZ4Compress::DecompressStream(StreamPtr input) {
  return std::make_unique<cx::Lz4ChunkReader>(std::move(input));
}

StreamPtr GZipCompress::CompressStream(StreamPtr output) {
  return std::make_unique<CodecWriter>(std::move(output),
                                       cx::MakeDeflateEncoder(ZlibWrapper::GZip, 6));
}
StreamPtr GZipCompress::DecompressStream(StreamPtr input) {
  return std::make_unique<CodecReader>(std::move(input), cx::MakeInflateDecoder(ZlibWrapper::GZip));
}

// The dictionary size and match limit concern the writer only; the reader takes the dictionary
// size from each member's header.
StreamPtr LZMACompress::CompressStream(StreamPtr output) {
  return std::make_unique<CodecWriter>(std::move(output),
                                       cx::MakeLzipEncoder(cx::kLzipDictionarySize, 16));
}
StreamPtr LZMACompress::DecompressStream(StreamPtr input) {
  return std::make_unique<CodecReader>(std::move(input), cx::MakeLzipDecoder());
}

// Raw deflate carries no header or checksum, so the data does not name its format and the reader
// must be told the same wrapper.
StreamPtr DeflateCompress::CompressStream(StreamPtr output) {
  return std::make_unique<CodecWriter>(std::move(output),
                                       cx::MakeDeflateEncoder(ZlibWrapper::Raw, 1));
}
StreamPtr DeflateCompress::DecompressStream(StreamPtr input) {
  return std::make_unique<CodecReader>(std::move(input), cx::MakeInflateDecoder(ZlibWrapper::Raw));
}

// Level 9 means blocks of 900,000 bytes, bzip2's largest; the reader learns the size from the
// stream.
StreamPtr BZip2Compress::CompressStream(StreamPtr output) {
  return std::make_unique<CodecWriter>(std::move(output), cx::MakeBZip2Encoder(9));
}
StreamPtr BZip2Compress::DecompressStream(StreamPtr input) {
  return std::make_unique<CodecReader>(std::move(input), cx::MakeBZip2Decoder());
}
