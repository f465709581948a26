// Every compression unit's byte-to-bytes compress and decompress on the same 64 MiB of mixed
// data, each beside the raw library call at the same level and block size (one-shot, into a
// buffer sized in advance). Prints unit / raw time ratios at the end of the run.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <lz4.h>
#include <lz4hc.h>
#include <stdint.h>  // before lzlib.h
#include <lzlib.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/compression/compress_manager.h"
#include "app/compression/codecs.h"
#include "app/compression/lz4_chunk_stream.h"
#include "bench/ratio_reporter.h"
#include "testing/mixed_data.h"

namespace {

using Bytes = std::vector<uint8_t>;
using artifact::compression::kLz4ChunkSize;

// Built on the first call and kept for the whole run, so every benchmark body reads the same bytes
// and pays nothing for generating them. The fixed second argument, 42, keeps the input alike
// between runs.
const Bytes& Data() {
  static const Bytes data = testing_support::MixedData(size_t{64} << 20, 42);
  return data;
}

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// ---- raw library calls ----

class RawLz4 {
 public:
  // Blocks of 1 MiB, compressed into n bytes at most, as the chunk writer does.
  static Bytes Compress(const Bytes& in, std::vector<int>* sizes) {
    // Working memory for the encoder, allocated once and reused by later calls, so its allocation
    // is not part of each timed pass. Being static, it allows one Compress at a time.
    static std::vector<char> state(static_cast<size_t>(LZ4_sizeofStateHC()));
    // The input's size is enough: a block is kept compressed only when it comes out smaller than
    // n, and otherwise takes exactly n bytes.
    Bytes out(in.size());
    size_t at = 0;
    sizes->clear();
    for (size_t off = 0; off < in.size(); off += kLz4ChunkSize) {
      const int n = static_cast<int>(std::min(kLz4ChunkSize, in.size() - off));
      // The output limit is n as well, so a block that does not shrink makes LZ4 return 0 rather
      // than write past its share of the buffer.
      int packed = LZ4_compress_HC_extStateHC(
          state.data(), reinterpret_cast<const char*>(in.data() + off),
          reinterpret_cast<char*>(out.data() + at), n, n, LZ4HC_CLEVEL_DEFAULT);
      // The sign in sizes tells the two forms apart for Decompress. A full 1 MiB block that would
      // not shrink is recorded as -1048576, one packed to 300000 bytes as 300000. n is at least 1
      // here, so a stored size is never 0.
      if (packed <= 0 || packed >= n) {
        std::memcpy(out.data() + at, in.data() + off, static_cast<size_t>(n));
        packed = -n;  // stored
      }
      sizes->push_back(packed);
      at += static_cast<size_t>(packed < 0 ? -packed : packed);
    }
    out.resize(at);
    return out;
  }
  // Needs the sizes list filled by the Compress call that produced this input, because the packed
  // bytes carry no block lengths. Plain lengths follow from plain_size: 2.5 MiB gives blocks of 1,
  // 1 and 0.5 MiB. The two offsets move separately, at by packed length and off by plain length.
  static Bytes Decompress(const Bytes& in, const std::vector<int>& sizes, size_t plain_size) {
    Bytes out(plain_size);
    size_t at = 0;
    size_t off = 0;
    for (int packed : sizes) {
      const size_t n = std::min(kLz4ChunkSize, plain_size - off);
      if (packed < 0) {
        std::memcpy(out.data() + off, in.data() + at, n);
        at += n;
      } else {
        const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(in.data() + at),
                                            reinterpret_cast<char*>(out.data() + off), packed,
                                            static_cast<int>(n));
        // LZ4 returns a negative number for malformed input and the decoded length otherwise, so
        // one comparison catches both an error and a short block.
        Require(got == static_cast<int>(n), "lz4");
        at += static_cast<size_t>(packed);
      }
      off += n;
    }
    return out;
  }
};

