#pragma once
// ProtocolRecorder: time records per key, saved as text for the "PlayEffect" key. A persistent
// singleton component; nothing in the client creates or calls it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/singletons/mono_singleton.h"

class ProtocolRecorder : public MonoSingleton<ProtocolRecorder> {
 public:
  VORTA_OBJECT_TYPE("ProtocolRecorder")

  struct sTimeRecord {
    double recTime = 0;
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
  };

  void Record(const std::string& key, double time, int32_t value1, int32_t value2, int32_t value3);
  // One line per "PlayEffect" record, written as one indented JSON string to
  // AppDataFolder() + "/ProtocolRecInfo.txt", atomically; false (logged) when the write fails.
  bool Save() const;

  const std::map<std::string, std::vector<sTimeRecord>>& Records() const { return records_; }

 protected:
  void OnCreate() override;

 private:
  std::map<std::string, std::vector<sTimeRecord>> records_;
};
