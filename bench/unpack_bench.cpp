// Unpacking and verifying a 256 MiB package of 64 LZ4-compressed entries on the main thread
// (copy out, decompress, MD5, rename over the destination), against raw LZ4 block decoding of
// the same entries in memory plus MD5, with the same durable write per entry (temporary file,
// fsync, rename). Preparing the package file is outside the timing. Prints the ratio of the
// mean times (target within 1.15x).
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/compression/compress_manager.h"
#include "app/threads/thread_application.h"
#include "bench/ratio_reporter.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/settings.h"
#include "engine/io/files.h"
#include "patch/package_file.h"
#include "patch/runtime_package_tools.h"
#include "patch/tools/package_writer.h"
#include "testing/mixed_data.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetSystem::Settings;
using Bytes = std::vector<uint8_t>;

constexpr int kEntries = 64;
constexpr size_t kEntrySize = size_t{4} << 20;

// Throws instead of returning a status, so a failed step stops the benchmark and can't pass for a
// fast one.
void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// Gives 32 lower-case hex digits. Raw() compares this text with the stored MD5 as plain strings,
// so the letter case has to stay the same on both sides.
std::string Md5Hex(const uint8_t* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  Require(EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr) == 1, "md5");
  std::string hex;
  // Two hex digits and the terminating zero that snprintf writes.
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

// Reads 7 bits per byte, lowest group first, until a byte has its high bit clear, and leaves `at`
// just past the number. The bytes AC 02 give 0x2C + (2 << 7) = 44 + 256 = 300.
uint64_t Varint(const uint8_t*& at) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = *at++;
    value |= uint64_t{byte & 0x7fu} << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

// Decodes an LZ4 chunk stream (app/compression/lz4_chunk_stream.h) into `out`.
void DecodeChunks(const Bytes& in, Bytes& out) {
  out.clear();
  const uint8_t* at = in.data();
  const uint8_t* end = in.data() + in.size();
  while (at < end) {
    // A chunk is its flags, its plain size, then a packed size when bit 0 of the flags is set,
    // then the payload. Without that bit the payload is the plain bytes themselves, so no second
    // size is stored.
    const uint64_t flags = Varint(at);
    const size_t plain = static_cast<size_t>(Varint(at));
    // Kept as an index because the resize may move the buffer. Growing first lets the payload be
    // decoded straight into its final place.
    const size_t offset = out.size();
    out.resize(offset + plain);
    if (flags & 1) {
      const int packed = static_cast<int>(Varint(at));
      const int got = LZ4_decompress_safe(reinterpret_cast<const char*>(at),
                                          reinterpret_cast<char*>(out.data() + offset), packed,
                                          static_cast<int>(plain));
      // LZ4 returns the number of bytes written, or a negative value for malformed input, so this
      // one comparison catches both a decoding error and a short chunk.
      Require(got == static_cast<int>(plain), "lz4");
      at += packed;
    } else {
      std::copy(at, at + plain, out.begin() + static_cast<std::ptrdiff_t>(offset));
      at += plain;
    }
  }
}

// Builds the package once, then serves both benchmarks: Place() puts a fresh copy in the packs
// folder, and Ours() or Raw() unpacks it. Entry i of the package and infos_[i] describe the same
// data, which Raw() depends on when it checks digests by index.
class Fixture {
 public:
  Fixture() {
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(dir_.str());
    Settings::CompressFlag = eCompress::LZ4;
    // The queue task is not used: unpack tasks are run directly.
    Settings::StartCoroutine = [](vorta::Enumerator) { return vorta::FrameTask(); };
    folder_ = Settings::Get(eVarFlag::AssetBundleFilesPath);
    packs_ = dir_.str() + "/packs";
    Require(vorta::io::CreateDirectories(folder_) && vorta::io::CreateDirectories(packs_),
            "folders");
    artifact::patch_tools::PackageWriter writer;
    pack_ = std::make_shared<AssetSystem::Package>();
    pack_->FileName = "p.pkg";
    for (int i = 0; i < kEntries; ++i) {
      const std::string name = "e" + std::to_string(i);
      // A different seed per entry, so the entries don't all repeat one block of data.
      const Bytes plain = testing_support::MixedData(kEntrySize, static_cast<uint64_t>(i) + 7);
      auto info = std::make_shared<AssetBundleInfo>();
      info->SetBundleName(name);
      info->SetFileName(name + ".vorta3d");
      info->SetFileLength(static_cast<int64_t>(plain.size()));
      // Length and digest describe the plain data, whereas the writer below receives the
      // compressed form.
      info->SetMD5(Md5Hex(plain.data(), plain.size()));
      info->SetCatalog(1);
      infos_.push_back(info);
      writer.Add(name, *CompressManager::Inst().Compress(plain, eCompress::LZ4));
      pack_->Bundles.push_back(name);
    }
    // Kept outside the packs folder, so the original survives when a run deletes the copy it
    // unpacked.
    source_ = dir_.str() + "/source.pkg";
    Require(writer.WriteFile(source_), "package");
    pack_->FileLength = *vorta::io::FileLength(source_);
  }

