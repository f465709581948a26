#pragma once
// The push codecs behind the compressing and decompressing streams of the units.
//
//   zlib family   deflate at a level; window bits 31 gzip (RFC 1952), -15 raw deflate
//                 (RFC 1951), 15 zlib (RFC 1950).
//   lzip          one member: "LZIP", version 1, coded dictionary size, LZMA data, trailer
//                 (CRC-32, data size, member size). The reader checks each member's header
//                 itself and refuses a dictionary above kMaxReaderAllocation before the decoder
//                 allocates it.
//   bzip2         block size 1..9 (x 100,000 bytes).
// The writers write one gzip member, lzip member or bzip2 stream. The gzip, lzip and bzip2
// readers read a sequence of them, as the formats' own tools do: concatenated members are
// decoded one after another, and bytes after a member that do not begin another (by the
// format's magic: 1F 8B, "LZIP", "BZh") are corrupt. The zlib and raw deflate readers end with
// their one stream and leave what follows it unread.
#include <memory>

#include "app/compression/codec_stream.h"

namespace artifact::compression {

enum class ZlibWrapper { Zlib = 15, GZip = 31, Raw = -15 };

std::unique_ptr<Codec> MakeDeflateEncoder(ZlibWrapper wrapper, int level);
std::unique_ptr<Codec> MakeInflateDecoder(ZlibWrapper wrapper);

// Dictionary 106,496 bytes (coded byte 0x71).
inline constexpr int kLzipDictionarySize = 106496;
std::unique_ptr<Codec> MakeLzipEncoder(int dictionary_size, int match_len_limit);
std::unique_ptr<Codec> MakeLzipDecoder();

std::unique_ptr<Codec> MakeBZip2Encoder(int block_size_100k);
std::unique_ptr<Codec> MakeBZip2Decoder();

}  // namespace artifact::compression
