/*
 * Builds the URLs and local paths that resource loading uses and runs the GET tasks that fetch
 * from them. A server URL starts at HTTP_PATH, which is either the root set in full or one built
 * from the chosen host and then cached; the version folder, a subfolder, the name and a time query
 * follow. GET tasks borrow a result holder from a pool, wait for the download, return the holder
 * and then call back. Pings can choose the host index, which has to happen before HTTP_PATH is
 * first read. The rest is file saving, renaming, digests and text encryption.
 */
#include "resources/rms_global.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "app/config/project_setting.h"
#include "app/crypto/cipher.h"
#include "app/crypto/engine_tools.h"
#include "app/debug_log/d.h"
#include "app/schedulers/coroutine_mgr.h"
#include "app/utils/common_utils.h"
#include "bundles/file_digests.h"
#include "bundles/impl.h"
#include "engine/core/clock.h"
#include "engine/core/platform.h"
#include "engine/io/files.h"
#include "engine/log/engine_log.h"
#include "engine/net/ping.h"
#include "engine/text/format.h"
#include "patch/download_attempt.h"
#include "patch/download_util.h"

namespace {

using AssetSystem::DownloadUtil;

// Empty until HTTP_PATH builds the root. Once filled, later changes to the host index, host list
// or project name have no effect on HTTP_PATH until ResetStatics empties it.
std::optional<std::string>& CachedHttpPath() {
  static std::optional<std::string> cached;
  return cached;
}

// An empty string means that no full root is set and the host-based form applies.
std::string& ContentRootSetting() {
  static std::string root;
  return root;
}

std::vector<std::string> ParseHosts() {
  std::vector<std::string> list;
  std::string_view rest = artifact::build_settings::kContentHosts;
  while (!rest.empty()) {
    std::size_t sep = rest.find(';');
    std::string_view host = rest.substr(0, sep);
    // Empty entries are skipped, so "a;;b;" yields "a" and "b" and the positions used by
    // HTTP_PATH_INDEX count just the real hosts.
    if (!host.empty()) list.emplace_back(host);
    // Without a further separator the rest becomes empty, which ends the loop; adding 1 to npos
    // would wrap to 0 and read the same host again forever.
    rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
  }
  return list;
}

template <class T>
RMSGlobal::HolderPool<T> MakePool(std::size_t initial) {
  // The function given to the pool clears a holder, so that one download's result is not mistaken
  // for the next one's.
  return RMSGlobal::HolderPool<T>(initial, 64,
                                  [](AssetSystem::Output<T>& holder) { holder.Reset(); });
}

// The parts are views, often into temporaries of the calling expression. They live until that full
// expression ends, so the joined text is built here and the list must not be kept.
std::string Concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

// "file://" + the absolute path, with every byte outside the unreserved set and '/' escaped.
std::string FileUri(const std::string& path) {
  const std::string absolute = std::filesystem::absolute(path).lexically_normal().generic_string();
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // The byte is taken as unsigned because isalnum is undefined for negative values and the shift
  // below must give an index from 0 to 15. A space, 0x20, gives digits 2 and 0 and is written as
  // "%20".
  for (unsigned char c : absolute) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri;
}

// Removes at most one mark of three bytes; text without it is returned unchanged.
std::string DropLeadingBom(std::string text) {
  if (text.starts_with(RMSGlobal::UTF8_BOM_HEADER))
    text.erase(0, RMSGlobal::UTF8_BOM_HEADER.size());
  return text;
}

// The download tasks the GET tasks wait on, built outside them (no capturing lambda inside a
// frame task); the outcome goes into `cell`.
DownloadUtil::CompletedFunc Into(std::shared_ptr<eDownloadMessage> cell) {
  // The callback holds its own share of the cell, so a late report still has a valid place to
  // write to.
  return [cell](eDownloadMessage m) { *cell = m; };
}

vorta::Enumerator StringDownload(std::string url,
                                 std::shared_ptr<AssetSystem::Output<std::string>> holder,
                                 std::shared_ptr<eDownloadMessage> cell, bool logError,
                                 bool retry) {
  // The one retry flag fills both retry arguments of the downloader, so the two cannot be set
  // apart from here.
  return DownloadUtil::DownloadAsString(std::move(url), std::move(holder), Into(std::move(cell)),
                                        {}, logError, retry, retry);
}

vorta::Enumerator BytesDownload(std::string url,
                                std::shared_ptr<AssetSystem::Output<std::vector<uint8_t>>> holder,
                                std::shared_ptr<eDownloadMessage> cell, bool logError, bool retry) {
  return DownloadUtil::DownloadAsBytes(std::move(url), std::move(holder), Into(std::move(cell)), {},
                                       logError, retry, retry);
}

vorta::Enumerator TextureDownload(std::string url,
                                  std::shared_ptr<AssetSystem::Output<RMSGlobal::Texture>> holder,
                                  std::shared_ptr<eDownloadMessage> cell, bool logError) {
  // Both retry arguments are fixed to true, since the texture form of HttpGET offers no retry
  // choice.
  return DownloadUtil::DownloadAsTexture(std::move(url), std::move(holder), Into(std::move(cell)),
                                         {}, logError, true, true);
}

// Pings one address and reports into counters shared with the other addresses of the host.
// Parameters are taken by value or shared pointer because the task goes on running after PingHost
// has returned.
vorta::Enumerator PingAddress(std::string address, int timeOutMilliseconds, int index,
                              std::shared_ptr<std::string> log,
                              std::shared_ptr<PingHostSignal> perHost,
                              std::shared_ptr<PingHostSignal> total) {
  std::shared_ptr<vorta::net::Ping> ping =
      vorta::net::PingService::Current().Start(address, timeOutMilliseconds);
  const double started = vorta::Clock::RealTime();
  // RealTime counts in seconds and the limit in milliseconds, hence the factor: with a limit of
  // 2000, waiting stops once 2.0 seconds have passed. Each yield gives control back to the
  // scheduler between checks.
  while (!ping->IsDone() && (vorta::Clock::RealTime() - started) * 1000.0 < timeOutMilliseconds) {
    co_yield nullptr;
  }
  // The loop also ends on timeout, so completion is tested again; a negative time counts as a
  // failure.
  if (ping->IsDone() && ping->TimeMs() >= 0) {
    // The first address to answer claims the index for its host. Later answers find it no longer
    // negative and leave it alone, and an index that was already chosen is never replaced by a
    // ping.
    if (RMSGlobal::HTTP_PATH_INDEX < 0) RMSGlobal::HTTP_PATH_INDEX = index;
    *log += vorta::text::Format("Ping:{0} Time:{1}", address, ping->TimeMs()) + "\n";
  } else {
    *log += "Ping:" + address + " Fail\n";
  }
  // Failures count too, so the last address to finish, whatever its result, prints the collected
  // log once and reports the host to total. With three addresses that is when RecvCount goes from
  // 2 to 3.
  if (++perHost->RecvCount == perHost->Count) {
    *log += std::string(16, '-');
    D::Log(*log);
    if (total) ++total->RecvCount;
  }
}

}  // namespace

