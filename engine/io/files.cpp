/*
 * File helpers that turn failures into a false, null or empty result with an optional message.
 * Whole-file writes and copies go through AtomicFileWriter: Begin creates a temporary file beside
 * the target, the caller fills it, and Commit syncs, closes and renames it. Returning early at any
 * point before Commit is enough to clean up, because the destructor calls Abort. Appends write to
 * the target directly.
 */
#include "engine/io/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace vorta::io {

namespace {

constexpr std::string_view kTempMarker = ".~";
// The width is repeated in the "%016llx" format of MakeTempName, so the two must change together.
constexpr size_t kTempDigits = 16;
constexpr size_t kCopyChunk = 64 * 1024;

// The result is always false, so a caller can report and fail in one return statement.
bool SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

bool SetError(std::string* error, const std::string& path, const std::error_code& ec) {
  return SetError(error, path + ": " + ec.message());
}

// Lower case only, matching what "%llx" prints; an upper-case tail is not one of our names.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// Writes the bytes through an AtomicFileWriter.
bool WriteAtomically(const std::string& path, const uint8_t* data, size_t size,
                     std::string* error) {
  auto writer = AtomicFileWriter::Begin(path, error);
  if (!writer) return false;
  try {
    writer->Stream().Write(data, size);
  } catch (const IoError& e) {
    // Leaving here destroys the writer uncommitted, which removes the partial temporary file.
    return SetError(error, e.what());
  }
  return writer->Commit(error);
}

bool AppendBytes(const std::string& path, const uint8_t* data, size_t size, std::string* error) {
  auto stream = FileStream::Open(path, FileMode::Append, FileAccess::Write, error);
  if (!stream) return false;
  try {
    stream->Write(data, size);
    // Closed inside the try block so that an IoError raised by closing is also returned as a
    // failure.
    stream->Close();
  } catch (const IoError& e) {
    return SetError(error, e.what());
  }
  return true;
}

}  // namespace

std::string MakeTempName(const std::string& target) {
  // One generator per thread needs no lock. Its 64-bit seed is built from two draws of the random
  // device.
  thread_local std::mt19937_64 rng{[] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }()};
  char digits[kTempDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(rng()));
  return target + std::string(kTempMarker) + digits;
}

