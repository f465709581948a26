#pragma once
// RMSGlobal: the content-server layout of resource management, the local data paths, the GET
// frame tasks over the package downloader, whole-file save and load, file digests and the DES
// text cipher. Main thread only.
//
// The content root is "https://" + host + "/" + project code + "/" + market-area name + "/"
// ("https://127.0.0.1/VQN/TW/"), the host being the entry at HTTP_PATH_INDEX of the content
// host list (a build setting). A root given in full (SetContentRoot: the client's content
// option) replaces both HTTP_PATH and ORIGINAL_HTTP_PATH; it may be any form a web request
// takes (http://, https://, file://, a plain folder).
//
// Every server URL builder ends in a time query: "?" + the local time as an OLE Automation
// date in general number form ("?46384.6524189815").
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/resource_management/object_pool.h"
#include "bundles/settings.h"
#include "engine/assets/texture.h"
#include "engine/core/object.h"
#include "engine/io/stream.h"
#include "engine/tasks/enumerator.h"
#include "resources/content_hosts.h"

// The answers PingHost waits for and those received so far.
class PingHostSignal {
 public:
  PingHostSignal() = default;
  int Count = 0;
  int RecvCount = 0;
};

class RMSGlobal {
 public:
  template <class T>
  using HolderPool = ResourceManagement::ObjectPool<AssetSystem::Output<T>,
                                                    std::shared_ptr<AssetSystem::Output<T>>>;
  using Texture = vorta::Ref<vorta::Texture2D>;
  using TextCompleted = std::function<void(bool, std::string)>;
  using BytesCompleted = std::function<void(bool, std::vector<uint8_t>)>;
  using TextureCompleted = std::function<void(bool, Texture)>;
  enum class SearchOption { TopDirectoryOnly = 0, AllDirectories = 1 };

  // ---- Settings and state (ResetStatics puts each back to the value shown) ----
  static inline std::string PROJECT_NAME = "VQN";
  // The content hosts, from the build setting.
  static std::vector<std::string>& PROJECT_HTTP_ADDRESS();
  // The host of ORIGINAL_HTTP_PATH, from the build setting.
  static std::string& PROJECT_ORIGINAL_HTTP_ADDRESS();
  // The studio FTP values of the project settings; the password is empty in client builds and
  // never logged. Nothing in the client reads them.
  static std::string PROJECT_FTP_ADDRESS();
  static std::string_view PROJECT_FTP_USERNAME();
  static std::string_view PROJECT_FTP_PASSWORD();
  static inline std::string PROJECT_MAIN_SCENE = "Assets/01.Scenes/Main.vorta";
  static inline std::string GAME_SCENES = "Assets/01.Scenes/Main.vorta";
  // The bundle hub's build scene list.
  static inline std::string GAMEFPS_SCENES = "Assets/01.Scenes/Main.vorta";
  static inline std::string PROJECT_SCENE_PATH = "Assets/01.Scenes/";
  // Read by the bundle hub; never set here.
  static inline std::string CAHCE_SERVER_IP;
  static inline int HTTP_PING_TIME_OUT = 2000;
  // Negative: no host chosen yet (PingHost takes the first that answers).
  static inline int HTTP_PATH_INDEX = 0;
  // "ftp://" + PROJECT_FTP_ADDRESS + "//", and FTP_PATH + "Data//".
  static std::string FTP_PATH();
  static std::string FTP_DATA_DIR();
  // The data version folder + "/", set by the version check; empty until one succeeded.
  static inline std::string RESOURCES_VERSION_PATH;
  // The data version of this client; empty until the version check has set it.
  static inline std::string RESOURCES_VERSION;
  static inline std::string RESOURCES_VERSION_CODE;
  // Key and IV of the DES text cipher: the bytes of the project's 8-digit texts.
  static std::span<const uint8_t> ENCRYPT_KEY();
  static std::span<const uint8_t> ENCRYPT_IV();

  // Result holders of the GET tasks: room for 16, 16 and 2 at first, at most 64 kept each.
  static HolderPool<std::string>& StringPool();
  static HolderPool<std::vector<uint8_t>>& BytesPool();
  static HolderPool<Texture>& TexturePool();

