/*
 * Wraps zlib, bzip2 and lzlib as push codecs behind one Process contract, handed out by the
 * factories at the end. The zlib and bzip2 classes work directly on the caller's areas through
 * Call, while the lzip classes copy through lzlib's internal buffers. Library state lives from one
 * Process call to the next, so the caller must offer unconsumed input again and keep calling until
 * the end is reported. For gzip, lzip and bzip2 decoding, MemberSequence sits on top, makes a
 * fresh decoder for each member and carries leftover bytes over to it.
 */
#include "app/compression/codecs.h"

#include <bzlib.h>
#include <stdint.h>  // before lzlib.h, which uses its types
#include <lzlib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace artifact::compression {

namespace {

// The libraries count in 32-bit units.
unsigned Clamp32(size_t n) { return static_cast<unsigned>(std::min<size_t>(n, UINT_MAX)); }
// lzlib takes int sizes. A larger area is offered in part, and the returned counts tell the caller
// what is left.
int ClampInt(size_t n) { return static_cast<int>(std::min<size_t>(n, INT_MAX)); }

// For bad input data; Failed is for a library call that went wrong for another reason.
[[noreturn]] void Corrupt(const std::string& what) { throw vorta::InvalidDataError(what); }
[[noreturn]] void Failed(const std::string& what) { throw vorta::IoError(what); }

// One call of a zlib or bzip2 stream over the given areas: points the stream at them, then
// reports how much the call consumed and produced.
template <class S>
class Call {
 public:
  // The casts follow each library's own pointer type (char* in bzip2) and drop const, which is
  // harmless because neither library writes through next_in. The library advances these fields as
  // it works, so each library call needs a new Call.
  Call(S& s, std::span<const uint8_t> in, std::span<uint8_t> out) : s_(s) {
    s.next_in = reinterpret_cast<decltype(s.next_in)>(const_cast<uint8_t*>(in.data()));
    s.avail_in = in_before_ = Clamp32(in.size());
    s.next_out = reinterpret_cast<decltype(s.next_out)>(out.data());
    s.avail_out = out_before_ = Clamp32(out.size());
    // False when the input was clamped. Of 5 GiB only UINT_MAX bytes are visible to this call, and
    // finishing with them would end the stream before the rest.
    all_in_ = in_before_ == in.size();
  }
  // The whole input fits one call (so a finishing flag may go with it).
  bool AllIn() const { return all_in_; }
  // Valid only after the library call, when the avail fields hold what is left: 100 bytes offered
  // and 40 left give 60 consumed.
  Codec::Result Done(bool ended) const {
    return Codec::Result(in_before_ - s_.avail_in, out_before_ - s_.avail_out, ended);
  }

 private:
  S& s_;
  unsigned in_before_;
  unsigned out_before_;
  bool all_in_;
};

// ---- zlib ----

class DeflateEncoder final : public Codec {
 public:
  // The enumerator's value is itself zlib's windowBits argument, so the numbers in ZlibWrapper are
  // part of the behaviour. Any refusal by zlib, a level out of range included, surfaces as
  // bad_alloc.
  DeflateEncoder(ZlibWrapper wrapper, int level) {
    if (deflateInit2(&z_, level, Z_DEFLATED, static_cast<int>(wrapper), 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
      throw std::bad_alloc();
    }
  }
  ~DeflateEncoder() override { deflateEnd(&z_); }

  Result Process(std::span<const uint8_t> in, std::span<uint8_t> out, bool finish) override {
    const Call call(z_, in, out);
    const int rc = deflate(&z_, finish && call.AllIn() ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR only says that no progress was possible with these areas. It passes as zero
    // counts, and the caller decides whether that is an error.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) Failed("deflate failed");
    return call.Done(rc == Z_STREAM_END);
  }

 private:
  // Zeroed so that zlib uses its default allocators. Its internal state points back at this
  // struct, so the codec must not change address once initialised.
  z_stream z_{};
};

class InflateDecoder final : public Codec {
 public:
  explicit InflateDecoder(ZlibWrapper wrapper) : wrapper_(wrapper) {
    if (inflateInit2(&z_, static_cast<int>(wrapper)) != Z_OK) throw std::bad_alloc();
  }
  ~InflateDecoder() override { inflateEnd(&z_); }

  // The finish flag is not needed: inflate finds the end in the data itself. Input cut short shows
  // as a call without progress, which CodecReader or MemberSequence turns into an end-of-stream
  // error.
  Result Process(std::span<const uint8_t> in, std::span<uint8_t> out, bool) override {
    const Call call(z_, in, out);
    const int rc = inflate(&z_, Z_NO_FLUSH);
    // Z_NEED_DICT asks for a preset dictionary. None is supplied here, so such data is refused
    // like damaged data.
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT) Corrupt(Name() + " data is corrupt");
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) Failed("inflate failed");
    return call.Done(rc == Z_STREAM_END);
  }