// ---- Settings ----

std::vector<std::string>& RMSGlobal::PROJECT_HTTP_ADDRESS() {
  // Parsed at the first call. Callers get the live list, so their edits persist until ResetStatics
  // parses the setting again.
  static std::vector<std::string> hosts = ParseHosts();
  return hosts;
}

std::string& RMSGlobal::PROJECT_ORIGINAL_HTTP_ADDRESS() {
  static std::string host(artifact::build_settings::kOriginalContentHost);
  return host;
}

std::string RMSGlobal::PROJECT_FTP_ADDRESS() { return ProjectSetting::Project_FTP_Address(); }
std::string_view RMSGlobal::PROJECT_FTP_USERNAME() { return ProjectSetting::Project_FTP_Account; }
std::string_view RMSGlobal::PROJECT_FTP_PASSWORD() { return ProjectSetting::Project_FTP_Password; }
std::string RMSGlobal::FTP_PATH() { return "ftp://" + PROJECT_FTP_ADDRESS() + "//"; }
std::string RMSGlobal::FTP_DATA_DIR() { return FTP_PATH() + "Data//"; }

std::span<const uint8_t> RMSGlobal::ENCRYPT_KEY() {
  return artifact::crypto::AsBytes(ProjectSetting::PROJECT_ENCRYPT_KEY);
}
std::span<const uint8_t> RMSGlobal::ENCRYPT_IV() {
  return artifact::crypto::AsBytes(ProjectSetting::PROJECT_ENCRYPT_IV);
}