  // ---- Constants ----
  static constexpr int LoadType = 1;
  static constexpr bool FORCE_USE_ASSET = true;
  static constexpr std::string_view HTTP_SERVER_PROTOCAL = "https://";
  static constexpr std::string_view RESOURCES_PATH_FILENAME = "ResourcePath_ANDROID.dat";
  static constexpr std::string_view RESOURCES_PATH_FILENAME_RUNTIME = "ResourcePath_ANDROID.dat";
  static constexpr std::string_view RESOURCES_PATH_FILENAME_EDITOR = "ResourcePath_PC.dat";
  static constexpr std::string_view RESOURCES_PLATFORM_PATH = "ResourcesAndroid/";
  static constexpr std::string_view RESOURCES_PLATFORM_PATH_RUNTIME = "ResourcesAndroid/";
  static constexpr std::string_view PATCHDATA_PATH = "PatchData/Android/";
  static constexpr std::string_view BASEPACKAGE_PATH = "BasePackage/Android/";
  static constexpr std::string_view STATE_FILE = "State.dat";
  static constexpr std::string_view PING_FILE = "Ping.dat";
  static constexpr std::string_view UTF8_BOM_HEADER = "\xEF\xBB\xBF";
  static constexpr std::string_view RESOURCES_EXTENSION = ".vorta3d";
  static constexpr std::string_view ZFP_FORMA = ".zfp";
  static constexpr int MD5_ASYNC_BUFFER_SIZE = 65536;
  static constexpr int MD5_ASYNC_COUNT = 64;
  static constexpr std::string_view PROJECT_EMPTY_SCENE = "Assets/01.Scenes/Empty.vorta";
  static constexpr std::string_view IP_QUERY_SERVICE = artifact::build_settings::kIpQueryService;
  static constexpr std::string_view DEFAULT_CAHCE_SERVER_IP =
      artifact::build_settings::kDefaultCacheServer;
  static constexpr int CAHCE_SERVER_PORT = 8126;
  static constexpr std::string_view RESOURCES_LIST_FORMAT = ".dat";
  static constexpr std::string_view SERVER_LIST_FORMAT = ".dat";
  static constexpr std::string_view JSON_TEXT_FORMAT = ".dat";
  static constexpr std::string_view DATA_COMPARE_FILENAME = "DataCompare_ANDROID.dat";
  static constexpr std::string_view BUNDLE_NAME = "AssetsBundles_ANDROID";
  static constexpr std::string_view RESOURCES_LIST_FILENAME = "ResourceList";
  static constexpr std::string_view VORTA_FILE = ".v3d";
  static constexpr std::string_view ALL_VORTA_FILE = "*.v3d";
  static constexpr std::string_view RESOURCESBUILD_PATH = "ResourcesBuild/";
  static constexpr std::string_view RESOURCESBUILD_FOLDER = "ResourcesBuild";
  static constexpr std::string_view FIRSTBUNDLE_FOLDER = "FirstBundle";
  static constexpr std::string_view ASSETBUNDLE_TEMP_PATH = "Resources_temp/";
  static constexpr std::string_view RESOURCES_PATH_TEMP = "Resources_temp/";
  static constexpr std::string_view RESOURCES_PATH_FOLDERNAME = "Resources";
  static constexpr std::string_view SAVE_BUNBLE_PATH = "Z_AssetsBundleData/";
  static constexpr std::string_view SAVE_BUNBLE_PATH_DATA = "Z_AssetsBundleData/Bundle/";
  static constexpr std::string_view RMSDATA_SAVE = "Z_AssetsBundleData";
  static constexpr std::string_view ASSETS_PATH = "Assets/";
  static constexpr std::string_view BUNDLE_PATH = "AssetsBundles_ANDROID/";
  static constexpr std::string_view SCENE_BUNDLE = "SceneBundle/";
  static constexpr std::string_view STREAMINGASSETS_BUNDLE_PATH = "Assets/StreamingAssets/Bundle/";
  static constexpr std::string_view APP_DOWNLOAD_PATH_FILE = "APP_DownloadPath_{0}.dat";
  static constexpr int ONE_MEGABYTES_TO_BYTES = 1048576;
  static constexpr int MEGABYTES = 10;
  static constexpr int SWITCH_DOWNLOAD_BASEPACKAGE_COUNT_LIMIT = 60;
  static constexpr int SWITCH_DOWNLOAD_NEWEST_BASEPACKAGE_SIZE_LIMIT = 73400320;
  static constexpr std::string_view BYTES_FORMAT = ".bytes";
  static constexpr std::string_view ALL_BYTES_FORMAT = "*.bytes";
  static constexpr std::string_view TXT_FORMAT = ".txt";
  static constexpr std::string_view ALL_TXT_FORMAT = "*.txt";
  static constexpr std::string_view ALL_VORTA3D_FORMAT = "*.vorta3d";
  static constexpr std::string_view ALL_ZFP_FORMA = "*.zfp";
  static constexpr std::string_view PATCHDATA_BACKUP = "Patchdata_Backup";
  static constexpr std::string_view PATCHDATA_FOLDERNAME = "PatchData";
  static constexpr std::string_view PATCHDATA_LIST_FILENAME = "PatchDataList";
  static constexpr std::string_view BASEPACKAGE_FOLDERNAME = "BasePackage";
  static constexpr std::string_view BASEPACKAGE_LIST_FILENAME = "BasePackageList";
  static constexpr std::string_view SAVE_BASEPACKAGE_BUNBLE_PATH = "Z_BasePackAgeData/";
  static constexpr std::string_view SAVE_BASEPACKAGE_BUNBLE_PATH_DATA = "Z_BasePackAgeData/Bundle/";
  static constexpr std::string_view SAVE_BASEPACKAGE_BUNBLE_PATH_INFO = "Z_BasePackAgeData/Txt/";
  static constexpr std::string_view SAVE_BASEPACKAGE_BUNBLE_PATH_DETAIL_LOG =
      "Z_BasePackAgeData/DetailLog/";
  static constexpr std::string_view BASEPACKAGE_RMSDATA_SAVE = "Z_BasePackAgeData";
  static constexpr std::string_view DATA_COMPARE_PATH = "DataCompare";
  static constexpr std::string_view DIFFERENCE_ALL_INFO = "Difference_All_Info";
  static constexpr std::string_view DIFFERENCE_FILES = "Difference_Files";
  static constexpr std::string_view DIFFERENCE_CRC = "Difference_CRC";
  static constexpr std::string_view DIFFERENCE_BASEPACKAGE_LOG_FOLDERNAME = "DifferenceBasePackage";
  static constexpr std::string_view DIFFERENCE_RESOURES_LOG_FOLDERNAME = "DifferenceResoures";
  static constexpr std::string_view LOG_PRODUCE_DIR = "LogProduce";
  static constexpr std::string_view SLASH_MARK = "\\";
  static constexpr std::string_view GAME_SCENESAY[] = {"Assets/01.Scenes/Main.vorta"};