 private:
  std::string Name() const {
    switch (wrapper_) {
      case ZlibWrapper::GZip: return "gzip";
      case ZlibWrapper::Raw: return "deflate";
      case ZlibWrapper::Zlib: break;
    }
    return "zlib";
  }
  ZlibWrapper wrapper_;
  z_stream z_{};
};

// ---- lzip ----

// lzlib hands back a handle even when opening fails; a failed one is closed and reported.
template <class Handle>
Handle* OpenChecked(Handle* handle, LZ_Errno (*error_of)(Handle*), int (*close)(Handle*)) {
  // The error code has to be read before close frees the handle. A null handle has nothing to
  // close and ends in the same exception.
  if (handle && error_of(handle) == LZ_ok) return handle;
  if (handle) close(handle);
  throw std::bad_alloc();
}

class LzipEncoder final : public Codec {
 public:
  LzipEncoder(int dictionary_size, int match_len_limit) {
    // One member whatever the length (lzlib's largest member size).
    enc_ = OpenChecked(LZ_compress_open(dictionary_size, match_len_limit, 0x0008000000000000ULL),
                       LZ_compress_errno, LZ_compress_close);
  }
  ~LzipEncoder() override { LZ_compress_close(enc_); }

  Result Process(std::span<const uint8_t> in, std::span<uint8_t> out, bool finish) override {
    size_t consumed = 0;
    if (!in.empty()) {
      // lzlib may take fewer bytes than offered when its buffer is full; the read further down
      // makes room for the next call.
      const int n = LZ_compress_write(enc_, in.data(), ClampInt(in.size()));
      if (n < 0) Failed(std::string("lzip encoder: ") + LZ_strerror(LZ_compress_errno(enc_)));
      consumed = static_cast<size_t>(n);
    }
    // Finish only once the encoder holds the last input byte, and only once per stream; later
    // calls just drain what is left.
    if (finish && consumed == in.size() && !finishing_) {
      if (LZ_compress_finish(enc_) < 0) Failed("lzip encoder: finish failed");
      finishing_ = true;
    }
    const int p = LZ_compress_read(enc_, out.data(), ClampInt(out.size()));
    if (p < 0) Failed(std::string("lzip encoder: ") + LZ_strerror(LZ_compress_errno(enc_)));
    return Result(consumed, static_cast<size_t>(p), LZ_compress_finished(enc_) == 1);
  }

 private:
  LZ_Encoder* enc_ = nullptr;
  bool finishing_ = false;
};

class LzipDecoder final : public Codec {
 public:
  LzipDecoder()
      : dec_(OpenChecked(LZ_decompress_open(), LZ_decompress_errno, LZ_decompress_close)) {}
  ~LzipDecoder() override { LZ_decompress_close(dec_); }