RMSGlobal::HolderPool<std::string>& RMSGlobal::StringPool() {
  static HolderPool<std::string> pool = MakePool<std::string>(16);
  return pool;
}
RMSGlobal::HolderPool<std::vector<uint8_t>>& RMSGlobal::BytesPool() {
  static HolderPool<std::vector<uint8_t>> pool = MakePool<std::vector<uint8_t>>(16);
  return pool;
}
RMSGlobal::HolderPool<RMSGlobal::Texture>& RMSGlobal::TexturePool() {
  static HolderPool<Texture> pool = MakePool<Texture>(2);
  return pool;
}

// ---- Server URLs ----

std::string RMSGlobal::RootFor(const std::string& host) {
  return Concat(
      {HTTP_SERVER_PROTOCAL, host, "/", PROJECT_NAME, "/", eAreaName(ProjectSetting::Area), "/"});
}

const std::string& RMSGlobal::HTTP_PATH() {
  // The full root is tested before the cache, so SetContentRoot takes effect even after a
  // host-based root has been cached.
  if (!ContentRootSetting().empty()) return ContentRootSetting();
  std::optional<std::string>& cached = CachedHttpPath();
  if (!cached) {
    const auto& hosts = PROJECT_HTTP_ADDRESS();
    // A negative index means that no host has been chosen yet, and an empty list fails even for
    // index 0 because 0 >= 0. Callers must settle the index before asking for any URL built on
    // this root.
    if (HTTP_PATH_INDEX < 0 || static_cast<std::size_t>(HTTP_PATH_INDEX) >= hosts.size()) {
      D::LogError("Length of PROJECT_HTTP_ADDRESS = 0 or index out of range");
      throw std::out_of_range("GetHttpPath");
    }
    cached = RootFor(hosts[static_cast<std::size_t>(HTTP_PATH_INDEX)]);
  }
  return *cached;
}

std::string RMSGlobal::ORIGINAL_HTTP_PATH() {
  if (!ContentRootSetting().empty()) return ContentRootSetting();
  // Needs neither the host index nor the cache, so CheckDownloadServerState can run before a host
  // has been chosen.
  return RootFor(PROJECT_ORIGINAL_HTTP_ADDRESS());
}

// No slash is inserted, so RESOURCES_VERSION_PATH must bring its own at the end. While it is
// empty, the URLs built on this point directly below the content root.
std::string RMSGlobal::GetRMSPath() { return HTTP_PATH() + RESOURCES_VERSION_PATH; }

std::string RMSGlobal::TimeQuery() { return artifact::patch::CacheBusterQuery(); }

std::string RMSGlobal::GetServerUrl(std::string_view name) {
  // The time query makes the URL vary from call to call, so it is unsuitable as a key for
  // comparing or caching resources.
  return Concat({GetRMSPath(), RESOURCES_PLATFORM_PATH, name, TimeQuery()});
}

std::string RMSGlobal::GetSelectVersionServerUrl(std::string_view name, std::string_view Version) {
  // The slash after Version is added here, so callers pass the folder name without one. It comes
  // after the current version folder, if that is set.
  return Concat({GetRMSPath(), Version, "/", RESOURCES_PLATFORM_PATH, name, TimeQuery()});
}

std::string RMSGlobal::GetPatchDataUrl(std::string_view name) {
  return Concat({GetRMSPath(), PATCHDATA_PATH, name, TimeQuery()});
}

std::string RMSGlobal::GetBasePackageUrl(std::string_view name) {
  return Concat({GetRMSPath(), BASEPACKAGE_PATH, name, TimeQuery()});
}

std::string RMSGlobal::GetBaseServerUrl(std::string_view name) {
  return Concat({GetRMSPath(), name, TimeQuery()});
}

std::string RMSGlobal::GetLuaPath(std::string_view assetName) {
  return Concat({GetRMSPath(), "LuaScripts/", assetName, TimeQuery()});
}

std::string RMSGlobal::BASEPACKAGE_PRODUCT_FOLDERNAME() { return "Product_" + RESOURCES_VERSION; }

std::string RMSGlobal::FTP_RESOURCE_PATH() { return FTP_PATH() + "ResourcesAndroid//"; }

std::string RMSGlobal::FTP_BASEPACKAGE_RESOURCE_PATH() {
  return FTP_PATH() + "Product_" + RESOURCES_VERSION + "/ANDROID/" + RESOURCES_VERSION +
         "/ResourcesAndroid//";
}