  // ---- Server URLs ----
  // The content root, built at the first read and then cached. An index outside the host list
  // logs "Length of PROJECT_HTTP_ADDRESS = 0 or index out of range" and throws
  // std::out_of_range("GetHttpPath").
  static const std::string& HTTP_PATH();
  // The same form from the original host, built anew at every read.
  static std::string ORIGINAL_HTTP_PATH();
  // The version root: HTTP_PATH + RESOURCES_VERSION_PATH. The URL that started the
  // application is never used: a link must not choose where scripts and bundles come from.
  static std::string GetRMSPath();
  static std::string GetServerUrl(std::string_view name);
  static std::string GetSelectVersionServerUrl(std::string_view name, std::string_view Version);
  static std::string GetPatchDataUrl(std::string_view name);
  static std::string GetBasePackageUrl(std::string_view name);
  static std::string GetBaseServerUrl(std::string_view name);
  static std::string GetLuaPath(std::string_view assetName);
  // "?" + the local time now as an OLE Automation date.
  static std::string TimeQuery();
  static std::string BASEPACKAGE_PRODUCT_FOLDERNAME();
  static std::string FTP_RESOURCE_PATH();
  static std::string FTP_BASEPACKAGE_RESOURCE_PATH();
  // The text after "://" (all of it when there is none), cut before the first ':' or, when
  // there is none, before the first '/'.
  static std::string ToHostName(std::string_view path);
  static std::string EscapeSpecialCharacter(std::string url) { return url; }

  // ---- Local paths and URLs (the platform kind is read at each call) ----
  static std::string GetSaveDataPath(std::string_view name);
  static bool ChkSaveDataHaveAB(std::string_view name);
  static bool ChkStreamingAssetsHaveAB(std::string_view name);
  static std::string GetSaveDataUrl(std::string_view name);
  static std::string GetStreamingAssetsUrl(std::string_view name);
  // For name + file: the persistent copy's URL, else the shipped copy's, else GetServerUrl.
  static std::string GetUrlPath(std::string_view name, std::string_view file);