  Result Process(std::span<const uint8_t> in, std::span<uint8_t> out, bool finish) override {
    size_t consumed = 0;
    // The header may arrive in pieces. With 4 bytes in one call and 10 in the next, the first call
    // only stores its 4; the second takes 2 more, checks the header and passes the other 8 on.
    if (header_len_ < header_.size()) {
      // Collect and check the header before the decoder sees it (and sizes its dictionary).
      const size_t n = std::min(in.size(), header_.size() - header_len_);
      std::copy_n(in.begin(), n, header_.begin() + static_cast<std::ptrdiff_t>(header_len_));
      header_len_ += n;
      consumed = n;
      if (header_len_ < header_.size()) {
        if (finish && consumed == in.size()) Corrupt("lzip header is missing or cut short");
        return Result(consumed, 0, false);
      }
      CheckHeader();
      if (LZ_decompress_write(dec_, header_.data(), static_cast<int>(header_.size())) !=
          static_cast<int>(header_.size())) {
        Failed("lzip decoder: header not accepted");
      }
      // lzlib's count of decoded input includes the header, so taken_ has to include it too.
      Taken(header_);
    }
    const auto rest = in.subspan(consumed);
    if (!rest.empty()) {
      // Offer no more than the decoder has room for; the rest is reported as unconsumed.
      const int room = LZ_decompress_write_size(dec_);
      const int n = LZ_decompress_write(dec_, rest.data(), std::min(room, ClampInt(rest.size())));
      if (n < 0) Error();
      Taken(rest.first(static_cast<size_t>(n)));
      consumed += static_cast<size_t>(n);
    }
    // Telling lzlib that no input follows lets it report a member cut short instead of waiting for
    // more.
    if (finish && consumed == in.size() && !finishing_) {
      LZ_decompress_finish(dec_);
      finishing_ = true;
    }
    const int p = LZ_decompress_read(dec_, out.data(), ClampInt(out.size()));
    if (p < 0) Error();
    // Keep only what the decoder holds undecoded: past the member's end, the next member.
    const uint64_t undecoded = taken_ - LZ_decompress_total_in_size(dec_);
    // With 1000 bytes given and 940 decoded, undecoded is 60, and all but the last 60 bytes of
    // held_ are dropped.
    if (undecoded < held_.size()) {
      held_.erase(held_.begin(), held_.end() - static_cast<std::ptrdiff_t>(undecoded));
    }
    return Result(consumed, static_cast<size_t>(p), LZ_decompress_member_finished(dec_) == 1);
  }

  // The decoder holds the bytes after the member in its own buffer; this one stops at the
  // member's end, so they are handed back (its header check then sees the next member's).
  std::vector<uint8_t> TakeUnused() override { return std::exchange(held_, {}); }

 private:
  void CheckHeader() const {
    if (header_[0] != 'L' || header_[1] != 'Z' || header_[2] != 'I' || header_[3] != 'P') {
      Corrupt("not lzip data (bad magic)");
    }
    if (header_[4] != 1) Corrupt("unsupported lzip version");
    // The low five bits give a power of two and the high three the sixteenths to subtract. For
    // 0x71 the exponent is 17, so 131,072 less 3 times 8,192 gives 106,496.
    const int bits = header_[5] & 0x1F;
    if (bits < 12 || bits > 29) Corrupt("invalid lzip dictionary size");
    uint64_t size = uint64_t{1} << bits;
    size -= (size / 16) * ((header_[5] >> 5) & 7);
    // Exponent 26 still passes, at 64 MiB or less. Exponent 27 is refused even with seven
    // sixteenths off, which leaves 72 MiB.
    if (size > kMaxReaderAllocation) Corrupt("lzip dictionary size is out of range");
  }
  // Sorts lzlib's codes into three exceptions: input that ended early, trouble on the library's or
  // the caller's side, and, for the remaining codes, corrupt data.
  [[noreturn]] void Error() const {
    const auto e = LZ_decompress_errno(dec_);
    const std::string text = std::string("lzip data is corrupt: ") + LZ_strerror(e);
    if (e == LZ_unexpected_eof) throw vorta::EndOfStreamError(text);
    if (e == LZ_mem_error || e == LZ_library_error || e == LZ_bad_argument) Failed(text);
    Corrupt(text);
  }

