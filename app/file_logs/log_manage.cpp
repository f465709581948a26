/*
 * Queues engine log entries in memory and appends them to a file during the frame update, as many
 * as a time budget allows. The handler set by Attach leads to HandleLog, which serves the extra
 * callbacks and then queues the entry. OnUpdate takes entries from the front, and WriteLogToFile
 * stamps, optionally enciphers and appends each one. A failed write keeps its entry and delays the
 * next try. OnStart shortens an oversized file before attaching.
 */
#include "app/file_logs/log_manage.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <system_error>

#include "app/config/build_settings.h"
#include "app/crypto/engine_tools.h"
#include "app/debug_log/d.h"
#include "engine/core/clock.h"
#include "engine/core/object.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/io/files.h"
#include "engine/io/stream.h"
#include "engine/text/date_time.h"
#include "engine/text/format.h"

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::size_t kTrimBlock = 1024;
constexpr std::size_t kTrimFlush = 1 << 16;
constexpr double kFirstRetryDelay = 0.05;
constexpr double kMaxRetryDelay = 10.0;

vorta::Ref<LogManage> g_instance;

// Lines split as a text reader does: at "\r\n", "\n" or "\r"; no empty line after a final
// line break.
std::vector<std::string> ReadAllLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text.substr(start, i - start));
    // Skips the second half of "\r\n", so "a\r\nb" gives two lines without an empty one between
    // them.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