std::string RMSGlobal::ToHostName(std::string_view path) {
  const std::size_t scheme = path.find("://");
  std::string_view rest = scheme == std::string_view::npos ? path : path.substr(scheme + 3);
  std::size_t cut = rest.find(':');
  if (cut == std::string_view::npos) cut = rest.find('/');
  return std::string(rest.substr(0, cut));
}

// ---- Local paths and URLs ----

std::string RMSGlobal::GetSaveDataPath(std::string_view name) {
  return vorta::Platform::PersistentDataFolder() + "/" + std::string(name);
}

bool RMSGlobal::ChkSaveDataHaveAB(std::string_view name) {
  return vorta::io::FileExists(GetSaveDataPath(name));
}

bool RMSGlobal::ChkStreamingAssetsHaveAB(std::string_view name) {
  switch (vorta::Platform::Kind()) {
    // Answers true without looking for the file, so on Android GetUrlPath ends at the shipped copy
    // when no saved one exists and does not reach the server URL.
    case vorta::PlatformId::Android: return true;
    case vorta::PlatformId::IPhone:
      return vorta::io::FileExists(vorta::Platform::AppDataFolder() + "/Raw/Bundle/" +
                                   std::string(name));
    case vorta::PlatformId::Desktop: break;
  }
  return vorta::io::FileExists(vorta::Platform::ShippedDataFolder() + "/Bundle/" +
                               std::string(name));
}

std::string RMSGlobal::GetSaveDataUrl(std::string_view name) {
  switch (vorta::Platform::Kind()) {
    case vorta::PlatformId::Android:
    case vorta::PlatformId::IPhone: return "file://" + GetSaveDataPath(name);
    case vorta::PlatformId::Desktop: break;
  }
  // Desktop paths are made absolute and escaped, whereas the phone branch above puts the path in
  // as it stands.
  return FileUri(GetSaveDataPath(name));
}

std::string RMSGlobal::GetStreamingAssetsUrl(std::string_view name) {
  switch (vorta::Platform::Kind()) {
    case vorta::PlatformId::Android:
      return vorta::Platform::ShippedDataFolder() + "/Bundle/" + std::string(name);
    case vorta::PlatformId::IPhone:
      return "file://" + vorta::Platform::AppDataFolder() + "/Raw/Bundle/" + std::string(name);
    case vorta::PlatformId::Desktop: break;
  }
  return "file://" + vorta::Platform::ShippedDataFolder() + "/Bundle/" + std::string(name);
}

std::string RMSGlobal::GetUrlPath(std::string_view name, std::string_view file) {
  // The two parts are joined without a separator, so any slash between them must come from the
  // caller.
  const std::string joined = std::string(name) + std::string(file);
  // The saved copy is tried first so that a downloaded file takes precedence over the one shipped
  // with the application.
  if (ChkSaveDataHaveAB(joined)) return GetSaveDataUrl(joined);
  if (ChkStreamingAssetsHaveAB(joined)) return GetStreamingAssetsUrl(joined);
  return GetServerUrl(joined);
}

// ---- GET frame tasks ----

vorta::Enumerator RMSGlobal::TextGet(std::string url, TextCompleted Completed, bool logError,
                                     bool retry) {
  std::shared_ptr<AssetSystem::Output<std::string>> holder = StringPool().New();
  // Starts as Unknown, so a download that ends without reporting anything is passed on as a
  // failure.
  auto message = std::make_shared<eDownloadMessage>(eDownloadMessage::Unknown);
  vorta::Enumerator download = StringDownload(std::move(url), holder, message, logError, retry);
  co_yield std::move(download);
  // The text is taken out before the holder goes back, because the pool may clear it or hand it to
  // another request. Missing data becomes an empty string, and the callback still runs, with
  // false.
  std::string text = DropLeadingBom(holder->Data.value_or(std::string()));
  // Returning the holder before calling back lets a request started inside the callback reuse it,
  // and an exception from the callback cannot keep it out of the pool.
  StringPool().Store(std::move(holder));
  if (Completed) Completed(*message == eDownloadMessage::DownloadCompleted, std::move(text));
}

vorta::Enumerator RMSGlobal::HttpGET(std::string url, TextCompleted Completed, bool logError,
                                     bool retry) {
  return TextGet(std::move(url), std::move(Completed), logError, retry);
}

