#pragma once
// LogManage: the file log. Captures the engine log's main-thread entries into a queue and
// writes a few of them each frame, within a time budget, to one file in the persistent data
// folder; optionally enciphers each entry. Trims an oversized log at start and deciphers a
// log file into a plain copy.
//
// Log file (persistent data folder + "/" + filename):
//   - UTF-8. An append that finds the file missing or empty starts it with the byte-order mark
//     EF BB BF; no other write adds one.
//   - One entry a line, each ending with LF. Plain entry: "[" + local time "HH:mm:ss" + "] [" +
//     type name + "] " + message; a message with line feeds spans several lines; the stack
//     trace is never written. Type names: 0 Error, 1 Assert, 2 Warning, 3 Log, 4 Exception.
//   - With a key, the plain entry (line feeds included) is enciphered as one unit with the log
//     cipher (EngineTools::EncryptDES) and written as one Base64 line; when the key cannot key
//     the cipher (fewer than 8 characters) the plain entry is written.
//   - A file longer than 10,485,760 bytes at start is cut: with L its length and
//     cut = L - 9 MiB, it is rewritten as the lines "L" and "cut" (decimal, plain) followed by
//     every line whose 1,024-byte block (counted from byte 0, byte-order mark included; the
//     block holding the line's LF, or the file's end for a last line without one) ends after
//     cut. The copy is written to path + "backup" without byte-order mark and renamed over the
//     log in one step.
//
// Write failures (full disk, no access): the entry stays first in the queue, one error is
// logged for the run of failures, and retries back off (0.05 s doubling to 10 s of real
// time). The queue holds at most kMaxQueue entries; beyond that the oldest are dropped,
// counted, and reported in one warning once writing works again.
//
// Main thread only, except ExtraLog, whose callbacks may be added and removed from any thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/log/engine_log.h"

namespace artifact::file_logs {

// Further receivers of every captured entry. Adding and removing replace the whole list
// atomically, so the list may change while an entry is being delivered.
class LogCallbackList {
 public:
  LogCallbackList();
  // Returns a token for Remove; an empty callback changes nothing and gives 0.
  int Add(vorta::LogHandler callback);
  void Remove(int token);
  bool Empty() const;
  // Calls each callback in the order added; one that throws is reported and the rest still run.
  void operator()(const std::string& message, const std::string& stackTrace,
                  vorta::LogLevel type) const;

 private:
  using Entry = std::pair<int, std::shared_ptr<const vorta::LogHandler>>;
  using List = std::vector<Entry>;
  std::atomic<std::shared_ptr<const List>> list_;
  std::atomic<int> last_token_{0};
};

}  // namespace artifact::file_logs

class LogManage : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("LogManage")

  // One queued entry.
  class Log {
   public:
    Log(vorta::LogLevel type, std::string message, std::string stack)
        : logType(type), condition(std::move(message)), stacktrace(std::move(stack)) {}
    vorta::LogLevel logType;
    std::string condition;
    std::string stacktrace;  // kept, never written
  };

  // Unused default file name.
  static constexpr std::string_view FILENAME = "game.log";
  // The log cipher key the entry object passes: a build setting. Never log it.
  static std::string_view KEY();

  static constexpr int64_t kTrimLimit = 10'485'760;
  static constexpr std::size_t kMaxQueue = 10'000;

  // The component: the live one, else the first active one in the loaded scenes, else a new
  // one on a new scene object "LogManage" (not kept across scene loads).
  static LogManage& Instance();
  static void Init(vorta::LogHandler callback, std::string fileName, std::string key);

  void SetExtraLog(vorta::LogHandler callback) { ExtraLog.Add(std::move(callback)); }
  void SetEncodeKey(std::string value) { key = std::move(value); }
  void SetFileName(std::string name) { filename = std::move(name); }
  // Empty without a file name.
  std::string getFilePath() const;

  // Hands text to D's information level; writes no file.
  static void WriteLog(std::string_view text);
  // Deciphers every line of source into output (replaced, UTF-8 with byte-order mark, LF after
  // each line); lines that do not decipher pass unchanged. False, writing nothing, when source
  // cannot be read or output cannot be written.
  static bool Decode_Log(const std::string& source, const std::string& output,
                         std::string_view key);
  // With the instance's key; does nothing without one.
  static bool Decode_Log(const std::string& source, const std::string& output);
  static void Decode_Log();

  void HandleLog(const std::string& message, const std::string& stackTrace, vorta::LogLevel type);
  // Writes one entry text ("[type] message") as a line; true also when there is no file name
  // (the entry is dropped). On failure, false with the reason in `error`.
  bool WriteLogToFile(std::string_view text, std::string* error = nullptr);
  // The trim described above; true when nothing needed doing or the trim succeeded.
  bool TrimLog(std::string* error = nullptr);

  void OnStart() override;
  void OnUpdate() override;
  void OnDisabled() override;
  void OnQuit() override;
  void OnDestroyed() override;

  // Whether HandleLog is the engine log's registered handler through this component.
  bool IsAttached() const { return attached_; }
  // Failed writes since the last one that worked.
  int ConsecutiveFailures() const { return failures_; }
  // Entries dropped from a full queue and not reported yet.
  int64_t DroppedCount() const { return dropped_; }

  std::deque<Log> logs;
  std::string filename;
  std::string key;
  artifact::file_logs::LogCallbackList ExtraLog;
  float lastCost = 0;
  float testValue = 0;
  int32_t testCount = 0;

 private:
  void Attach();
  void Detach();
  void WriteFailed(const std::string& reason);
  void WriteSucceeded();

  bool attached_ = false;
  int failures_ = 0;     // consecutive failed writes
  double retry_at_ = 0;  // real time of the next attempt after a failure
  int64_t dropped_ = 0;
};