void WriteText(vorta::Stream& stream, std::string_view text) {
  stream.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

namespace artifact::file_logs {

// Starts with an empty list and not a null pointer, because the other methods dereference it
// unchecked.
LogCallbackList::LogCallbackList() : list_(std::make_shared<const List>()) {}

// Copies the list, appends and swaps the copy in. If another thread was faster, the failed
// exchange loads its list into old and the loop starts over. An empty callback is not stored and
// yields 0.
int LogCallbackList::Add(vorta::LogHandler callback) {
  if (!callback) return 0;
  const int token = ++last_token_;
  auto handler = std::make_shared<const vorta::LogHandler>(std::move(callback));
  std::shared_ptr<const List> old = list_.load();
  std::shared_ptr<const List> next;
  do {
    auto grown = std::make_shared<List>(*old);
    grown->emplace_back(token, handler);
    next = std::move(grown);
  } while (!list_.compare_exchange_weak(old, next));
  return token;
}

void LogCallbackList::Remove(int token) {
  std::shared_ptr<const List> old = list_.load();
  std::shared_ptr<const List> next;
  do {
    auto shrunk = std::make_shared<List>(*old);
    std::erase_if(*shrunk, [token](const Entry& e) { return e.first == token; });
    // An unknown token leaves the published list untouched.
    if (shrunk->size() == old->size()) return;
    next = std::move(shrunk);
  } while (!list_.compare_exchange_weak(old, next));
}

bool LogCallbackList::Empty() const { return list_.load()->empty(); }

void LogCallbackList::operator()(const std::string& message, const std::string& stackTrace,
                                 vorta::LogLevel type) const {
  // Holds on to one snapshot, so callbacks can be added or removed meanwhile; such changes count
  // from the next entry on.
  const std::shared_ptr<const List> list = list_.load();
  for (const Entry& entry : *list) {
    try {
      (*entry.second)(message, stackTrace, type);
    } catch (const std::exception& e) {
      vorta::EngineLog::Error(std::string("LogManage: log callback failed: ") + e.what());
    } catch (...) {
      vorta::EngineLog::Error("LogManage: log callback failed");
    }
  }
}

}  // namespace artifact::file_logs

std::string_view LogManage::KEY() { return artifact::build_settings::kLogCipherKey; }

// The reference is empty once the component has been destroyed; then one is looked for in the
// scene and, failing that, created.
LogManage& LogManage::Instance() {
  if (LogManage* live = g_instance.GetOrNull()) return *live;
  LogManage* found = vorta::SceneObject::FindFirstOfType<LogManage>();
  if (!found) found = vorta::SceneObject::Create("LogManage")->CreateComponent<LogManage>();
  g_instance = found;
  return *found;
}

void LogManage::Init(vorta::LogHandler callback, std::string fileName, std::string key) {
  LogManage& inst = Instance();
  inst.SetExtraLog(std::move(callback));
  inst.SetEncodeKey(std::move(key));
  inst.SetFileName(std::move(fileName));
}

std::string LogManage::getFilePath() const {
  if (filename.empty()) return {};
  return vorta::Platform::PersistentDataFolder() + "/" + filename;
}

void LogManage::WriteLog(std::string_view text) { D::Log("{0}", text); }

bool LogManage::Decode_Log(const std::string& source, const std::string& output,
                           std::string_view key) {
  std::string error;
  std::optional<std::string> bytes = vorta::io::ReadAllText(source, &error);
  if (!bytes) {
    D::LogError("Decode_Log: cannot read {0}: {1}", source, error);
    return false;
  }
  std::string_view text = *bytes;
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  std::string out(kBom);
  // The output is written only after every line has been deciphered in memory.
  for (const std::string& line : ReadAllLines(text)) {
    out += KREngine::Memory::EngineTools::DecryptDES(line, key);
    out += '\n';
  }
  if (!vorta::io::WriteAllText(output, out, &error)) {
    D::LogError("Decode_Log: cannot write {0}: {1}", output, error);
    return false;
  }
  D::Log("Decode log Finish\n{0}", output);
  return true;
}

bool LogManage::Decode_Log(const std::string& source, const std::string& output) {
  const std::string& k = Instance().key;
  if (k.empty()) return false;
  return Decode_Log(source, output, k);
}

void LogManage::Decode_Log() { D::Log("Not In VORTA_EDITOR, Decode Net.log Fail!"); }

void LogManage::HandleLog(const std::string& message, const std::string& stackTrace,
                          vorta::LogLevel type) {
  if (!ExtraLog.Empty()) ExtraLog(message, stackTrace, type);
  // When the queue is full the oldest entry gives way, and the loss is counted for WriteSucceeded
  // to report.
  if (logs.size() >= kMaxQueue) {
    logs.pop_front();
    ++dropped_;
  }
  logs.emplace_back(type, message, stackTrace);
}

bool LogManage::WriteLogToFile(std::string_view text, std::string* error) {
  // Counts as success, so OnUpdate discards entries while no file name is set.
  if (filename.empty()) return true;
  const std::string time =
      vorta::text::FormatDateTime(vorta::DateTime::Now(), "T").value_or(std::string());
  std::string entry = vorta::text::Format("[{0:s}] {1:s}", time, text);
  // Enciphered before the line break is added, so Decode_Log can find the entries by splitting at
  // line ends.
  if (!key.empty()) entry = KREngine::Memory::EngineTools::EncryptDES(entry, key);
  entry += '\n';

  const std::string path = getFilePath();
  std::string reason;
  auto file =
      vorta::FileStream::Open(path, vorta::FileMode::Append, vorta::FileAccess::Write, &reason);
  if (!file) {
    if (error) *error = reason;
    return false;
  }
  try {
    if (file->Length() == 0) entry.insert(0, kBom);
    WriteText(*file, entry);
    file->Close();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  return true;
}

bool LogManage::TrimLog(std::string* error) {
  auto fail = [error](std::string reason) {
    if (error) *error = std::move(reason);
    return false;
  };
  if (filename.empty()) return true;
  const std::string path = getFilePath();
  if (!vorta::io::FileExists(path)) return true;
  const std::optional<int64_t> length = vorta::io::FileLength(path);
  if (!length) return fail("cannot read the length of " + path);
  const int64_t L = *length;
  if (L <= kTrimLimit) return true;
  // Keeps about the last nine tenths of the limit. If the limit were 1000 and L 1500, cut would be
  // 600 and some 900 bytes would stay.
  const int64_t cut = kTrimLimit / 10 + L - kTrimLimit;

  const std::string backup = path + "backup";
  std::string reason;
  auto in = vorta::FileStream::OpenRead(path, &reason);
  if (!in) return fail(reason);
  auto out =
      vorta::FileStream::Open(backup, vorta::FileMode::Create, vorta::FileAccess::Write, &reason);
  if (!out) return fail(reason);
  try {
    std::string kept = vorta::text::Format("{0}\n{1}\n", L, cut);  // written in large pieces
    std::string pending;
    bool first = true;
    int64_t consumed = 0;
    uint8_t block[kTrimBlock];
    // p is the number of bytes read so far, not the line's own position. With cut = 2500 and full
    // blocks, each line ending in the third block (p = 3072) is kept, even one ending before byte
    // 2500.
    auto emit = [&](std::string_view line, int64_t p) {
      if (first) {
        if (line.starts_with(kBom)) line.remove_prefix(kBom.size());
        first = false;
      }
      if (cut < p) {
        kept.append(line);
        kept += '\n';
        if (kept.size() >= kTrimFlush) {
          WriteText(*out, kept);
          kept.clear();
        }
      }
    };
    for (;;) {
      const std::size_t n = in->Read(block, sizeof block);
      if (n == 0) break;
      consumed += static_cast<int64_t>(n);
      std::string_view data(reinterpret_cast<const char*>(block), n);
      for (std::size_t lf; (lf = data.find('\n')) != std::string_view::npos;) {
        pending.append(data.substr(0, lf));
        emit(pending, consumed);
        pending.clear();
        data.remove_prefix(lf + 1);
      }
      // A line can span blocks, so its unfinished part waits here for the next read.
      pending.append(data);
    }
    if (!pending.empty()) emit(pending, consumed);
    WriteText(*out, kept);
    // The copy must be on storage before it takes the log's name; a failure up to here leaves the
    // old log in place.
    out->Sync();
    out->Close();
    in->Close();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  std::error_code ec;
  std::filesystem::rename(backup, path, ec);  // replaces the log in one step
  if (ec) return fail("cannot replace " + path + ": " + ec.message());
  return true;
}

void LogManage::OnStart() {
  std::string error;
  const bool trimmed = TrimLog(&error);
  // Attached before the error is logged, so a failed trim is recorded in the log file too.
  Attach();
  if (!trimmed) vorta::EngineLog::Error("LogManage: trimming the log failed: " + error);
}

void LogManage::OnUpdate() {
  const double since = vorta::Clock::RealTime();
  const float slack = std::max(0.0f, static_cast<float>(vorta::Clock::FrameDelta()) - lastCost);
  // A frame of 0.016 s with lastCost 0.004 leaves slack 0.012 and budget 0.013. Longer frames can
  // make it negative; one entry is still written, because the check follows the write.
  const float budget = 0.025f - slack;
  testValue = budget;
  testCount = static_cast<int32_t>(logs.size());
  if (failures_ > 0 && since < retry_at_) return;

  const double start = vorta::Clock::RealTime();
  while (!logs.empty()) {
    const Log& entry = logs.front();
    std::string text =
        vorta::text::Format("[{0}] {1}", vorta::LogLevelName(entry.logType), entry.condition);
    std::string reason;
    if (!WriteLogToFile(text, &reason)) {
      WriteFailed(reason);  // the entry stays first; lastCost keeps its value
      return;
    }
    logs.pop_front();
    WriteSucceeded();
    if (vorta::Clock::RealTime() - start > budget) break;
  }
  lastCost = static_cast<float>(vorta::Clock::RealTime() - since);
}

void LogManage::WriteFailed(const std::string& reason) {
  ++failures_;
  // Doubles from 0.05 s: 0.1, 0.2 and so on up to 6.4 for the eighth failure, then 10. Only the
  // first failure in a row is logged, as each message would join the same blocked queue.
  const double delay =
      std::min(kFirstRetryDelay * std::ldexp(1.0, std::min(failures_ - 1, 30)), kMaxRetryDelay);
  retry_at_ = vorta::Clock::RealTime() + delay;
  if (failures_ == 1) {
    vorta::EngineLog::Error(
        vorta::text::Format("LogManage: cannot write {0}: {1}", getFilePath(), reason));
  }
}

void LogManage::WriteSucceeded() {
  failures_ = 0;
  if (dropped_ > 0) {
    const int64_t n = dropped_;
    dropped_ = 0;
    vorta::EngineLog::Warning(vorta::text::Format("LogManage: {0} log entries dropped", n));
  }
}

void LogManage::OnDisabled() {
  Detach();
  // Entries not yet written are discarded.
  logs.clear();
}

void LogManage::OnQuit() { Detach(); }

void LogManage::OnDestroyed() { Detach(); }

void LogManage::Attach() {
  // The engine may still hold the handler when the component is gone, so it captures a reference
  // that can be tested instead of a bare pointer.
  vorta::Ref<LogManage> self(this);
  vorta::EngineLog::SetHandler(
      [self](const std::string& message, const std::string& stack, vorta::LogLevel type) {
        if (LogManage* live = self.GetOrNull()) live->HandleLog(message, stack, type);
      });
  attached_ = true;
}

void LogManage::Detach() {
  // Disabling, quitting and destruction all lead here; after the first call the others do nothing,
  // so a handler installed since then stays.
  if (!attached_) return;
  vorta::EngineLog::SetHandler(nullptr);
  attached_ = false;
}