vorta::Enumerator RMSGlobal::HttpGET(std::string url, BytesCompleted Completed, bool logError,
                                     bool retry) {
  std::shared_ptr<AssetSystem::Output<std::vector<uint8_t>>> holder = BytesPool().New();
  auto message = std::make_shared<eDownloadMessage>(eDownloadMessage::Unknown);
  vorta::Enumerator download = BytesDownload(std::move(url), holder, message, logError, retry);
  co_yield std::move(download);
  // Follows the same order as TextGet: copy out, return the holder, then call back. The bytes are
  // passed on unaltered, with no mark removed.
  std::vector<uint8_t> bytes = holder->Data.value_or(std::vector<uint8_t>());
  BytesPool().Store(std::move(holder));
  if (Completed) Completed(*message == eDownloadMessage::DownloadCompleted, std::move(bytes));
}

vorta::Enumerator RMSGlobal::HttpGET(std::string url, TextureCompleted Completed, bool logError) {
  std::shared_ptr<AssetSystem::Output<Texture>> holder = TexturePool().New();
  auto message = std::make_shared<eDownloadMessage>(eDownloadMessage::Unknown);
  vorta::Enumerator download = TextureDownload(std::move(url), holder, message, logError);
  co_yield std::move(download);
  // Without data the callback receives a default-constructed reference, so it should check the
  // flag before using the texture.
  Texture texture = holder->Data.value_or(Texture());
  TexturePool().Store(std::move(holder));
  if (Completed) Completed(*message == eDownloadMessage::DownloadCompleted, texture);
}

vorta::Enumerator RMSGlobal::CheckDownloadServerState(std::function<void(bool)> isValid) {
  std::shared_ptr<AssetSystem::Output<std::string>> holder = StringPool().New();
  auto message = std::make_shared<eDownloadMessage>(eDownloadMessage::Unknown);
  vorta::Enumerator download =
      StringDownload(ORIGINAL_HTTP_PATH() + std::string(STATE_FILE), holder, message, true, true);
  co_yield std::move(download);
  // The text is compared as downloaded: a byte order mark or a trailing line break makes the
  // answer false. This must be worked out before the holder is stored.
  const bool valid =
      *message == eDownloadMessage::DownloadCompleted && holder->Data.value_or("") == "1";
  StringPool().Store(std::move(holder));
  if (isValid) isValid(valid);
}

// ---- Reachability ----

void RMSGlobal::PingHost(int index, const std::string& hostName, int timeOutMilliseconds,
                         std::shared_ptr<PingHostSignal> total) {
  std::optional<std::vector<std::string>> addresses =
      vorta::net::PingService::Current().Resolve(hostName);
  // A name that does not resolve starts no task and leaves total unchanged.
  if (!addresses) return;
  auto perHost = std::make_shared<PingHostSignal>();
  // Set before the first task starts, because each task compares its count with this number to
  // tell whether it is the last.
  perHost->Count = static_cast<int>(addresses->size());
  auto log = std::make_shared<std::string>("Ping HostName:" + hostName + "\n");
  for (const std::string& address : *addresses) {
    CoroutineMgr::StartCoroutineEx(
        PingAddress(address, timeOutMilliseconds, index, log, perHost, total));
  }
}

// ---- Files, digests, cipher ----

bool RMSGlobal::SaveFile(std::span<const uint8_t> data, std::string_view name) {
  std::string error;
  if (vorta::io::WriteAllBytes(GetSaveDataPath(name), data, &error)) return true;
  D::LogError("Save " + std::string(name) + " failed. " + error);
  return false;
}

std::optional<std::vector<uint8_t>> RMSGlobal::LoadFile(std::string_view name) {
  std::string error;
  std::optional<std::vector<uint8_t>> bytes =
      vorta::io::ReadAllBytes(GetSaveDataPath(name), &error);
  if (!bytes) D::LogError("Load {0} No Found! {1}", std::string(name), error);
  return bytes;
}

std::string RMSGlobal::GetFileMD5(const std::string& filePath) {
  return artifact::bundles::FileMd5(filePath);
}

vorta::Enumerator RMSGlobal::GetFileMD5Async(std::string filePath,
                                             std::function<void(const std::string&)> callback) {
  return artifact::bundles::FileMd5Task(std::move(filePath), std::move(callback));
}

int64_t RMSGlobal::GetFileCRC(const std::string& filePath) {
  return artifact::bundles::FileCrc(filePath);
}

std::string RMSGlobal::PadLeftZero(int64_t num, uint8_t totalwidth) {
  return CommonUtils::PadLeftZero(num, totalwidth);
}

