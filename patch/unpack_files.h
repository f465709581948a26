#pragma once
// The file operations of the unpacker. Each one first calls the hook when one is set, so a
// crash test can end the process at any chosen operation; the hook is never set outside
// tests. Errors raise vorta::IoError and its kinds, as the engine's streams do, except where a
// status result is given.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/io/stream.h"

namespace artifact::patch::unpack_io {

using Hook = void (*)();
// Main thread, before any unpacking starts; null removes it.
void SetHook(Hook hook);

// A new file at `path` for writing, replacing one there.
std::unique_ptr<vorta::FileStream> Create(const std::string& path);
void Write(vorta::FileStream& file, std::span<const uint8_t> bytes);
// Flushes and closes the file; `durable` also syncs it first, so what a later rename
// publishes is on the device.
void Finish(vorta::FileStream& file, bool durable = true);
// True when no file is at `path` afterwards.
bool Delete(const std::string& path);
// Renames `from` over `to` in one step; false, with `error`, when it cannot.
bool Rename(const std::string& from, const std::string& to, std::string* error = nullptr);

}  // namespace artifact::patch::unpack_io