// window_bits also picks the wrapper in zlib: 31 is a 32 KiB window (15) plus 16 for a gzip header
// and trailer, while -15 is the same window with no wrapper. RawInflate must be given the same
// value.
Bytes RawDeflate(const Bytes& in, int level, int window_bits) {
  z_stream z{};
  Require(deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) == Z_OK, "zlib");
  // Asked after deflateInit2 because the bound depends on the level, window and wrapper set there.
  // With that much room a single deflate call with Z_FINISH can complete the stream, so no output
  // loop is needed.
  Bytes out(deflateBound(&z, in.size()));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  Require(deflate(&z, Z_FINISH) == Z_STREAM_END, "deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes RawInflate(const Bytes& in, int window_bits, size_t plain_size) {
  z_stream z{};
  Require(inflateInit2(&z, window_bits) == Z_OK, "zlib");
  Bytes out(plain_size);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // The output buffer has exactly the plain size, so one call can decode everything. Z_STREAM_END
  // is returned only once the end of the stream is reached, and for gzip that includes the checks
  // in its trailer.
  Require(inflate(&z, Z_FINISH) == Z_STREAM_END, "inflate");
  inflateEnd(&z);
  return out;
}

Bytes RawLzipCompress(const Bytes& in) {
  LZ_Encoder* enc =
      LZ_compress_open(artifact::compression::kLzipDictionarySize, 16, 0x0008000000000000ULL);
  // Room for data that grows when packed: 64 MiB of input gets 72 MiB plus 1024 bytes.
  Bytes out(in.size() + in.size() / 8 + 1024);
  size_t fed = 0;
  size_t got = 0;
  // The encoder's internal buffer is smaller than the input, so each pass hands over what fits and
  // then drains what is ready. A read may return 0 while the encoder is still gathering input,
  // which simply leads to another pass.
  while (LZ_compress_finished(enc) != 1) {
    if (fed < in.size()) {
      const int room = LZ_compress_write_size(enc);
      const int n = LZ_compress_write(enc, in.data() + fed,
                                      static_cast<int>(std::min<size_t>(room, in.size() - fed)));
      fed += static_cast<size_t>(n);
      // Called once, right after the last byte goes in. Without it the encoder would keep waiting
      // for more input and never report itself finished.
      if (fed == in.size()) LZ_compress_finish(enc);
    }
    const int n = LZ_compress_read(enc, out.data() + got, static_cast<int>(out.size() - got));
    Require(n >= 0, "lzip");
    got += static_cast<size_t>(n);
  }
  LZ_compress_close(enc);
  out.resize(got);
  return out;
}

// The same feed and drain loop as in RawLzipCompress, but the output buffer is exactly plain_size,
// so the caller must know the original length.
Bytes RawLzipDecompress(const Bytes& in, size_t plain_size) {
  LZ_Decoder* dec = LZ_decompress_open();
  Bytes out(plain_size);
  size_t fed = 0;
  size_t got = 0;
  while (LZ_decompress_finished(dec) != 1) {
    if (fed < in.size()) {
      const int room = LZ_decompress_write_size(dec);
      const int n = LZ_decompress_write(dec, in.data() + fed,
                                        static_cast<int>(std::min<size_t>(room, in.size() - fed)));
      fed += static_cast<size_t>(n);
      if (fed == in.size()) LZ_decompress_finish(dec);
    }
    const int n = LZ_decompress_read(dec, out.data() + got, static_cast<int>(out.size() - got));
    Require(n >= 0, "lzip");
    got += static_cast<size_t>(n);
  }
  LZ_decompress_close(dec);
  return out;
}

Bytes RawBZip2Compress(const Bytes& in) {
  // The margin bzip2 asks for in one-shot compression: one percent plus 600 bytes, which is 671688
  // bytes extra for 64 MiB.
  Bytes out(in.size() + in.size() / 100 + 600);
  unsigned len = static_cast<unsigned>(out.size());
  // len goes in as the buffer's capacity and comes back as the packed length, which the resize
  // below relies on. The 9 selects 900 kB blocks; the zeros mean no messages and the default work
  // factor.
  Require(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &len,
                                   reinterpret_cast<char*>(const_cast<uint8_t*>(in.data())),
                                   static_cast<unsigned>(in.size()), 9, 0, 0) == BZ_OK,
          "bzip2");
  out.resize(len);
  return out;
}

Bytes RawBZip2Decompress(const Bytes& in, size_t plain_size) {
  Bytes out(plain_size);
  unsigned len = static_cast<unsigned>(out.size());
  Require(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &len,
                                     reinterpret_cast<char*>(const_cast<uint8_t*>(in.data())),
                                     static_cast<unsigned>(in.size()), 0, 0) == BZ_OK,
          "bzip2");
  return out;
}

// ---- registration ----

