/*
 * Lets update tests run a Downloader against real files and real HTTPS requests. A test describes
 * bundles with Bundle, places their bytes with ServeLoose or ServePackage, gathers the entries
 * with ListOf and publishes them with ServeList. ServeLoose changes the entry it is given and
 * ListOf copies entries, so bundles are served before the list is made. RunTask or RunBatch then
 * drives the coroutine to its end, after which the test compares the bundle folder, the saved
 * list, the messages and the sink's log with what it served.
 */
#pragma once
// The update tests' content server: a loopback HTTPS server holding the server list, the list
// digest, loose files and base packages as the driver expects them, the bundle folder, a
// recording size sink and the frame loop.
#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "app/compression/compress_manager.h"
#include "app/debug_log/d.h"
#include "bundles/asset_bundle_info.h"
#include "bundles/asset_bundle_list.h"
#include "bundles/file_cache_info.h"
#include "bundles/gimpl.h"
#include "engine/core/platform.h"
#include "engine/io/files.h"
#include "patch/asset_bundle_downloader.h"
#include "patch/download_size_sink.h"
#include "patch/downloader.h"
#include "patch/runtime_package_tools.h"
#include "patch/tests/download_fixture.h"
#include "patch/tests/unpack_fixture.h"
#include "patch/tools/package_writer.h"
#include "testing/http_certificates.h"

namespace patch_test {

using artifact::patch::DownloadSizeSink;
using AssetBundleSystem::AssetBundleDownloader;
using AssetBundleSystem::AssetBundleInfo;
using AssetBundleSystem::AssetBundleList;
using AssetBundleSystem::Downloader;
using AssetBundleSystem::DownloaderState;
using AssetBundleSystem::FileCacheInfo;
using AssetSystem::RuntimePackageTools;
using Msg = eDownloadMessage;

constexpr const char* kVersion = "1.0.3";  // the data version: the server list's folder
// Catalog values are single bits: a package holding both kinds carries 2 | 8 = 10.
constexpr uint16_t kGameData = 2;
constexpr uint16_t kStage = 8;

// The size sink's calls in order. A size to confirm is confirmed on the third question.
class SinkLog {
 public:
  enum class Kind { Down, Update };
  std::vector<std::pair<Kind, int64_t>> calls;
  // Set by the test and handed out unchanged by the sink.
  int32_t assetBundleNum = 0;
  // True from SetDownSize until the size counts as confirmed.
  bool pending = false;
  // Questions asked since the latest SetDownSize.
  int asked = 0;

  // Keeps the call order within the kind, so the values can be compared with an expected sequence.
  std::vector<int64_t> Of(Kind kind) const {
    std::vector<int64_t> values;
    for (const auto& [k, v] : calls) {
      if (k == kind) values.push_back(v);
    }
    return values;
  }
};

// Writes to a shared SinkLog because the installed sink is owned elsewhere: the test keeps its own
// pointer and can read the log even after the sink has been replaced.
class OrderedSink : public DownloadSizeSink {
 public:
  explicit OrderedSink(std::shared_ptr<SinkLog> log) : log_(std::move(log)) {}
  void SetSmallDownSize(int64_t) override {}
  void SetBigDownSize(int64_t) override {}
  // Starts a new confirmation. A second size announced during the wait sets the count back, so
  // three further questions are needed.
  void SetDownSize(int64_t bytes) override {
    log_->calls.emplace_back(SinkLog::Kind::Down, bytes);
    log_->pending = true;
    log_->asked = 0;
  }
  void UPdateDownSize(uint64_t bytes) override {
    log_->calls.emplace_back(SinkLog::Kind::Update, static_cast<int64_t>(bytes));
  }
  // With a size pending, the first two questions return false and the third returns true, which
  // makes the caller wait over several polls. With nothing pending the answer is true at once and
  // the count stays as it is. The method is const yet changes the log, which it reaches through
  // the pointer.
  bool StartConfirmed() const override {
    if (log_->pending && ++log_->asked >= 3) log_->pending = false;
    return !log_->pending;
  }
  int32_t AssetBundleNum() const override { return log_->assetBundleNum; }

