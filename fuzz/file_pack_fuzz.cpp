// Fuzzes both file-pack readers and the table parser with arbitrary packs. None may crash or
// raise anything but an I/O or format error; every file either reader leaves must be a plain
// entry file (or the streaming reader's entry copy) directly inside the output folder, with
// nothing written beside that folder; reported progress stays within 0..1 and never falls.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/compression/compress_base.h"
#include "app/filepack/low_memory_unpack.h"
#include "app/filepack/zfile_pack.h"
#include "app/threads/thread_application.h"
#include "engine/io/binary_reader.h"
#include "engine/log/engine_log.h"
#include "testing/routine_runner.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class Folders {
 public:
  Folders()
      : root_(fs::temp_directory_path() / ("file_pack_fuzz." + std::to_string(::getpid()))),
        out_(root_ / "out") {
    fs::create_directories(out_);
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string Out() const { return out_.generic_string(); }

  // Checks what a read left, then empties the output folder.
  void CheckAndClear() const {
    for (const auto& e : fs::directory_iterator(root_)) Check(e.path() == out_);
    for (const auto& e : fs::directory_iterator(out_)) {
      Check(e.is_regular_file());
      const std::string name = e.path().filename().string();
      auto ends = [&name](std::string_view tail) {
        return name.size() > tail.size() &&
               name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
      };
      Check(ends(".vorta3d") || ends(".txt") || ends(".vorta3d.tmp") || ends(".txt.tmp"));
    }
    fs::remove_all(out_);
    fs::create_directories(out_);
  }

 private:
  fs::path root_;
  fs::path out_;
};

template <class F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const vorta::IoError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vorta::EngineLog::SetConsoleEcho(false);
  static Folders folders;
  Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(folders.Out());
  static LZ4Compress unit;
  const std::vector<uint8_t> pack(data, data + size);

  Guarded([&] {
    ZPackHeader head;
    if (auto table = head.ReadInfos(pack, 0, static_cast<int64_t>(pack.size()))) {
      Check(static_cast<int32_t>(table->size()) == head.fileNum);
      for (const auto& info : *table) Check(artifact::filepack::IsPlainEntryName(info.name));
    }
  });

  Guarded([&] { unit.DataReadAndDeCompressTest(pack, folders.Out() + "/"); });
  Check(unit.mHeadInfoSize == 0 && unit.mDecompressCount == 0);
  folders.CheckAndClear();

  Guarded([&] { testing_support::RunRoutine(unit.DataReadAndDeCompress(pack)); });
  Check(unit.mHeadInfoSize == 0 && unit.mDecompressCount == 0);
  folders.CheckAndClear();

  Guarded([&] {
    vorta::MemoryStream stream{std::span<const uint8_t>(pack)};
    vorta::BinaryReader reader(stream);
    float last = 0.0f;
    testing_support::RunRoutine(Extensions::LowMemoryUnpack::Unpack(
        folders.Out(), reader,
        [](std::string from, std::string to) { return unit.Decompress(from, to); },
        [&last](float p) {
          Check(p >= last && p <= 1.0f);
          last = p;
        }));
  });
  folders.CheckAndClear();
  return 0;
}