class Kind {
 public:
  Kind(const char* n, eCompress k, int it, std::function<Bytes(const Bytes&)> c,
       std::function<Bytes(const Bytes&)> d)
      : name(n),
        kind(k),
        iterations(it),
        raw_compress(std::move(c)),
        raw_decompress(std::move(d)) {}
  const char* name;
  eCompress kind;
  int iterations;
  std::function<Bytes(const Bytes&)> raw_compress;    // plain -> packed
  std::function<Bytes(const Bytes&)> raw_decompress;  // raw packed -> plain
};

// Carries the block sizes from raw LZ4 compression to raw decompression, since the function type
// in Kind passes only bytes. Each compression refills it, and as the input is the same every time,
// it still fits the packed copy made in Register.
std::vector<int> lz4_sizes;

std::vector<Kind> Kinds() {
  // Captured by value in the lambdas below, which are called long after this function has
  // returned.
  const size_t n = Data().size();
  return {
      Kind(
          "LZ4", eCompress::LZ4, 3,
          [](const Bytes& in) { return RawLz4::Compress(in, &lz4_sizes); },
          [n](const Bytes& in) { return RawLz4::Decompress(in, lz4_sizes, n); }),
      Kind(
          "GZip", eCompress::GZip, 2, [](const Bytes& in) { return RawDeflate(in, 6, 31); },
          [n](const Bytes& in) { return RawInflate(in, 31, n); }),
      Kind("LZMA", eCompress::LZMA, 1, RawLzipCompress,
           [n](const Bytes& in) { return RawLzipDecompress(in, n); }),
      Kind(
          "Deflate", eCompress::Deflate, 3, [](const Bytes& in) { return RawDeflate(in, 1, -15); },
          [n](const Bytes& in) { return RawInflate(in, -15, n); }),
      Kind("BZip2", eCompress::BZip2, 1, RawBZip2Compress,
           [n](const Bytes& in) { return RawBZip2Decompress(in, n); }),
      Kind(
          "Dont", eCompress::Dont, 10, [](const Bytes& in) { return in; },
          [](const Bytes& in) { return in; }),
  };
}

void Register(std::vector<bench_support::RatioReporter::Pair>& pairs) {
  const auto bytes = static_cast<int64_t>(Data().size());
  for (const Kind& k : Kinds()) {
    const std::string base = k.name;
    // Google Benchmark adds this suffix to the name of a benchmark with a fixed iteration count.
    // The pairs below must include it to match, as in "LZ4/raw/compress/iterations:3".
    const std::string runs = "/iterations:" + std::to_string(k.iterations);
    // Both packed forms are made once here, outside any timing, so the decompress benchmarks work
    // even when a filter leaves out the compress ones.
    const Bytes ours_packed = *CompressManager::Inst().Compress(Data(), k.kind);
    const Bytes raw_packed = k.raw_compress(Data());
    auto add = [&](const std::string& name, std::function<void()> body) {
      benchmark::RegisterBenchmark(name.c_str(),
                                   [body, bytes](benchmark::State& s) {
                                     for (auto _ : s) body();
                                     // Counts plain bytes in both directions, so compress and
                                     // decompress rates can be compared whatever the packed size.
                                     s.SetBytesProcessed(s.iterations() * bytes);
                                   })
          ->Iterations(k.iterations)
          ->Unit(benchmark::kMillisecond);
    };
    const eCompress kind = k.kind;
    add(base + "/unit/compress",
        [kind] { benchmark::DoNotOptimize(CompressManager::Inst().Compress(Data(), kind)); });
    // Captures k by value, since the list from Kinds is gone by the time the benchmarks run.
    add(base + "/raw/compress", [k] { benchmark::DoNotOptimize(k.raw_compress(Data())); });
    add(base + "/unit/decompress", [kind, ours_packed] {
      benchmark::DoNotOptimize(CompressManager::Inst().Decompress(ours_packed, kind));
    });
    add(base + "/raw/decompress",
        [k, raw_packed] { benchmark::DoNotOptimize(k.raw_decompress(raw_packed)); });
    for (const std::string op : {"compress", "decompress"}) {
      pairs.emplace_back(base + "/unit/" + op + runs, base + "/raw/" + op + runs,
                         base + " " + op + ", unit / raw library");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::vector<bench_support::RatioReporter::Pair> pairs;
  // Fills pairs and registers the benchmarks, so it has to come before pairs is moved into the
  // reporter and before the run starts.
  Register(pairs);
  bench_support::RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
