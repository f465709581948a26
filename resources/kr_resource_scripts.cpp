// The Lua script update: list, check and download phases.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/debug_log/d.h"
#include "app/utils/common_utils.h"
#include "engine/core/clock.h"
#include "engine/io/async_read.h"
#include "engine/io/files.h"
#include "engine/log/engine_log.h"
#include "engine/net/web_request.h"
#include "resources/kr_resource.h"
#include "resources/rms_global.h"
#include "resources/script_list.h"

namespace {

// Seconds of real time the check phase may poll before it gives up the frame.
constexpr double kCheckFrameBudget = 0.033333332;

// Holds the request in flight; aborts it when the update stops or moves on.
class HeldRequest {
 public:
  HeldRequest() = default;
  // A copy would share the request, and the first holder to be released would abort it under the
  // other.
  HeldRequest(const HeldRequest&) = delete;
  HeldRequest& operator=(const HeldRequest&) = delete;
  ~HeldRequest() { Release(); }

  // Drops the previous request first. The returned reference is good until the next Send or
  // Release.
  vorta::WebRequest& Send(const std::string& url) {
    Release();
    request_ = vorta::WebRequest::Get(url);
    request_->Send();
    return *request_;
  }
  void Release() {
    // A finished request has nothing left to abort and is simply let go.
    if (request_ && !request_->IsDone()) request_->Abort();
    request_.reset();
  }
  vorta::WebRequest* get() const { return request_.get(); }

 private:
  std::shared_ptr<vorta::WebRequest> request_;
};

// One listed script on its way through the update: filled from the list, checked against the local
// copy and, if needed, moved to the download queue. The digest counts only when hasDigest is set.
struct PendingScript {
  std::string relativePath;
  std::string url;  // set when the script is queued for download
  std::string localPath;
  std::string digest;
  bool hasDigest = false;
};

std::string Trimmed(std::string s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && space(s.back())) s.pop_back();
  size_t i = 0;
  while (i < s.size() && space(s[i])) ++i;
  return s.substr(i);
}

// "lua/ui/main.lua" gives "lua/ui"; a path without a slash gives an empty string.
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A buffer handed back by an earlier read, or a new one.
std::vector<uint8_t> TakeBuffer(std::vector<std::vector<uint8_t>>& buffers) {
  // A vector keeps its capacity when moved, which is what makes a returned buffer worth reusing.
  if (buffers.empty()) return {};
  std::vector<uint8_t> buffer = std::move(buffers.back());
  buffers.pop_back();
  return buffer;
}

