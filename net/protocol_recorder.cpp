/*
 * Records pile up in memory under their key, and Save formats a single key's list without removing
 * anything, so a later Save writes the earlier records again along with the new ones.
 */
#include "net/protocol_recorder.h"

#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/io/files.h"
#include "engine/io/json.h"
#include "engine/log/engine_log.h"
#include "engine/text/format.h"

void ProtocolRecorder::OnCreate() { Owner().SetPersistent(); }

void ProtocolRecorder::Record(const std::string& key, double time, int32_t value1, int32_t value2,
                              int32_t value3) {
  // The first record of a key creates its list; later ones follow in call order, not sorted by
  // time.
  records_[key].push_back(sTimeRecord{time, value1, value2, value3});
}

bool ProtocolRecorder::Save() const {
  static const std::string kKey = "PlayEffect";
  std::string text;
  // With no such key the text stays empty and the file is still written.
  if (const auto it = records_.find(kKey); it != records_.end()) {
    for (const sTimeRecord& r : it->second) {
      text += vorta::text::Format("{0} 時間: {1} 編號: {2} 次數: {3} 項次: {4}\n", kKey, r.recTime,
                                  r.value1, r.value2, r.value3);
    }
  }
  const std::string path = vorta::Platform::AppDataFolder() + "/ProtocolRecInfo.txt";
  std::string error;
  if (!vorta::io::WriteAllText(path, vorta::io::DumpJson(vorta::io::Json(text), true), &error)) {
    vorta::EngineLog::Error("ProtocolRecorder: cannot write " + path + ": " + error);
    return false;
  }
  return true;
}
