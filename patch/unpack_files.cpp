/*
 * Runs each file operation of the unpacker through an optional hook before handing it to the
 * engine's streams and file helpers, with the hook pointer as the only state shared between calls.
 */
#include "patch/unpack_files.h"

#include <atomic>

#include "engine/io/files.h"
#include "engine/types/errors.h"

namespace artifact::patch::unpack_io {
namespace {

std::atomic<Hook> hook_{nullptr};

void Count() {
  // The pointer is loaded once into a local, so clearing the hook between the test and the call
  // cannot lead to a null call.
  if (Hook hook = hook_.load(std::memory_order_relaxed)) hook();
}

}  // namespace

void SetHook(Hook hook) { hook_.store(hook, std::memory_order_relaxed); }

std::unique_ptr<vorta::FileStream> Create(const std::string& path) {
  Count();
  std::string error;
  std::unique_ptr<vorta::FileStream> file =
      vorta::FileStream::Open(path, vorta::FileMode::Create, vorta::FileAccess::Write, &error);
  if (!file) throw vorta::IoError("cannot create " + path + ": " + error);
  return file;
}

void Write(vorta::FileStream& file, std::span<const uint8_t> bytes) {
  Count();
  file.Write(bytes);
}

void Finish(vorta::FileStream& file, bool durable) {
  Count();
  // Syncing needs the file still open, so it comes before Close.
  if (durable) file.Sync();
  file.Close();
}

bool Delete(const std::string& path) {
  Count();
  return vorta::io::DeleteFile(path);
}

bool Rename(const std::string& from, const std::string& to, std::string* error) {
  Count();
  return vorta::io::MoveReplace(from, to, error);
}

}  // namespace artifact::patch::unpack_io