// Only a view: the string must outlive it and stay unchanged.
std::span<const uint8_t> AsBytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Fetches the script list, compares the local copies with it, then downloads what is missing or
// outdated. Each exit of the coroutine calls at most one handler, and stopping it early calls
// neither. Local read, write and folder errors end the update at once, as does a download that
// keeps stalling. A server error or a wrong digest costs only that script, and the update goes on
// before reporting failure at the end.
vorta::Enumerator KRResource::UpdateLuaScripts(DoneHandler onDone, FailedHandler onFailed) {
  luaProgress = 0;
  const double startTime = vorta::Clock::RealTime();

  // List phase.
  std::string listText;
  {
    // The scope ends with the list phase, so the request is released before the check begins; the
    // text is copied out first.
    HeldRequest list;
    const std::string listUrl = RMSGlobal::GetLuaPath("LuaScriptPathList.txt");
    vorta::WebRequest& request = list.Send(listUrl);
    D::Log("Load " + listUrl);
    const double sentAt = vorta::Clock::RealTime();
    bool timedOut = false;
    while (!request.IsDone()) {
      // Limits the whole request from the moment it was sent, even if data is still arriving.
      if (vorta::Clock::RealTime() - sentAt >= luaListTimeout) {
        timedOut = true;
        break;
      }
      co_yield nullptr;
    }
    if (timedOut || !request.IsOk()) {
      std::string line = listUrl + " : ";
      line += timedOut ? "Request timeout" : request.Error().c_str();
      vorta::EngineLog::Error(line);
      if (onFailed) onFailed("KRResource.UpdateLuaScripts: " + line);
      co_return;
    }
    listText = request.Text();
  }

  std::vector<std::string> refused;
  const std::vector<artifact::resources::ScriptListEntry> entries =
      artifact::resources::ParseScriptList(listText, &refused);
  // A refused line is logged and left out; it doesn't make the update fail.
  for (const std::string& line : refused) {
    vorta::EngineLog::Error("KRResource.UpdateLuaScripts: refused script path: " + line);
  }
  // If this folder exists, a local copy with a different digest is kept. Missing scripts are
  // downloaded all the same.
  const bool skip = vorta::io::DirectoryExists(RMSGlobal::GetSaveDataPath("skiplua"));
  D::Log("Check Local Lua File");

  // Check phase: nothing is deleted; an outdated copy stays until its replacement is checked.
  // Reads run a few scripts ahead, so the reader thread stays busy while digests are computed;
  // a missing script is reported by its read. Each read reuses the buffer of an earlier one.
  constexpr size_t kReadAhead = 8;
  std::vector<PendingScript> downloads;
  std::vector<PendingScript> scripts;
  scripts.reserve(entries.size());
  for (const artifact::resources::ScriptListEntry& entry : entries) {
    PendingScript& script = scripts.emplace_back();
    script.relativePath = entry.path;
    script.localPath = Trimmed(RMSGlobal::GetSaveDataPath(entry.path));
    script.digest = entry.digest;
    script.hasDigest = entry.hasDigest;
  }
  // Runs parallel to scripts: reads[i] belongs to scripts[i].
  std::vector<std::shared_ptr<vorta::io::AsyncRead>> reads(scripts.size());
  std::vector<std::vector<uint8_t>> buffers;
  std::string checkedFolder;
  size_t nextRead = 0;
  double budgetStart = vorta::Clock::RealTime();
  for (size_t index = 0; index < scripts.size(); ++index) {
    // Keeps up to eight reads open: index 0 starts reads 0 to 7, index 1 starts read 8. This must
    // come before the move below, which empties the entry whose path the read needs.
    for (; nextRead < scripts.size() && nextRead < index + kReadAhead; ++nextRead) {
      reads[nextRead] =
          vorta::io::AsyncRead::Start(scripts[nextRead].localPath, TakeBuffer(buffers));
    }
    PendingScript script = std::move(scripts[index]);
    std::shared_ptr<vorta::io::AsyncRead> read = std::move(reads[index]);
    const std::string folder = ParentOf(script.localPath);
    // Remembers just the last folder, so neighbouring scripts of one folder share a single check.
    if (folder != checkedFolder) {
      std::string folderError;
      if (!vorta::io::DirectoryExists(folder) &&
          !vorta::io::CreateDirectories(folder, &folderError)) {
        const std::string reason =
            "cannot create the folder of " + script.localPath + ": " + folderError;
        vorta::EngineLog::Error("KRResource.UpdateLuaScripts: " + reason);
        if (onFailed) onFailed("KRResource.UpdateLuaScripts: " + reason);
        co_return;
      }
      checkedFolder = folder;
    }
    while (!read->IsDone()) {
      // Polls until the budget is spent and only then yields; yielding at each poll would cost a
      // frame for every script that isn't ready at once.
      if (vorta::Clock::RealTime() - budgetStart > kCheckFrameBudget) {
        budgetStart = vorta::Clock::RealTime();
        co_yield nullptr;
      }
    }
    // Tested before Ok, since a missing file is an ordinary reason to download while other read
    // errors end the update.
    if (read->Missing()) {
      script.url = RMSGlobal::GetLuaPath(script.relativePath);
      downloads.push_back(std::move(script));
      continue;
    }
    KRResource::Log("Check Exist Lua File: " + script.localPath, vorta::LogLevel::Log);
    if (!read->Ok()) {
      const std::string reason = "cannot read " + script.localPath + ": " + read->Error();
      vorta::EngineLog::Error("KRResource.UpdateLuaScripts: " + reason);
      if (onFailed) onFailed("KRResource.UpdateLuaScripts: " + reason);
      co_return;
    }
    buffers.push_back(read->TakeBytes());
    // Without a listed digest there is nothing to compare, so an existing copy is never replaced.
    if (!script.hasDigest) {
      vorta::EngineLog::Warning("KRResource.UpdateLuaScripts: no digest listed for " +
                                script.localPath + "; the local copy is kept");
      KRResource::Log("Skip Exist Lua File: " + script.localPath, vorta::LogLevel::Log);
      continue;
    }
    // The bytes now sit in the buffer pool, so the digest must be taken before the next TakeBuffer
    // hands them to another read.
    const std::string md5 = CommonUtils::MD5(std::span<const uint8_t>(buffers.back()));
    if (!artifact::resources::SameDigest(md5, script.digest) && !skip) {
      KRResource::Log("Delete Exist Lua File: " + script.localPath, vorta::LogLevel::Log);
      script.url = RMSGlobal::GetLuaPath(script.relativePath);
      downloads.push_back(std::move(script));
    } else {
      KRResource::Log("Skip Exist Lua File: " + script.localPath, vorta::LogLevel::Log);
    }
  }
  KRResource::Log("Check Local Lua File End", vorta::LogLevel::Log);

  // Download phase.
  float downloaded = 0;
  std::vector<std::string> notUpdated;
  for (const PendingScript& script : downloads) {
    HeldRequest held;
    bool done = false;
    // Only a stall repeats the loop. With a retry count of 3, attempts 0 to 3 send four requests,
    // and the fourth stall ends the update.
    for (int attempt = 0; !done; ++attempt) {
      // The second time value's '?' goes percent-encoded: some servers refuse a raw second '?'.
      const std::string url = script.url + "%3F" + RMSGlobal::TimeQuery().substr(1);
      D::Log("Update Lua : " + url);
      vorta::WebRequest& request = held.Send(url);
      double nextCheck = vorta::Clock::RealTime() + cCheckDownLoadTime;
      uint64_t lastBytes = 0;
      bool stalled = false;
      while (!request.IsDone()) {
        const uint64_t bytes = request.DownloadedBytes();
        // Checks for progress, not total time. With a 30 second window, 4096 bytes at the first
        // check pass; still 4096 at the second means a stall. A slow download that keeps growing
        // is left alone.
        if (vorta::Clock::RealTime() >= nextCheck) {
          if (bytes <= lastBytes) {
            stalled = true;
            break;
          }
          lastBytes = bytes;
          nextCheck = vorta::Clock::RealTime() + cCheckDownLoadTime;
        }
        vorta::WaitPhysicsStep step;
        co_yield step;
      }
      if (stalled) {
        vorta::EngineLog::Error("Time Out, File ReLoad: " + url);
        held.Release();
        if (attempt >= cCheckReDownLoadCount) {
          if (onFailed) onFailed("KRResource.UpdateLuaScripts: download stalled: " + script.url);
          co_return;
        }
        continue;
      }
      // Set before the result is judged: an answer from the server, good or bad, is not asked for
      // again.
      done = true;
      if (!request.IsOk()) {
        vorta::EngineLog::Error(url + " : " + request.Error());
        notUpdated.push_back(script.localPath);
        break;
      }
      // The reference points into the request, which held keeps alive until the write is finished.
      const std::string& body = request.Bytes();
      // Compared before anything is written, so a wrong body never replaces the local copy. A
      // script without a digest is accepted as received.
      if (script.hasDigest &&
          !artifact::resources::SameDigest(CommonUtils::MD5(body), script.digest)) {
        vorta::EngineLog::Error("KRResource.UpdateLuaScripts: digest mismatch, not written: " +
                                url);
        notUpdated.push_back(script.localPath);
        break;
      }
      std::string writeError;
      if (!vorta::io::CreateDirectories(ParentOf(script.localPath), &writeError) ||
          !vorta::io::WriteAllBytes(script.localPath, AsBytes(body), &writeError)) {
        const std::string reason = "cannot write " + script.localPath + ": " + writeError;
        vorta::EngineLog::Error("KRResource.UpdateLuaScripts: " + reason);
        if (onFailed) onFailed("KRResource.UpdateLuaScripts: " + reason);
        co_return;
      }
      D::Log("Update Lua Complete: " + url);
      downloaded += 1;
      // Counts written scripts only: 3 of 4 give 0.75, and a failed one keeps the value below 1.
      // With nothing to download it stays 0.
      luaProgress = downloaded / static_cast<float>(downloads.size());
    }
  }
  D::LogWarning("Update All Lua Done !! Time = " +
                std::to_string(vorta::Clock::RealTime() - startTime));
  // Scripts that were written stay in place even though the update as a whole is reported as
  // failed.
  if (!notUpdated.empty()) {
    std::string names;
    for (const std::string& name : notUpdated) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    if (onFailed) onFailed("KRResource.UpdateLuaScripts: scripts not updated: " + names);
    co_return;
  }
  // Also reached when no script needed a download.
  if (onDone) onDone();
}