  // Records bytes in the order the decoder got them, so that the tail of held_ matches what it has
  // not decoded.
  void Taken(std::span<const uint8_t> bytes) {
    held_.insert(held_.end(), bytes.begin(), bytes.end());
    taken_ += bytes.size();
  }

  LZ_Decoder* dec_ = nullptr;
  std::array<uint8_t, 6> header_{};
  size_t header_len_ = 0;
  bool finishing_ = false;
  std::vector<uint8_t> held_;  // bytes given to the decoder and not yet decoded
  uint64_t taken_ = 0;         // bytes given to the decoder in all
};

// ---- bzip2 ----

class BZip2Encoder final : public Codec {
 public:
  explicit BZip2Encoder(int block_size_100k) {
    if (BZ2_bzCompressInit(&s_, block_size_100k, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  ~BZip2Encoder() override { BZ2_bzCompressEnd(&s_); }

  Result Process(std::span<const uint8_t> in, std::span<uint8_t> out, bool finish) override {
    const Call call(s_, in, out);
    // Once BZ_FINISH has been given, bzip2 expects the remaining input to stay as it was between
    // calls. CodecWriter meets this by finishing with empty input.
    const int rc = BZ2_bzCompress(&s_, finish && call.AllIn() ? BZ_FINISH : BZ_RUN);
    if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK && rc != BZ_STREAM_END) {
      Failed("bzip2 encoder failed");
    }
    return call.Done(rc == BZ_STREAM_END);
  }

 private:
  bz_stream s_{};
};

class BZip2Decoder final : public Codec {
 public:
  BZip2Decoder() {
    if (BZ2_bzDecompressInit(&s_, 0, 0) != BZ_OK) throw std::bad_alloc();
  }
  ~BZip2Decoder() override { BZ2_bzDecompressEnd(&s_); }

  Result Process(std::span<const uint8_t> in, std::span<uint8_t> out, bool) override {
    const Call call(s_, in, out);
    // A call that needs more input still returns BZ_OK, so truncated data shows only as zero
    // counts.
    const int rc = BZ2_bzDecompress(&s_);
    if (rc == BZ_DATA_ERROR || rc == BZ_DATA_ERROR_MAGIC) Corrupt("bzip2 data is corrupt");
    if (rc != BZ_OK && rc != BZ_STREAM_END) Failed("bzip2 decoder failed");
    return call.Done(rc == BZ_STREAM_END);
  }

 private:
  bz_stream s_{};
};

// ---- member sequences ----

// Decodes members of one format back to back, each with a fresh decoder. Between members the
// next bytes must begin with the format's magic; the input may end only there.
class MemberSequence final : public Codec {
 public:
  using Factory = std::unique_ptr<Codec> (*)();
  // The first member is created at once, so wholly empty input is an error and not an empty
  // sequence. magic_ is only a view, so its text must outlive the codec; the factories pass
  // literals.
  MemberSequence(Factory make, std::string_view magic, std::string name)
      : make_(make), magic_(magic), name_(std::move(name)), member_(make()) {}

  // Alternates between two states: with a member, bytes go to its decoder; without one, bytes
  // collect in held_ until the magic can be judged. One call may pass through several members,
  // until the output is full or the input gives no more.
  Result Process(std::span<const uint8_t> in, std::span<uint8_t> out, bool finish) override {
    size_t consumed = 0;
    size_t produced = 0;
    for (;;) {
      const bool last = finish && consumed == in.size();
      if (!member_) {
        // Between members: gather enough bytes to see whether another one begins.
        const size_t want = magic_.size() - std::min(held_.size(), magic_.size());
        const size_t take = std::min(want, in.size() - consumed);
        held_.insert(held_.end(), in.begin() + static_cast<std::ptrdiff_t>(consumed),
                     in.begin() + static_cast<std::ptrdiff_t>(consumed + take));
        consumed += take;
        const bool at_end = finish && consumed == in.size();
        // Nothing after the last member: this is the end if no input follows, otherwise the caller
        // has to bring more.
        if (held_.empty()) return Result(consumed, produced, at_end);
        const size_t seen = std::min(held_.size(), magic_.size());
        const auto same = [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); };
        // Compares only the bytes seen so far, so a wrong first byte fails at once. "LZ" passes
        // for lzip while more may come, but is corrupt at the end of the input.
        if (!std::equal(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(seen),
                        magic_.begin(), same) ||
            (seen < magic_.size() && at_end)) {
          Corrupt(name_ + " data is followed by bytes that begin no " + name_ + " member");
        }
        if (seen < magic_.size()) return Result(consumed, produced, false);
        // The magic stays in held_, because the new decoder has to read it as the start of its
        // member.
        member_ = make_();
        continue;
      }
      if (produced == out.size()) return Result(consumed, produced, false);
      if (!held_.empty()) {
        // Bytes taken before this member began go first.
        const auto r = member_->Process(held_, out.subspan(produced), last);
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(r.consumed));
        produced += r.produced;
        if (r.ended) {
          EndMember();
        } else if (!held_.empty() && r.consumed == 0 && r.produced == 0) {
          if (last) throw vorta::EndOfStreamError("The compressed data ends early.");
          Corrupt("The decoder made no progress.");
        }
        continue;
      }
      // held_ is empty here, so the decoder can read from the caller's input without a copy.
      const auto r = member_->Process(in.subspan(consumed), out.subspan(produced), finish);
      consumed += r.consumed;
      produced += r.produced;
      if (!r.ended) return Result(consumed, produced, false);
      EndMember();
    }
  }