  // ---- GET frame tasks over the package downloader ----
  // `retry` retries HTTP errors and counts a final failure as a download error. Success means
  // the downloader reported DownloadCompleted. The text forms drop one leading U+FEFF.
  static vorta::Enumerator HttpGET(std::string url, TextCompleted Completed, bool logError = true,
                                   bool retry = true);
  static vorta::Enumerator HttpGET(std::string url, BytesCompleted Completed, bool logError = true,
                                   bool retry = true);
  static vorta::Enumerator HttpGET(std::string url, TextureCompleted Completed,
                                   bool logError = true);
  template <class T>
  static vorta::Enumerator HttpGETWithParam(std::string url, T param,
                                            std::function<void(bool, std::string, T)> Completed,
                                            bool logError = true, bool retry = true) {
    return HttpGET(std::move(url),
                   TextCompleted([param = std::move(param), Completed = std::move(Completed)](
                                     bool ok, std::string text) mutable {
                     if (Completed) Completed(ok, std::move(text), std::move(param));
                   }),
                   logError, retry);
  }
  // Frame task: the version check. Fetches HTTP_PATH + "ResourcePath_ANDROID.dat" and picks
  // the data version of this application version; with setResourcesVersionPath the folder
  // goes to RESOURCES_VERSION_PATH, and RESOURCES_VERSION is set the first time (a later
  // different one raises ResourceVersionError). A failed, empty or unreadable map raises
  // FTPCheckError; a map without this version GameVersionError. A failed check leaves both
  // fields as they were.
  static vorta::Enumerator LoadResourcePath(bool setResourcesVersionPath);
  // isValid(true) only when ORIGINAL_HTTP_PATH + "State.dat" downloaded and reads exactly "1".
  static vorta::Enumerator CheckDownloadServerState(std::function<void(bool)> isValid);

  // ---- Reachability ----
  // Resolves hostName and pings each address (vorta::net::PingService) on CoroutineMgr; when
  // all answered or timed out, adds one to total->RecvCount and logs the collected lines.
  static void PingHost(int index, const std::string& hostName, int timeOutMilliseconds,
                       std::shared_ptr<PingHostSignal> total);

  // ---- Files, digests, cipher ----
  // Replaces GetSaveDataPath(name) atomically; false after "Save <name> failed. <reason>".
  static bool SaveFile(std::span<const uint8_t> data, std::string_view name);
  // The bytes of GetSaveDataPath(name); none after "Load <name> No Found! <reason>".
  static std::optional<std::vector<uint8_t>> LoadFile(std::string_view name);
  // The hub's digests (32 lower-case hex digits; zlib's CRC-32 as 0 … 4294967295). A file that
  // cannot be read raises vorta::IoError; the task raises from the step that meets it.
  static std::string GetFileMD5(const std::string& filePath);
  static vorta::Enumerator GetFileMD5Async(std::string filePath,
                                           std::function<void(const std::string&)> callback);
  static int64_t GetFileCRC(const std::string& filePath);
  static std::string PadLeftZero(int64_t num, uint8_t totalwidth);
  // Moves each file of rawPath matching the pattern rawExtension ("*.txt") to the same path
  // with its extension replaced by renameExtension. A folder that cannot be listed is logged
  // and nothing is moved.
  static void FileExtensionReName(const std::string& rawPath, std::string_view rawExtension,
                                  std::string_view renameExtension, SearchOption searchOption);
  // Copies in reads of 2,048 bytes, then flushes the output; an error is logged and ends it.
  static void CopyStream(vorta::Stream& input, vorta::Stream& output);
  // DES-CBC (PKCS#7) under ENCRYPT_KEY/ENCRYPT_IV with Base64 text: the legacy catalogue
  // format, kept for compatibility; it protects nothing. Bad Base64 and bad padding raise
  // artifact::crypto::CryptographicError.
  static std::string DEScrypt(std::string_view data);
  static std::string DESdecrypt(std::string_view encrypt);
  static void ResetRMS() {}

  // ---- Content root option and tests ----
  // Sets the content root in full; a missing final '/' is added. Empty: back to the built form.
  static void SetContentRoot(std::string root);
  static const std::string& ContentRoot();
  // Every field, cache and pool back to its initial value; the content root option cleared
  // (tests).
  static void ResetStatics();

 private:
  static std::string RootFor(const std::string& host);
  static vorta::Enumerator TextGet(std::string url, TextCompleted Completed, bool logError,
                                   bool retry);
};