void RMSGlobal::FileExtensionReName(const std::string& rawPath, std::string_view rawExtension,
                                    std::string_view renameExtension, SearchOption searchOption) {
  std::string error;
  const std::vector<std::string> files = vorta::io::ListFiles(
      rawPath, rawExtension, searchOption == SearchOption::AllDirectories, &error);
  if (!error.empty()) {
    vorta::EngineLog::Error("FileExtensionReName: cannot list " + rawPath + ": " + error);
    return;
  }
  for (std::string path : files) {
    // Separators are unified first, so that the search for the last '/' also works on paths listed
    // with backslashes.
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // A dot counts as the start of an extension only after the last slash. "dir/x.txt" is cut at
    // the dot, while "a.b/x" has its dot at 1 and slash at 3, so the new extension is appended to
    // the full path. renameExtension must include its own dot.
    const std::size_t stem =
        dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : path.size();
    const std::string target = path.substr(0, stem) + std::string(renameExtension);
    // A failed move is logged and the loop carries on, so a run can end with some files renamed
    // and others not.
    if (!vorta::io::MoveReplace(path, target, &error)) {
      vorta::EngineLog::Error("FileExtensionReName: " + path + ": " + error);
    }
  }
}

void RMSGlobal::CopyStream(vorta::Stream& input, vorta::Stream& output) {
  // Exceptions stop here and nothing is returned, so a caller cannot tell from the call that the
  // copy broke off; the output may then hold part of the data.
  try {
    KREngine::Memory::EngineTools::CopyStream(input, output, 2048);
  } catch (const std::exception& e) {
    vorta::EngineLog::Error(std::string("CopyStream: ") + e.what());
  }
}

std::string RMSGlobal::DEScrypt(std::string_view data) {
  // The cipher yields arbitrary bytes, so Base64 is applied last to make them text; DESdecrypt
  // undoes the two steps in reverse order.
  return artifact::crypto::Base64Encode(
      AssetSystem::Impl::DEScrypt(artifact::crypto::AsBytes(data)));
}

std::string RMSGlobal::DESdecrypt(std::string_view encrypt) {
  std::optional<std::vector<uint8_t>> bytes = artifact::crypto::Base64Decode(encrypt);
  if (!bytes) throw artifact::crypto::CryptographicError("DESdecrypt: the text is not Base64");
  const std::vector<uint8_t> plain = AssetSystem::Impl::DESdecrypt(*bytes);
  return std::string(plain.begin(), plain.end());
}

// ---- Content root option and tests ----

void RMSGlobal::SetContentRoot(std::string root) {
  // The URL builders append names directly to the root, so it has to end in a slash: "data"
  // becomes "data/". An empty root is left empty, as a lone slash would count as a root that is
  // set.
  if (!root.empty() && root.back() != '/') root.push_back('/');
  ContentRootSetting() = std::move(root);
}

const std::string& RMSGlobal::ContentRoot() { return ContentRootSetting(); }

// Repeats the initial values declared with the fields, so a changed default must be changed here
// as well. Lists and pools are assigned in place, which keeps references obtained from their
// accessors valid.
void RMSGlobal::ResetStatics() {
  PROJECT_NAME = "VQN";
  PROJECT_HTTP_ADDRESS() = ParseHosts();
  PROJECT_ORIGINAL_HTTP_ADDRESS() = std::string(artifact::build_settings::kOriginalContentHost);
  PROJECT_MAIN_SCENE = std::string(ProjectSetting::Project_MainScene);
  GAME_SCENES = std::string(ProjectSetting::Project_MainScene);
  GAMEFPS_SCENES = std::string(ProjectSetting::Project_MainScene);
  PROJECT_SCENE_PATH = std::string(ProjectSetting::Project_Scene_Path);
  CAHCE_SERVER_IP.clear();
  HTTP_PING_TIME_OUT = 2000;
  HTTP_PATH_INDEX = 0;
  RESOURCES_VERSION_PATH.clear();
  RESOURCES_VERSION.clear();
  RESOURCES_VERSION_CODE.clear();
  // Without this, HTTP_PATH would go on returning the root built from the old host, index and
  // project name.
  CachedHttpPath().reset();
  ContentRootSetting().clear();
  StringPool() = MakePool<std::string>(16);
  BytesPool() = MakePool<std::vector<uint8_t>>(16);
  TexturePool() = MakePool<Texture>(2);
}