 private:
  // Bytes handed back by the decoder came before those still in held_, so they go in front. The
  // decoder must be asked for them before it is destroyed.
  void EndMember() {
    std::vector<uint8_t> unused = member_->TakeUnused();
    member_.reset();
    unused.insert(unused.end(), held_.begin(), held_.end());
    held_ = std::move(unused);
  }

  Factory make_;
  std::string_view magic_;
  std::string name_;
  std::unique_ptr<Codec> member_;  // none between members
  std::vector<uint8_t> held_;      // input taken but not yet given to a member
};

std::unique_ptr<Codec> MakeGZipMember() {
  return std::make_unique<InflateDecoder>(ZlibWrapper::GZip);
}
std::unique_ptr<Codec> MakeLzipMember() { return std::make_unique<LzipDecoder>(); }
std::unique_ptr<Codec> MakeBZip2Member() { return std::make_unique<BZip2Decoder>(); }

}  // namespace

std::unique_ptr<Codec> MakeDeflateEncoder(ZlibWrapper wrapper, int level) {
  return std::make_unique<DeflateEncoder>(wrapper, level);
}
// Only gzip gets the member sequence; zlib and raw deflate end with their single stream.
std::unique_ptr<Codec> MakeInflateDecoder(ZlibWrapper wrapper) {
  if (wrapper == ZlibWrapper::GZip) {
    return std::make_unique<MemberSequence>(&MakeGZipMember, "\x1f\x8b", "gzip");
  }
  return std::make_unique<InflateDecoder>(wrapper);
}
std::unique_ptr<Codec> MakeLzipEncoder(int dictionary_size, int match_len_limit) {
  return std::make_unique<LzipEncoder>(dictionary_size, match_len_limit);
}
std::unique_ptr<Codec> MakeLzipDecoder() {
  return std::make_unique<MemberSequence>(&MakeLzipMember, "LZIP", "lzip");
}
std::unique_ptr<Codec> MakeBZip2Encoder(int block_size_100k) {
  return std::make_unique<BZip2Encoder>(block_size_100k);
}
std::unique_ptr<Codec> MakeBZip2Decoder() {
  return std::make_unique<MemberSequence>(&MakeBZip2Member, "BZh", "bzip2");
}

}  // namespace artifact::compression