  // Has to run before each Ours() or Raw(): Raw() deletes the package when it is done. The results
  // of the deletions are ignored because on the first run there is nothing to delete.
  void Place() {
    Require(vorta::io::CopyFile(source_, packs_ + "/p.pkg"), "copy");
    for (const auto& info : infos_) vorta::io::DeleteFile(folder_ + "/" + *info->FileName());
  }

  // Starts from new lists in every run: `next` names all the entries, `old` is empty, and `save`
  // collects the results. Reusing `save` would let the final count pass on entries left from an
  // earlier run.
  void Ours() {
    auto next = std::make_shared<AssetBundleList>();
    next->InitList(false);
    for (const auto& info : infos_) next->Bundles()->push_back(info);
    // The entries were pushed straight into the vector, so the name map has to be told that it is
    // out of date.
    next->SetDictionaryDirty();
    auto old = std::make_shared<AssetBundleList>();
    old->InitList(false);
    auto save = std::make_shared<AssetBundleList>();
    save->InitList(true);
    AssetSystem::RuntimePackageTools tools(
        next, old, save, std::make_shared<std::vector<AssetSystem::RuntimePackageTools::Entry>>(),
        false, 1, false, true, true);
    auto list = std::make_shared<AssetSystem::PackageList>();
    list->Packages.push_back(pack_);
    testing_support::RunRoutine(tools.GetNeedDownloadPackage(list, 1, nullptr, false));
    tools.BeginUnpackProcess(packs_, folder_);
    testing_support::RunRoutine(tools.Unpack(0, pack_, 1));
    // In save mode the dictionary is not derived from the bundle vector, so its size counts what
    // the unpacking recorded: 64 when no entry was left out.
    Require(save->Dictionary().size() == infos_.size(), "all verified");
  }

  void Raw() {
    const std::string path = packs_ + "/p.pkg";
    artifact::patch::PackageRead read = artifact::patch::ReadPackageHeaderFile(path, path);
    Require(read.header.has_value(), "header");
    auto file = vorta::FileStream::OpenRead(path);
    // Declared outside the loop so that the buffers keep their capacity from one entry to the
    // next.
    Bytes packed, plain;
    for (size_t i = 0; i < read.header->entries.size(); ++i) {
      const auto& entry = read.header->entries[i];
      packed.resize(static_cast<size_t>(entry.size));
      file->SetPosition(entry.offset);
      Require(file->Read(packed.data(), packed.size()) == packed.size(), "read");
      DecodeChunks(packed, plain);
      Require(Md5Hex(plain.data(), plain.size()) == *infos_[i]->MD5(), "digest");
      const std::string dest = folder_ + "/" + entry.name;
      const std::string temp = vorta::io::MakeTempName(dest);
      auto out = vorta::FileStream::Open(temp, vorta::FileMode::Create, vorta::FileAccess::Write);
      out->Write(plain);
      // The data is synced before the rename, so the destination name doesn't come to stand for a
      // file whose contents haven't reached the disk.
      out->Sync();
      out->Close();
      Require(vorta::io::MoveReplace(temp, dest), "rename");
    }
    file->Close();
    vorta::io::DeleteFile(path);
  }

 private:
  testing_support::TempDir dir_;
  std::string folder_, packs_, source_;
  std::shared_ptr<AssetSystem::Package> pack_;
  std::vector<std::shared_ptr<AssetBundleInfo>> infos_;
};

// Built at the first call and shared by both benchmarks. They call it ahead of their timing loops,
// which keeps the package preparation out of the measurement.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_UnpackVerify(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    f.Place();
    state.ResumeTiming();
    f.Ours();
  }
  // Counts plain bytes, 64 * 4 MiB per iteration, so the throughput of both sides is stated on the
  // same base.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kEntries * kEntrySize));
}
// A fixed iteration count becomes part of the reported name, as "/iterations:3". Changing it here
// means changing the names given to RatioReporter in main.
BENCHMARK(BM_UnpackVerify)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawLz4Md5DurableWrite(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    f.Place();
    state.ResumeTiming();
    f.Raw();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kEntries * kEntrySize));
}
BENCHMARK(BM_RawLz4Md5DurableWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter(
      {{"BM_UnpackVerify/iterations:3", "BM_RawLz4Md5DurableWrite/iterations:3",
        "unpack and verify / raw LZ4 + MD5 + durable write"}});
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