 private:
  std::shared_ptr<SinkLog> log_;
};

inline std::string Md5(const std::string& content) {
  return AssetSystem::Settings::GetMD5FromString(content,
                                                 AssetSystem::Settings::MD5TextFormat::HexString);
}

// Describes content as an uncompressed bundle: both lengths are its byte count, and MD5 and CRC
// are taken from the same bytes. Bundle("u", "abc") gives the file name "u.vorta3d" and both
// lengths 3. Nothing is placed on the server here.
inline Info Bundle(const std::string& name, const std::string& content,
                   uint16_t catalog = kGameData) {
  auto info = std::make_shared<AssetBundleInfo>();
  info->SetBundleName(name);
  info->SetFileName(name + ".vorta3d");
  info->SetCatalog(catalog);
  info->SetFileLength(static_cast<int64_t>(content.size()));
  info->SetCompressedFileLength(static_cast<int64_t>(content.size()));
  info->SetMD5(Md5(content));
  // The CRC is computed from a file, so the content is written to a scratch folder first. The
  // folder is static and shared by later calls; a repeated name only needs its file until the CRC
  // has been read.
  static testing_support::TempDir scratch;
  const std::string path = scratch.Write(name, content).string();
  info->SetCRCLite(AssetSystem::Settings::GetFileCRCLite(path));
  return info;
}

// Each entry is copied, so later changes to the Info, such as the compressed length set by
// ServeLoose, do not reach a list already made.
inline AssetBundleList ListOf(const std::string& version, const std::vector<Info>& entries) {
  AssetBundleList list;
  list.InitList(false);
  list.SetVersion(version);
  for (const Info& e : entries) list.Bundles()->push_back(std::make_shared<AssetBundleInfo>(*e));
  // The digest is computed from the list itself, so it comes after the version and the entries are
  // in place.
  list.SetMD5(FileCacheInfo::GetMD5(list));
  return list;
}

// Gives both the served list and the local one their text, so the two have the same form.
inline std::string JsonOf(const AssetBundleList& list) {
  return *AssetSystem::GImpl::ToJson(list, {}, true);
}

class UpdateTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // The served paths contain "ResourcesAndroid", so the platform is fixed whatever machine runs
    // the tests.
    Kestrune::Utilities::ThreadApplication::SetPlatform(
        static_cast<int>(vorta::PlatformId::Android));
    // The server uses a test certificate, whose authority has to be known before the first
    // request.
    vorta::WebRequest::SetExtraCaFile(certs.CaFile());
    secure.ServeFolder(content.path());
    // The two roots are separate folders of one server, which lets the list and its digest be
    // served independently. The URL is asked for on each call, not stored here.
    Settings::ResourceFacade.SiteRoot = [this] { return secure.Url("/site/"); };
    Settings::ResourceFacade.OriginalSiteRoot = [this] { return secure.Url("/original/"); };
    Settings::ResourceFacade.DataVersion = [] { return std::string(kVersion); };
    DownloadSizeSink::Install(std::make_unique<OrderedSink>(sink));
    d.SetOnMessage([this](Msg m) { messages.push_back(m); });
    d.SetOnProgress(
        [this](const std::string&, const std::string& name, float) { progressed.push_back(name); });
    folder = Folder("persistent") + "/AssetBundles";
    vorta::io::CreateDirectories(folder);
  }
  void TearDown() override {
    // Settings, debug mode and the sink are global, so they are put back for the next test before
    // the base class cleans up.
    DownloadSizeSink::Install(nullptr);
    Settings::CompressFlag = eCompress::Dont;
    D::SetDebugMode(false);
    DownloadTest::TearDown();
  }
  // Requests of this fixture go to the HTTPS server, so the count the base class asks for has to
  // come from there.
  int ServerInFlight() const override { return secure.InFlight(); }

  // KindPath("site", "1.0.3", "AssetBundle") gives "site/1.0.3/ResourcesAndroid/AssetBundle/". The
  // path is relative to the content folder and ends in a slash, so a file name can be appended
  // directly.
  static std::string KindPath(const std::string& root, const std::string& version,
                              const std::string& kind) {
    return root + "/" + version + "/ResourcesAndroid/" + kind + "/";
  }
  // A loose file as the server keeps it: compressed in the hub's kind. Sets the entry's
  // CompressedFileLength to what is served.
  void ServeLoose(const Info& info, const std::string& plain) {
    std::string stored = plain;
    // The flag is read at the time of the call, so a test sets Settings::CompressFlag before
    // serving. FileLength and MD5 keep describing the plain bytes.
    if (Settings::CompressFlag != eCompress::Dont) {
      const Bytes bytes(plain.begin(), plain.end());
      stored = ToText(*CompressManager::Inst().Compress(bytes, Settings::CompressFlag));
    }
    info->SetCompressedFileLength(static_cast<int64_t>(stored.size()));
    content.Write(KindPath("site", kVersion, "AssetBundle") + *info->FileName(), stored);
  }
  // The leading slash turns the content folder's relative path into the path of a request.
  std::string LoosePath(const Info& info) const {
    return "/" + KindPath("site", kVersion, "AssetBundle") + *info->FileName();
  }
  // The server list and the digest of it under the original root.
  void ServeList(const AssetBundleList& list) {
    content.Write(KindPath("site", kVersion, "AssetBundle") + "Manifest.bytes", JsonOf(list));
    FileCacheInfo digest;
    // Copied from the list, not computed again: a list whose MD5 was altered by a test is served
    // with that altered digest.
    digest.MD5 = list.MD5();
    digest.Version = list.Version();
    vorta::io::OrderedJson json = digest;
    content.Write(KindPath("original", kVersion, "AssetBundle") + "ManifestCache.json",
                  json.dump(2));
  }
  std::string PackageFolder(const std::string& version) const {
    return KindPath("site", version, "BasePackage");
  }
  // A base package list of `version` holding one package of the entries.
  void ServePackage(const std::string& version,
                    const std::vector<std::pair<Info, std::string>>& in) {
    artifact::patch_tools::PackageWriter writer;
    auto pack = std::make_shared<AssetSystem::Package>();
    pack->FileName = "package_000.pkg";
    pack->Catalog = kGameData;
    std::vector<std::string> md5;
    for (const auto& [info, plain] : in) {
      // The entry name is the bundle name without ".vorta3d", and the bytes go in uncompressed.
      writer.Add(info->Name(), Bytes(plain.begin(), plain.end()));
      pack->Bundles.push_back(info->Name());
      // Taken from the entry and not from the bytes, so a test can pack content that does not
      // match its MD5.
      md5.push_back(*info->MD5());
    }
    pack->MD5 = md5;
    const std::string file = (content.path() / PackageFolder(version) / pack->FileName).string();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // A failed assertion leaves only this helper; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(writer.WriteFile(file));
    // Length and CRC describe the finished file, so they are read after it has been written.
    pack->FileLength = vorta::io::FileLength(file).value_or(0);
    pack->CRC = Settings::GetFileCRC(file);
    vorta::io::OrderedJson p;
    p["Catalog"] = pack->Catalog;
    p["FileName"] = pack->FileName;
    p["CRC"] = pack->CRC;
    p["FileLength"] = pack->FileLength;
    p["Bundles"] = pack->Bundles;
    p["MD5"] = md5;
    vorta::io::OrderedJson list;
    // The list names just this package, so a second call for the same version replaces the first
    // one's list and package file.
    list["Packages"] = vorta::io::OrderedJson::array({p});
    list["Version"] = version;
    content.Write(PackageFolder(version) + "Package.json", list.dump(2));
  }
  std::string PackageListPath(const std::string& version) const {
    return "/" + PackageFolder(version) + "Package.json";
  }
  // The map's keys are bundle names; BundlePath adds the folder and the extension.
  void WriteLocal(const AssetBundleList& list, const std::map<std::string, std::string>& files) {
    ASSERT_TRUE(WriteFile(LocalList(), JsonOf(list)));
    for (const auto& [name, text] : files) ASSERT_TRUE(WriteFile(BundlePath(name), text));
  }
  std::string LocalList() const { return folder + "/Manifest.bytes"; }
  std::string BundlePath(const std::string& name) const { return folder + "/" + name + ".vorta3d"; }
  // An absent file reads as "<missing>" and an empty one as "", so a comparison tells them apart.
  std::string ReadBundle(const std::string& name) const {
    return vorta::io::ReadAllText(BundlePath(name)).value_or("<missing>");
  }
  // Error lines of an update ended by a failed save of the list, each naming the list file
  // and a reason.
  size_t ListSaveFailures() const {
    const std::string prefix = "Update failed: the bundle list " + LocalList() + " was not saved: ";
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const LogLine& l) {
      return l.type == eLogType::Error && l.text.starts_with(prefix) &&
             l.text.size() > prefix.size();
    }));
  }
  std::optional<AssetBundleList> Saved() const {
    return AssetSystem::GImpl::FromJsonFormatTxtFile<AssetBundleList>(LocalList());
  }
  // Name -> MD5 of the saved list.
  std::map<std::string, std::string> SavedEntries() const {
    // An unreadable list and a list without entries both give an empty map; a test that must tell
    // them apart asks Saved. An entry without an MD5 maps to "".
    std::map<std::string, std::string> entries;
    if (auto list = Saved()) {
      for (const auto& e : list->ContentList()) entries[e->Name()] = e->MD5().value_or("");
    }
    return entries;
  }
  // Files of the bundle folder that are neither bundles nor the list.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const std::string& name : Listing("persistent/AssetBundles")) {
      // Only the ending counts, so a copy set aside as "_u1.vorta3d" is not reported, while
      // "TempPatch.json" is.
      if (!name.ends_with(".vorta3d") && name != "Manifest.bytes") names.push_back(name);
    }
    return names;
  }
  // Starts the task and runs frames until its wrapper reports the end. The assertion fails if
  // Drive gives up first.
  void RunTask(vorta::Enumerator task) {
    bool ended = false;
    Settings::StartCoroutine(Track(std::move(task), &ended));
    ASSERT_TRUE(Drive([&] { return ended; }));
  }
  // Waits for the inner task by yielding it, then sets the flag. The task is taken by value so
  // that the coroutine's own frame holds it after the call returns.
  static vorta::Enumerator Track(vorta::Enumerator task, bool* ended) {
    co_yield std::move(task);
    *ended = true;
  }
  // A batch into the bundle folder with a fresh save list.
  void RunBatch(std::vector<Downloader::Entry> entries, bool showNotice,
                std::shared_ptr<RuntimePackageTools> tool = nullptr) {
    // The member is replaced for each batch, so a test reads from save only what the latest batch
    // put there. It has to be set before the download starts.
    save = std::make_shared<AssetBundleList>();
    save->InitList(true);
    d.SetAssetBundleListSave(save);
    RunTask(d.OnDownloadAssetBundles(std::move(tool),
                                     Settings::GetWebFolder(eContentType::AssetBundle), folder,
                                     std::move(entries), false, showNotice));
  }
  // Equal neighbours are accepted: 10, 10, 30 passes and 10, 30, 20 fails. No updates at all also
  // passes.
  bool SinkCountsRise() const {
    const std::vector<int64_t> updates = sink->Of(SinkLog::Kind::Update);
    return std::is_sorted(updates.begin(), updates.end());
  }

  // Declared before the server, which receives its address and must be destroyed first.
  testing_support::TestCertificates certs;
  testing_support::HttpServer secure{&certs};
  testing_support::TempDir content;
  std::shared_ptr<SinkLog> sink = std::make_shared<SinkLog>();
  std::vector<Msg> messages;
  std::vector<std::string> progressed;
  std::string folder;
  std::shared_ptr<AssetBundleList> save;
  // Declared last and therefore destroyed first, while the containers its callbacks write to still
  // exist.
  Downloader d;
};

// ---- Loose downloads ----

}  // namespace patch_test