bool IsTempName(std::string_view name) {
  // This keeps the substr offsets below from wrapping around. "a.txt.~0123456789abcdef" passes all
  // three checks.
  if (name.size() < kTempMarker.size() + kTempDigits) return false;
  const auto tail = name.substr(name.size() - kTempDigits);
  for (char c : tail) {
    if (!IsHexDigit(c)) return false;
  }
  return name.substr(name.size() - kTempDigits - kTempMarker.size(), kTempMarker.size()) ==
         kTempMarker;
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool DirectoryExists(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool CreateDirectories(const std::string& path, std::string* error) {
  std::error_code ec;
  fs::create_directories(path, ec);
  // The outcome is judged by whether the folder exists now, so a separate code is used here and
  // the first one stays available for the message.
  std::error_code check;
  if (fs::is_directory(path, check)) return true;
  return ec ? SetError(error, path, ec) : SetError(error, path + ": not a folder");
}

bool DeleteFile(const std::string& path, std::string* error) {
  std::error_code ec;
  // Looks at the link itself, so a link to a folder is deleted as a link and a dangling link still
  // counts as present.
  const auto status = fs::symlink_status(path, ec);
  if (!fs::exists(status)) return true;
  if (fs::is_directory(status)) return SetError(error, path + ": is a folder");
  // remove returns false without an error when the file vanished in the meantime, which still
  // counts as success.
  if (!fs::remove(path, ec) && ec) return SetError(error, path, ec);
  return true;
}

bool DeleteRecursive(const std::string& path, std::string* error) {
  std::error_code ec;
  // A missing path is not an error for remove_all, and links are removed without touching what
  // they point to.
  fs::remove_all(path, ec);
  if (ec) return SetError(error, path, ec);
  return true;
}

bool MoveReplace(const std::string& from, const std::string& to, std::string* error) {
  std::error_code ec;
  const auto source = fs::symlink_status(from, ec);
  if (!fs::exists(source)) return SetError(error, from + ": not found");
  // Checked up front because a rename of a folder may replace an empty folder.
  if (fs::is_directory(fs::symlink_status(to, ec))) {
    return SetError(error, to + ": a folder is in the way");
  }
  fs::rename(from, to, ec);
  if (!ec) return true;
  // Only a regular file falls back to copying; a folder or a symbolic link that would cross file
  // systems is reported as an error.
  if (ec != std::errc::cross_device_link || !fs::is_regular_file(source)) {
    return SetError(error, from + " -> " + to + ": " + ec.message());
  }
  // The source is deleted only after the copy is committed. If that deletion fails, the result is
  // false and both files exist.
  return CopyFile(from, to, error) && DeleteFile(from, error);
}

bool CopyFile(const std::string& from, const std::string& to, std::string* error) {
  // Opened before the writer, so a missing source never creates a temporary file.
  auto source = FileStream::OpenRead(from, error);
  if (!source) return false;
  auto writer = AtomicFileWriter::Begin(to, error);
  if (!writer) return false;
  try {
    std::vector<uint8_t> buffer(kCopyChunk);
    for (;;) {
      const size_t n = source->Read(buffer.data(), buffer.size());
      if (n == 0) break;
      writer->Stream().Write(buffer.data(), n);
    }
  } catch (const IoError& e) {
    return SetError(error, e.what());
  }
  return writer->Commit(error);
}

std::optional<int64_t> FileLength(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return static_cast<int64_t>(size);
}

std::optional<std::vector<uint8_t>> ReadAllBytes(const std::string& path, std::string* error) {
  auto stream = FileStream::OpenRead(path, error);
  if (!stream) return std::nullopt;
  try {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->Length()));
    size_t done = 0;
    for (;;) {
      // The buffer must have room before each read, since a read of zero bytes would look like the
      // end of the file. An empty file therefore also gets one chunk here, trimmed off by the
      // final resize.
      if (done == bytes.size()) bytes.resize(bytes.size() + kCopyChunk);  // the file grew
      const size_t n = stream->Read(bytes.data() + done, bytes.size() - done);
      if (n == 0) break;
      done += n;
    }
    bytes.resize(done);
    return bytes;
  } catch (const IoError& e) {
    SetError(error, e.what());
    return std::nullopt;
  }
}

std::optional<std::string> ReadAllText(const std::string& path, std::string* error) {
  auto bytes = ReadAllBytes(path, error);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool WriteAllBytes(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  return WriteAtomically(path, bytes.data(), bytes.size(), error);
}

bool WriteAllText(const std::string& path, std::string_view text, std::string* error) {
  return WriteAtomically(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), error);
}

bool AppendAllBytes(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  return AppendBytes(path, bytes.data(), bytes.size(), error);
}

