#pragma once
// Digests of files: CRC-32 (zlib's: reflected polynomial 0xEDB88320, initial value all ones,
// final value complemented), the CRC-lite fingerprint and MD5, at once or as frame tasks.
// They are the hub's default GetFileCRC, GetFileCRCLite, GetFileCRCAsync, GetFileMD5 and
// GetFileMD5Async.
//
// CRC-lite: the CRC-32 of the first min(L, 504) bytes of a file of L bytes followed by L as 8
// little-endian bytes, so it reads at most 504 bytes yet changes with the length.
//
// A file that cannot be opened raises vorta::IoError with the reason (the frame tasks from
// their first step); so does a failed read. Each call and task keeps its own state and buffer,
// so any thread may run the immediate forms, several at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "engine/io/stream.h"
#include "engine/tasks/enumerator.h"

namespace artifact::bundles {

// Bytes of a file that CRC-lite hashes at most (512 less the 8 length bytes).
inline constexpr size_t kCrcLiteHead = 504;
// The immediate whole-file digests read this much at a time.
inline constexpr size_t kFileDigestBlock = size_t{256} << 10;
// A file-MD5 task reads this much at a time and waits a frame after every kMd5ReadsPerFrame
// reads.
inline constexpr size_t kMd5TaskRead = 65536;
inline constexpr int kMd5ReadsPerFrame = 64;

// Reads until `count` bytes are in or the stream ends; the number read.
size_t ReadFully(vorta::Stream& stream, uint8_t* buffer, size_t count);

// CRC-lite of what the stream holds from its position to its end (Length() less Position()
// bytes); the stream is left after the bytes hashed.
int64_t CrcLite(vorta::Stream& stream);
int64_t FileCrcLite(const std::string& path);

// CRC-32 of a whole file, read in blocks; 0 to 4294967295.
int64_t FileCrc(const std::string& path);

// CRC-32 and length of a whole file across frames, read with the caller's buffer (which must
// outlive the task): more than 8 buffers' worth of bytes since the last pause makes the task
// wait a frame. The callback gets (crc, length) at the end.
vorta::Enumerator FileCrcTask(std::string path, std::span<uint8_t> buffer,
                              std::function<void(int64_t, int64_t)> callback);

// MD5 of a whole file as 32 lower-case hexadecimal digits.
std::string FileMd5(const std::string& path);

// The same across frames, with a buffer of its own; the callback gets the digest text at the
// end.
vorta::Enumerator FileMd5Task(std::string path, std::function<void(const std::string&)> callback);

}  // namespace artifact::bundles
