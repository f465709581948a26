#pragma once
// Unpacking over package files of the package writer: the hub on its defaults with its debug
// and error lines recorded, a bundle folder and a package folder under a temporary folder,
// the three lists of an update, and frames on the engine's task host.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/compression/compress_manager.h"
#include "app/threads/thread_application.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/settings.h"
#include "engine/io/files.h"
#include "patch/runtime_package_tools.h"
#include "patch/tools/package_writer.h"
#include "testing/frame_stepper.h"
#include "testing/log_capture.h"
#include "testing/routine_runner.h"
#include "testing/temp_dir.h"

namespace patch_test {

using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetSystem::Package;
using AssetSystem::PackageList;
using AssetSystem::RuntimePackageTools;
using AssetSystem::Settings;
using Info = std::shared_ptr<AssetBundleInfo>;
using Bytes = std::vector<uint8_t>;

// Bytes that differ by name and size and do not compress to nothing.
inline std::string Content(const std::string& seed, size_t size) {
  std::string text;
  text.reserve(size);
  uint32_t x = 2166136261u;
  for (char c : seed) x = (x ^ static_cast<uint8_t>(c)) * 16777619u;
  while (text.size() < size) {
    x = x * 1664525u + 1013904223u;
    text.push_back(static_cast<char>('a' + (x >> 24) % 16));
  }
  return text;
}

class UnpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    artifact::bundles::RestoreHubDefaults();
    Kestrune::Utilities::ThreadApplication::SetPersistentDataPath(dir.str());
    Settings::LogFunction = [this](const std::string& text, eLogType type) {
      if (type == eLogType::Error) errors.push_back(text);
      if (type == eLogType::Debug) debug.push_back(text);
    };
    const Settings::GetBoolFunc table = Settings::GetBool;
    Settings::GetBool = [table](eBoolVarFlag flag) {
      return flag == eBoolVarFlag::LogDebugInfo || table(flag);
    };
    folder = Settings::Get(eVarFlag::AssetBundleFilesPath);
    packs = dir.str() + "/packs";
    vorta::io::CreateDirectories(folder);
    vorta::io::CreateDirectories(packs);
    ResetLists();
    stepper.Frames(1);
  }
  void ResetLists() {
    next = std::make_shared<AssetBundleList>();
    next->InitList(false);
    old = std::make_shared<AssetBundleList>();
    old->InitList(false);
    save = std::make_shared<AssetBundleList>();
    save->InitList(true);
    usedList = std::make_shared<std::vector<RuntimePackageTools::Entry>>();
    packList.Packages.clear();
  }
  void TearDown() override {
    tools.reset();
    Settings::CompressFlag = eCompress::Dont;
    artifact::bundles::RestoreHubDefaults();
  }

  // A new-list entry for `content`; with `current`, the old list holds it too and its file
  // is in the bundle folder, so the choice keeps it.
  Info Entry(const std::string& name, const std::string& content, bool current = false) {
    const std::string scratch = dir.str() + "/scratch_" + name;
    vorta::io::WriteAllText(scratch, content);
    auto info = std::make_shared<AssetBundleInfo>();
    info->SetBundleName(name);
    info->SetFileName(name + ".vorta3d");
    info->SetFileLength(static_cast<int64_t>(content.size()));
    info->SetMD5(Settings::GetFileMD5(scratch));
    info->SetCatalog(1);
    next->Bundles()->push_back(info);
    next->SetDictionaryDirty();
    if (current) {
      old->Bundles()->push_back(std::make_shared<AssetBundleInfo>(*info));
      old->SetDictionaryDirty();
      WriteBundle(name, content);
    }
    return info;
  }
  void WriteBundle(const std::string& name, const std::string& content) {
    vorta::io::WriteAllText(BundlePath(name), content);
  }
  std::string BundlePath(const std::string& name) const { return folder + "/" + name + ".vorta3d"; }
  std::string ReadBundle(const std::string& name) const {
    return vorta::io::ReadAllText(BundlePath(name)).value_or("<missing>");
  }
  // The stored form of an entry in the test's compression kind.
  Bytes Stored(const std::string& content) const {
    const Bytes plain(content.begin(), content.end());
    if (kind == eCompress::Dont) return plain;
    return *CompressManager::Inst().Compress(plain, kind);
  }
  // Writes a package of the entries into the package folder; its list description.
  std::shared_ptr<Package> Pack(const std::string& file,
                                const std::vector<std::pair<std::string, std::string>>& entries,
                                artifact::patch_tools::PackageWriter writer = {}) {
    auto pack = std::make_shared<Package>();
    pack->FileName = file;
    pack->Catalog = 1;
    for (const auto& [name, content] : entries) {
      writer.Add(name, Stored(content));
      pack->Bundles.push_back(name);
    }
    EXPECT_TRUE(writer.WriteFile(PackPath(file)));
    pack->FileLength = vorta::io::FileLength(PackPath(file)).value_or(0);
    packList.Packages.push_back(pack);
    return pack;
  }
  std::string PackPath(const std::string& file) const { return packs + "/" + file; }

  RuntimePackageTools& Tools(bool threads = false, bool startUnpack = true) {
    Settings::CompressFlag = kind;
    tools = std::make_unique<RuntimePackageTools>(next, old, save, usedList, threads, 0, false,
                                                  startUnpack, kind != eCompress::Dont);
    tools->AssetUsed = [this](const std::string& name) {
      return std::find(used.begin(), used.end(), name) != used.end();
    };
    tools->OnUnpackProgress = [this](const std::string& file, float value) {
      progress.emplace_back(file, value);
    };
    tools->OnMessage = [this](eDownloadMessage message) { messages.push_back(message); };
    return *tools;
  }
  // The choice over the package list, which fills the unpack targets.
  void Choose() {
    auto list = std::make_shared<PackageList>(packList);
    std::vector<RuntimePackageTools::PackagePtr> chosen;
    testing_support::RunRoutine(tools->GetNeedDownloadPackage(list, 1, &chosen, false));
  }
  // Unpacks the packages through the queue and ends the process; false when it hangs.
  bool UnpackAll(const std::vector<std::shared_ptr<Package>>& list) {
    tools->BeginUnpackProcess(packs, folder);
    for (const auto& pack : list) tools->EnqueueUnpack(pack);
    if (!Drive([&] { return tools->WaitingUnpackCoroutineCount() == 0; })) return false;
    tools->EndUnpackProcess();
    return Drive([&] { return tools->QueueProcessClosed(); });
  }
  // Frames until `done`, with real time for worker threads; false after 60 s.
  bool Drive(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      stepper.Frames(1);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }
  // Names in the bundle folder that are neither bundles nor in-use copies.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.size() < 8 || name.substr(name.size() - 8) != ".vorta3d") names.push_back(name);
    }
    return names;
  }
  // The save list holds the entry in the version of `info`.
  bool Saved(const std::string& name, const Info& info) {
    const auto found = save->Dictionary().find(name);
    return found != save->Dictionary().end() && found->second->MD5() == info->MD5() &&
           found->second->FileLength() == info->FileLength();
  }
  bool Logged(const std::vector<std::string>& lines, const std::string& text) const {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }

  testing_support::LogCapture quiet;
  testing_support::TempDir dir;
  testing_support::FrameStepper stepper{1.0 / 30};
  std::string folder, packs;
  eCompress kind = eCompress::Dont;
  std::shared_ptr<AssetBundleList> next, old, save;
  std::shared_ptr<std::vector<RuntimePackageTools::Entry>> usedList;
  PackageList packList;
  std::vector<std::string> used;
  std::unique_ptr<RuntimePackageTools> tools;
  std::vector<std::pair<std::string, float>> progress;
  std::vector<eDownloadMessage> messages;
  std::vector<std::string> errors, debug;
};

}  // namespace patch_test
