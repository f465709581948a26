#pragma once
// File and folder helpers. Paths are UTF-8 text with '/' separators. Failures are status
// results: false, null or nullopt, with the reason in `error` when the caller passes one.
//
// Every file that matters is written through a temporary file in the target's folder that is
// renamed over the target once complete (WriteAllBytes, WriteAllText, CopyFile, MoveReplace
// across file systems, AtomicFileWriter), so a crash leaves the old file or the new one, never
// part of one. MakeTempName is the one place that names those temporary files.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/stream.h"

namespace vorta::io {

// The temporary name for writing `target`: the target's path + ".~" + 16 random lower-case hex
// digits. It stays in the target's folder (so the final rename is atomic), never starts with
// '_' and never ends in an extension other code uses for its own files (".tmp", ".temp",
// ".unpack"). Thread-safe.
std::string MakeTempName(const std::string& target);
// Whether a file name has the MakeTempName form (for sweeping leftovers).
bool IsTempName(std::string_view name);

bool FileExists(const std::string& path);       // a regular file (links followed)
bool DirectoryExists(const std::string& path);  // a folder (links followed)

// Creates the folder and any missing parents; true when it exists afterwards.
bool CreateDirectories(const std::string& path, std::string* error = nullptr);
// Deletes a file; true when no file is there afterwards (a missing file is not an error).
bool DeleteFile(const std::string& path, std::string* error = nullptr);
// Deletes a file or a folder with everything in it; true when nothing is there afterwards.
bool DeleteRecursive(const std::string& path, std::string* error = nullptr);
// Moves a file or folder to `to`, replacing a file there (a folder at `to` is never replaced).
// Within one file system this is a rename; across file systems a file is copied atomically
// and the source deleted.
bool MoveReplace(const std::string& from, const std::string& to, std::string* error = nullptr);
// Copies a file over `to`, atomically.
bool CopyFile(const std::string& from, const std::string& to, std::string* error = nullptr);

// Byte length of a file; nullopt when it is not a readable regular file.
std::optional<int64_t> FileLength(const std::string& path);

std::optional<std::vector<uint8_t>> ReadAllBytes(const std::string& path,
                                                 std::string* error = nullptr);
// The file's bytes as they are (no byte-order mark handling; see engine/text for that).
std::optional<std::string> ReadAllText(const std::string& path, std::string* error = nullptr);

// Replace the file with exactly these bytes, atomically. The folder must exist.
bool WriteAllBytes(const std::string& path, std::span<const uint8_t> bytes,
                   std::string* error = nullptr);
bool WriteAllText(const std::string& path, std::string_view text, std::string* error = nullptr);

// Append to the end of a file, creating it when missing (not atomic: used for logs).
bool AppendAllBytes(const std::string& path, std::span<const uint8_t> bytes,
                    std::string* error = nullptr);
bool AppendAllText(const std::string& path, std::string_view text, std::string* error = nullptr);

// Full paths (root + "/" + relative path) of the files under `root` whose file name matches
// `pattern`: '*' matches any run of characters, '?' one character, case-sensitively; "*.*"
// matches every name, with or without a dot. Sorted by path; symbolic links to folders are
// not followed. A missing root gives an empty list. Without `error`, folders that cannot be
// read are skipped; with it, a folder that cannot be read (the root or one below it) stops the
// walk and sets `error`, so a caller that must see every file never takes a partial list.
std::vector<std::string> ListFiles(const std::string& root, std::string_view pattern = "*",
                                   bool recursive = true, std::string* error = nullptr);
// Whether a file name matches a ListFiles pattern.
bool MatchesPattern(std::string_view name, std::string_view pattern);

// Space available to this process on the file system holding `path`, in whole MiB.
std::optional<int64_t> FreeSpaceMB(const std::string& path);

}  // namespace vorta::io

namespace vorta {

// Writes one file through a temporary file that Commit renames over the target. Dropping the
// writer without Commit (or a failed Commit) removes the temporary file and leaves the old
// target untouched.
class AtomicFileWriter {
 public:
  // Null when the temporary file cannot be created (for instance, the folder is missing).
  static std::unique_ptr<AtomicFileWriter> Begin(const std::string& target,
                                                 std::string* error = nullptr);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // The temporary file being written (readable, writable and seekable).
  FileStream& Stream() { return *stream_; }
  const std::string& Target() const { return target_; }
  const std::string& TempPath() const { return temp_; }

  // Flushes, syncs and closes the temporary file, then renames it over the target.
  bool Commit(std::string* error = nullptr);
  // Closes and removes the temporary file; the target is untouched.
  void Abort();

 private:
  AtomicFileWriter(std::string target, std::string temp, std::unique_ptr<FileStream> stream);

  std::string target_;
  std::string temp_;
  std::unique_ptr<FileStream> stream_;
  bool done_ = false;
};

}  // namespace vorta