bool AppendAllText(const std::string& path, std::string_view text, std::string* error) {
  return AppendBytes(path, reinterpret_cast<const uint8_t*>(text.data()), text.size(), error);
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // Without this case the pattern would demand a dot and miss names such as "README".
  if (pattern == "*.*") return true;
  // Greedy wildcard match with one backtrack point (the last '*').
  size_t n = 0, p = 0;
  // star is the position of the last '*' and resume is where the text after it was last tried. For
  // "a.b.txt" against "*.txt", the first dot matches but 'b' fails against 't', so resume moves on
  // until the second dot, where the rest fits.
  size_t star = std::string_view::npos, resume = 0;
  auto next_char = [&](size_t i) {  // index after the UTF-8 character at i
    ++i;
    while (i < name.size() && (static_cast<unsigned char>(name[i]) & 0xC0) == 0x80) ++i;
    return i;
  };
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n = next_char(n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // The '*' swallows one more whole character and the rest of the pattern is tried again.
      // Earlier stars need no revisiting, as the last one can absorb any extra text.
      p = star + 1;
      n = resume = next_char(resume);
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so the pattern matches only if nothing but stars was left.
  return p == pattern.size();
}

std::vector<std::string> ListFiles(const std::string& root, std::string_view pattern,
                                   bool recursive, std::string* error) {
  std::vector<std::string> out;
  std::error_code ec;
  const auto visit = [&](const fs::directory_entry& entry) {
    // Kept apart from ec so that one entry whose type cannot be read is passed over without ending
    // the walk.
    std::error_code entry_ec;
    if (entry.is_regular_file(entry_ec) &&
        MatchesPattern(entry.path().filename().string(), pattern)) {
      out.push_back(entry.path().generic_string());
    }
  };
  const auto options =
      error ? fs::directory_options::none : fs::directory_options::skip_permission_denied;
  if (recursive) {
    // The error_code forms of the constructor and increment report through ec instead of throwing;
    // an error ends the loop.
    for (auto it = fs::recursive_directory_iterator(root, options, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      visit(*it);
    }
  } else {
    for (auto it = fs::directory_iterator(root, options, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
      visit(*it);
    }
  }
  std::error_code exists_ec;
  if (ec && error && fs::exists(root, exists_ec)) {
    *error = "cannot list " + root + ": " + ec.message();
  }
  // Directory iteration has no defined order, so sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<int64_t> FreeSpaceMB(const std::string& path) {
  std::error_code ec;
  const auto info = fs::space(path, ec);
  if (ec) return std::nullopt;
  return static_cast<int64_t>(info.available / (1024 * 1024));
}

}  // namespace vorta::io

namespace vorta {

std::unique_ptr<AtomicFileWriter> AtomicFileWriter::Begin(const std::string& target,
                                                          std::string* error) {
  for (int attempt = 0;; ++attempt) {
    std::string temp = io::MakeTempName(target);
    std::string open_error;
    auto stream = FileStream::Open(temp, FileMode::CreateNew, FileAccess::ReadWrite, &open_error);
    if (stream) {
      return std::unique_ptr<AtomicFileWriter>(
          new AtomicFileWriter(target, std::move(temp), std::move(stream)));
    }
    // At most four names are tried. If no file is there after a failed open, the cause is
    // something else, such as a missing folder, and another name would not help.
    if (!io::FileExists(temp) || attempt >= 3) {  // retry only on a name clash
      if (error) *error = std::move(open_error);
      return nullptr;
    }
  }
}

AtomicFileWriter::AtomicFileWriter(std::string target, std::string temp,
                                   std::unique_ptr<FileStream> stream)
    : target_(std::move(target)), temp_(std::move(temp)), stream_(std::move(stream)) {}

AtomicFileWriter::~AtomicFileWriter() { Abort(); }

bool AtomicFileWriter::Commit(std::string* error) {
  // A writer is good for one outcome: a second Commit, or one after Abort, fails without touching
  // the target.
  if (done_) {
    if (error) *error = target_ + ": already committed or aborted";
    return false;
  }
  try {
    stream_->Sync();  // the bytes reach the disk before the name does
    stream_->Close();
  } catch (const IoError& e) {
    if (error) *error = e.what();
    Abort();
    return false;
  }
  if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
    if (error) *error = temp_ + " -> " + target_ + ": " + std::strerror(errno);
    Abort();
    return false;
  }
  // Set only after the rename succeeds; set earlier, it would make the Abort calls above return
  // without removing the temporary file.
  done_ = true;
  return true;
}

// Also runs from the destructor, where an escaping exception would end the program, so the IoError
// from closing is caught. Marking the writer done first makes repeated calls harmless, and after a
// successful Commit there is nothing left to do.
void AtomicFileWriter::Abort() {
  if (done_) return;
  done_ = true;
  try {
    stream_->Close();
  } catch (const IoError&) {
    // The file is being thrown away; a failed close changes nothing.
  }
  std::remove(temp_.c_str());
}

}  // namespace vorta
