#pragma once
// AssetSystem::Settings: the configuration hub of the asset-bundle runtime and the patch
// updater. Class-wide only (no instances). It holds
//   - constants: file names, extensions, limits, the version block's settings;
//   - settings values behind two keyed slots, Get (the path table) and GetBool (the switch
//     table);
//   - replaceable function slots (compression, ciphers, file digests, paths, frame tasks,
//     notices, logging, version comparison) and the text encoding. Every caller in the bundle
//     and patch layers goes through a slot, never to the service behind it. A host may rebind
//     any slot on the main thread before other threads use it;
//   - operations over the slots: the version-path and web-folder layout, the version block,
//     the text and binary wrapping, MD5 of text, the logging front, slot validation.
//
// The slots hold their default bindings from program start; Init() only checks them, once.
//
// The values the hub takes from the resource facade (site roots, data version, build scenes,
// cache-server address) are slots too, in ResourceFacade: the facade binds them when it starts,
// so they are read live and never go stale. Until then they read as "".
//
// Threads: slots and settings are read without locks from any thread; the path table reads the
// folders and the platform from the thread snapshot (ThreadApplication). StartCoroutine,
// StopCoroutine and the logging front's callers on the main thread, as the slots' users are.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "app/compression/compress_manager.h"
#include "app/config/build_settings.h"
#include "app/config/project_setting.h"
#include "bundles/notice_download_handler.h"
#include "engine/io/stream.h"
#include "engine/tasks/enumerator.h"
#include "engine/tasks/frame_task.h"
#include "engine/text/format.h"

// Keys of the settings values (Get).
enum class eVarFlag : int32_t {
  Unknown = 0,
  Version = 1,
  AssetBundleFilesPath = 2,
  UnpackTempPath = 3,
  FTPPath = 4,
  FTPUsername = 5,
  FTPPassword = 6,
  BuildAssetBundleOutput = 7,
  WebSitePath = 8,
  OriginalWebSitePath = 9,
  AssetBundleFolderName = 10,
  BasePackageFolderName = 11,
  PatchPackageFolderName = 12,
  BuildScenes = 13,
  StreamingAssetsPath = 14,
  StreamingAssetsPlatformRoot = 15,
  StreamingAssetsBackupPath = 16,
  BuildRoot = 17,
  ProjectName = 18,
  OriginalLanguage = 19,
  Language = 20,
  CacheServerIP = 21,
  CacheServerPort = 22,
  BuildRootTail = 23,
  ProjectRoot = 24,
  DefferedUnpackTempPath = 25,
};

// Keys of the switches (GetBool).
enum class eBoolVarFlag : int32_t {
  Unknown = 0,
  EncryptText = 1,
  CompressText = 2,
  LogDebugInfo = 3,
  UploadToFTP = 4,
  Reserved = 5,
  DeCompressMultiThread = 6,
  EnableBackgroundDownload = 7,
  UnloadSerializationAssets = 8,
  DownloadFullPackage = 9,
  CheckDownloadFiles = 10,
};

enum class eLogType : int32_t {
  Log = 0,
  Warning = 1,
  Error = 2,
  Debug = 3,
  Build = 4,
  BuildError = 5,
};

enum class eContentType : int32_t {
  AssetBundle = 0,
  BasePackage = 1,
  PatchPackage = 2,
  Platform = 3,
};

enum class eVersionMode : int32_t { Runtime = 0, Build = 1, Temp = 2 };

enum class NoticeInfo : int32_t { OldServerFiles = 0 };

enum class CustomEvents : int32_t { InitByEditor = 0 };

namespace artifact::bundles {

// The resource facade's values the hub reads, and the data version it also writes. The facade
// binds them to RMSGlobal when it starts; empty slots read as "" and a write through an empty
// setter is logged and dropped.
class FacadeValues {
 public:
  std::function<std::string()> SiteRoot;          // RMSGlobal.HTTP_PATH, ending in "/"
  std::function<std::string()> OriginalSiteRoot;  // RMSGlobal.ORIGINAL_HTTP_PATH
  std::function<std::string()> DataVersion;       // RMSGlobal.RESOURCES_VERSION
  std::function<void(std::string)> SetDataVersion;
  std::function<std::string()> BuildScenes;         // RMSGlobal.GAMEFPS_SCENES
  std::function<std::string()> CacheServerAddress;  // RMSGlobal.CAHCE_SERVER_IP
};

// A text encoding as the hub's TextEncoding slot holds it. Empty when either half is.
class TextCodec {
 public:
  std::function<std::vector<uint8_t>(std::string_view)> GetBytes;
  std::function<std::string(std::span<const uint8_t>)> GetString;
  explicit operator bool() const { return GetBytes && GetString; }

  // UTF-8: text bytes as they are; bytes that are not UTF-8 decode as U+FFFD.
  static TextCodec Utf8();
};

// Puts every slot, switch and mode of the hub back to its default binding and start value,
// the decompression bound included, and drops a chunked digest in progress (tests; the
// defaults are also what the program starts with).
void RestoreHubDefaults();

// The name a slot's type prints as in the validation line.
std::string SlotTypeName(const std::type_info& type);
// Logs the validation line for an empty slot; true when it was empty.
bool ReportEmptySlot(std::string_view name, bool empty, std::string_view type_name);

}  // namespace artifact::bundles

namespace AssetSystem {

// Result holder of the in-memory downloads: Data is empty until a download fills it.
template <class T>
class Output {
 public:
  Output() = default;
  std::optional<T> Data;
  void Reset() { Data.reset(); }
};

class Settings {
 public:
  enum class ConnectToFTPFailAction : int32_t { QuitGame = 0, Logout = 1 };
  // HexString: 32 lower-case hexadecimal digits; Base64: 24 characters with padding.
  enum class MD5TextFormat : int32_t { HexString = 0, Base64 = 1 };

  // ---- Constants ----
  static constexpr std::string_view MANIFEST_JSON = "Manifest.bytes";
  static constexpr std::string_view MANIFEST_JSON_CACHE = "ManifestCache.json";
  static constexpr std::string_view PACKAGE_LIST_NAME = "Package.json";
  static constexpr std::string_view CONFIG_TXT = "config.txt";
  static constexpr std::string_view TEMP_FILE_NAME = "{0}.temp";
  static constexpr std::string_view TEMP_PACK_NAME = "{0}.unpack";
  static constexpr std::string_view TEMP_MANIFEST_NAME = "temp.manifest.bytes";
  static constexpr std::string_view SYS_GEN_BUNDLE_FOLDER = "_sys_gen_/";
  static constexpr std::string_view BUNDLE_EXTENSION = ".vorta3d";
  static constexpr std::string_view SCENE_EXTENSION = ".vorta";
  static constexpr std::string_view PREFAB_EXTENSION = ".prefab";
  static constexpr std::string_view SHADER_VARIANT_COLLECTION_EXTENSION = ".shadervariants";
  static constexpr std::string_view PACKAGE_EXTENSION = ".pkg";
  static constexpr std::string_view PACKAGE_VERSION = "PACKAGE_VERSION:1.0";
  static constexpr int32_t PACKAGE_VERSION_BUFFER_SIZE = 64;
  // Base64 texts of 8 bytes: build settings.
  static constexpr std::string_view PACKAGE_VERSION_DES_KEY =
      artifact::build_settings::kPackageVersionDesKey;
  static constexpr std::string_view PACKAGE_VERSION_DES_IV =
      artifact::build_settings::kPackageVersionDesIv;
  static constexpr int32_t MAX_PACKAGE_SIZE = 20971520;
  static constexpr int32_t MAX_PACKAGE_FILE_COUNT = 2048;
  static constexpr int32_t SWITCH_DOWNLOAD_BASEPACKAGE_COUNT_LIMIT = 10000;
  static constexpr int32_t ONE_MEGABYTES_TO_BYTES = 1048576;
  static constexpr int32_t HASH_FOLDER_SIZE = 0;
  static constexpr std::string_view PLATFORM_STRING = "Android";
  static constexpr std::string_view CONFIG_ROOT = "Assets/SystemConfig";
  static constexpr std::string_view CONFIG_FILE_NAME_BASE = "AssetBundlesConfig";
  static constexpr std::string_view CONFIG_FILE_NAME = "AssetBundlesConfig_Android";
  static constexpr std::string_view CONFIG_FILE_PATH =
      "Assets/SystemConfig/Android/Resources/AssetBundlesConfig_Android.json";
  static constexpr std::string_view CONFIG_FILE_PATH_FROMAT =
      "Assets/SystemConfig/{0}/Resources/AssetBundlesConfig_{0}.json";
  static constexpr std::string_view BUILD_CONFIG_FILE_PATH =
      "Assets/SystemConfig/Android/AssetBundlesBuildConfig.json";
  static constexpr std::string_view BUILD_CONFIG_FILE_PATH_FORMAT =
      "Assets/SystemConfig/{0}/AssetBundlesBuildConfig.json";
  static constexpr std::string_view MENU_ITEM_PROJ_ROOT = "AssetSystems";
  static constexpr std::string_view MEUNITEM_ROOT = "AssetSystems/AssetBundleSystem/";
  static constexpr std::string_view MEUNITEM_USER_ROOT = "AssetSystems/";
  static constexpr bool COMPRESS_ASSET_BUNDLE = true;
  static constexpr bool LZ4_ASSET_BUNDLE = true;
  static constexpr bool USE_ASSET_BUNDLE_VARIANT = false;
  static constexpr bool COPY_STREAMING_ASSETS = false;

  // ---- Class-wide state ----
  static constexpr std::string_view PROJECT_NAME = ProjectSetting::ProjectName;
  static std::string_view PRODUCT_NAME() { return ProjectSetting::ProductName(); }
  // The upload host, account and password settings (tools only; the password is empty in
  // client builds and never logged).
  static std::string FTP_PATH();
  static std::string FTP_ACCOUNT();
  static std::string FTP_PASSWORD();
  // Kind of the file compression slots, and of the byte compression slots.
  static inline std::atomic<eCompress> CompressFlag{eCompress::Dont};
  static inline std::atomic<eCompress> BytesCompressFlag{eCompress::GZip};
  // Pinned server public key of secure downloads; empty: none.
  static inline std::string PUB_KEY;
  // Source of Get(Version): the facade's data version, or one of the two below.
  static inline std::atomic<eVersionMode> VersionMode{eVersionMode::Runtime};
  static inline std::string BUILD_DATA_VERSION;
  static inline std::string TEMP_DATA_VERSION;
  static inline std::atomic<bool> mUploadToFTP{true};
  // Pending flag and kind of the last notice (default Notice slot).
  static inline std::atomic<bool> mOnNotice{false};
  static inline std::atomic<NoticeInfo> mInfo{NoticeInfo::OldServerFiles};
  // The free-space notice (bundles/notice_download_handler.h).
  static NoticeDownloadHandler mNoticeHandler;

  // ---- Function slots ----
  using SetFunc = std::function<void(eVarFlag, const std::string&)>;
  using GetFunc = std::function<std::string(eVarFlag)>;
  using SetBoolFunc = std::function<void(eBoolVarFlag, bool)>;
  using GetBoolFunc = std::function<bool(eBoolVarFlag)>;
  using StartCoroutineFunc = std::function<vorta::FrameTask(vorta::Enumerator)>;
  using StopCoroutineFunc = std::function<void(const vorta::FrameTask&)>;
  using FileTaskFunc = std::function<vorta::Enumerator(const std::string&, const std::string&)>;
  using ActionFunc = std::function<void()>;
  using CompressThreadSafeFunc =
      std::function<int64_t(const std::string&, const std::string&, std::span<uint8_t>)>;
  using CompressFileFunc = std::function<bool(const std::string&, const std::string&)>;
  using DeCompressFileFunc = std::function<void(const std::string&, const std::string&)>;
  using DeCompressThreadSafeFunc =
      std::function<void(const std::string&, const std::string&, std::span<uint8_t>)>;
  using BytesWithBufferFunc = std::function<std::optional<std::vector<uint8_t>>(
      std::span<const uint8_t>, std::span<uint8_t>)>;
  using BytesFunc = std::function<std::optional<std::vector<uint8_t>>(std::span<const uint8_t>)>;
  using BytesOfKindFunc = std::function<std::optional<std::vector<uint8_t>>(
      std::span<const uint8_t>, std::string_view)>;
  using CipherFunc = std::function<std::vector<uint8_t>(std::span<const uint8_t>)>;
  // (path, the caller's buffer, which must outlive the task, callback(crc, length))
  using FileCRCAsyncFunc = std::function<vorta::Enumerator(const std::string&, std::span<uint8_t>,
                                                           std::function<void(int64_t, int64_t)>)>;
  using FileNumberFunc = std::function<int64_t(const std::string&)>;
  using FileTextFunc = std::function<std::string(const std::string&)>;
  using FileMD5AsyncFunc =
      std::function<vorta::Enumerator(const std::string&, std::function<void(const std::string&)>)>;
  using PathFunc = std::function<std::string(std::string_view)>;
  using CombineFunc = std::function<std::string(std::string_view, std::string_view)>;
  using CombineWithHashFolderFunc =
      std::function<std::string(std::string_view, std::string_view, int32_t, std::string&)>;
  using LogFunctionFunc = std::function<void(const std::string&, eLogType)>;
  using VersionCompareFunc = std::function<int(std::string_view, std::string_view)>;
  using GetCompressFlagFunc = std::function<std::string()>;
  using SetCompressFlagFunc = std::function<void(std::string_view)>;
  using NoticeFunc = std::function<void(NoticeInfo, const std::string&)>;
  // (finished, text: none unless the notice gave one)
  using NoticeFinishedFunc = std::function<std::pair<bool, std::optional<std::string>>()>;
  using EventsFunc = std::function<void(CustomEvents)>;
  using ConnectToFTPFailFunc = std::function<void(ConnectToFTPFailAction)>;
  // (fileFolder, fileName, decompress, onDecompressed, saveAs): copies fileName out of the
  // shipped data folder to fileFolder/saveAs.
  using CopyFromShippedFunc = std::function<vorta::Enumerator(
      const std::string&, const std::string&, bool, std::function<void()>, const std::string&)>;

  static SetFunc Set;                        // does nothing
  static GetFunc Get;                        // the path table
  static SetBoolFunc SetBool;                // UploadToFTP stores mUploadToFTP; others ignored
  static GetBoolFunc GetBool;                // the switch table
  static StartCoroutineFunc StartCoroutine;  // on the bundle monitor
  static StopCoroutineFunc StopCoroutine;
  // Compression over CompressManager with CompressFlag (files) or BytesCompressFlag (bytes).
  static FileTaskFunc DeCompressAsync;
  static ActionFunc CompressSwitch;
  static CompressThreadSafeFunc CompressThreadSafe;
  static CompressFileFunc Compress;
  static DeCompressFileFunc DeCompress;
  static DeCompressThreadSafeFunc DeCompressThreadSafe;
  static BytesWithBufferFunc DeCompressBytesThreadSafe;
  static BytesFunc CompressBytes;
  // Read through the unit's stream in pieces: none, after logging why, when the data does not
  // decompress or its output would pass artifact::bundles::DecompressedSizeLimit().
  static BytesFunc DeCompressBytes;
  // Decompresses with the kind a text names (ParseCompressKind), under the same bound as
  // DeCompressBytes; none when it names none.
  static BytesOfKindFunc DeCompressBytesF;
  static artifact::bundles::TextCodec TextEncoding;  // UTF-8
  static CipherFunc EncryptFunction;                 // Impl::DEScrypt
  static CipherFunc DecryptFunction;                 // Impl::DESdecrypt
  // The file digests of bundles/file_digests.h: CRC-32 across frames (Impl::GetFileCRCAsync),
  // CRC-32 of a whole file, CRC-lite (Impl::GetFileCRCLite), MD5 as 32 lower-case hexadecimal
  // digits, at once and across frames (a buffer of its own per task).
  static FileCRCAsyncFunc GetFileCRCAsync;
  static FileNumberFunc GetFileCRC;
  static FileNumberFunc GetFileCRCLite;
  static FileTextFunc GetFileMD5;
  static FileMD5AsyncFunc GetFileMD5Async;
  static PathFunc GetParentFolder;              // PathUtil::GetParentFolder
  static PathFunc GetFileName;                  // PathUtil::GetCurrentName
  static PathFunc GetFileNameWithoutExtension;  // last name without its last "."-extension
  static CombineFunc Combine;                   // Impl::CombineNoChecks
  static CombineWithHashFolderFunc CombineWithHashFolder;  // Impl::CombineWithHashFolder
  static LogFunctionFunc LogFunction;                      // to D by log type
  static VersionCompareFunc VersionCompare;                // VersionUtil::VersionCompare
  static GetCompressFlagFunc GetCompressFlag;              // the name of CompressFlag
  static SetCompressFlagFunc SetCompressFlag;              // a text naming no kind is ignored
  static NoticeFunc Notice;                                // records the notice
  static NoticeFinishedFunc NoticeFinished;  // finished at once (there is no notice UI)
  static EventsFunc Events;                  // does nothing
  static ConnectToFTPFailFunc OnDisplayConnectToFTPFail;  // does nothing
  // One engine web request of the shipped file (local and jar paths, no cache-buster, no
  // retry), written under a temporary name and renamed over the destination; a failure is
  // logged and leaves the destination as it was.
  static CopyFromShippedFunc CopyFromShipped;

  // The resource facade's values (see the top of this header).
  static artifact::bundles::FacadeValues ResourceFacade;

  // ---- Operations ----
  // Checks the slots once (ValidateAllEntry) and makes the compression units on this thread;
  // later calls do nothing. Main thread.
  static void Init();
  static bool IsMainThread();

  // The thread snapshot's values; the setters write the snapshot (start-up and tests only).
  static bool isEditor();
  static void SetIsEditor(bool on);
  static const std::string& persistentDataPath();
  static void SetPersistentDataPath(std::string path);
  static const std::string& dataPath();
  static void SetDataPath(std::string path);
  static const std::string& streamingAssetsPath();
  static void SetStreamingAssetsPath(std::string path);
  static int platform();
  static void SetPlatform(int number);
  // "Android", "PC" (the desktop players) or "Unknown".
  static std::string PlatformString();
  static std::string RuntimePlatformToPlatformString(int platform);
  static bool InBatchMode();
  static std::string BuildOutputRoot() { return {}; }

  // The facade's data version, read and written through ResourceFacade.
  static std::string RESOURCES_VERSION();
  static void SetRESOURCES_VERSION(std::string version);
  static std::string BUILD_SCENES();
  static void BeginBuild() { VersionMode = eVersionMode::Build; }
  static void EndBuild() { VersionMode = eVersionMode::Runtime; }
  static void BeginTempMode() { VersionMode = eVersionMode::Temp; }
  static void EndTempMode() { VersionMode = eVersionMode::Runtime; }
  // Asks the engine for a full collection of unreferenced memory.
  static void GC();

  static std::string GetAssetBundleFileFolder();
  // version + "/Resources" + platform word + "/" + the type's folder name (nothing for
  // Platform, so the path ends in "/"). A type outside the four raises vorta::ArgumentError
  // "type". forBuild has no effect.
  static std::string VersionPath(eContentType type, bool forBuild = false);
  static std::string VersionPath(eContentType type, std::string_view version,
                                 bool forBuild = false);
  static std::string VersionPath(eContentType type, const char* version, bool forBuild = false) {
    return VersionPath(type, std::string_view(version), forBuild);
  }
  // Combine(site root, VersionPath(type, version)). With no data version the path would be
  // rooted and replace the root, so it is appended to the root as text instead and an error
  // is logged: the request then fails at the server, never reads a local file.
  static std::string GetWebFolder(eContentType type);
  static std::string GetWebFolder(eContentType type, std::string_view dataVersion);
  static std::string GetOriginalWebFolder(eContentType type);
  // As VersionPath with another platform word; Platform is refused too ("type").
  static std::string VersionPathPlatform(eContentType type, std::string_view version,
                                         std::string_view platformText);
  static std::string VersionPathPlatform(eContentType type, std::string_view platformText);
  static std::string BuildPackageOutputPath(eContentType type, bool forBuild = true);
  static std::string BuildPackageOutputPath(eContentType type, std::string_view platformText);
  static std::string BuildPackageOutputPath(eContentType type, const char* platformText) {
    return BuildPackageOutputPath(type, std::string_view(platformText));
  }
  static std::string CombineHash(std::string_view path1, std::string_view path2) {
    return Combine(path1, path2);
  }
  static std::string CombineHashThreadSafe(std::string_view path1, std::string_view path2,
                                           std::string& /*sb*/) {
    return Combine(path1, path2);
  }
  // Creates root when missing and, for count > 0, its 16^count sub-folders named by their
  // index in at least two lower-case hexadecimal digits. A count above 8 raises
  // vorta::ArgumentError; a folder that cannot be made is logged.
  static void BuildHashFolder(const std::string& root) { BuildHashFolder(root, 0); }
  static void BuildHashFolder(const std::string& root, int32_t count);
  // True when neither EncryptText nor CompressText is on.
  static bool JsonIndented();

  // The version block (bundles/version_block.h) under the build's DES key and IV. Read gives
  // none for a block that is short or malformed; Write raises vorta::ArgumentError for a text
  // of 56 bytes or more. Any thread.
  static std::optional<std::string> ReadVersion(vorta::Stream& stream);
  static void WriteVersion(vorta::Stream& stream, std::string_view ver);

  // True, after logging "Entry:" + name + "(" + type name + ") is null." at error level,
  // when the slot is empty.
  template <class T>
  static bool Validate(std::string_view name, const T& slot) {
    return artifact::bundles::ReportEmptySlot(name, !static_cast<bool>(slot),
                                              artifact::bundles::SlotTypeName(typeid(T)));
  }
  // Validates the slots in their fixed order; always false.
  static bool ValidateAllEntry();

  // ---- Text and binary wrapping ----
  // The stored form of a text or of bytes: compressed with CompressBytes, then enciphered
  // with EncryptFunction, as the two switches say (EncryptText and CompressText in the short
  // forms); a text's result is Base64 unless both are off, when it is the text as it is.
  // Compressing without enciphering logs "Json is compressed but not encrypted" (texts) or
  // "Data is compressed but not encrypted" (bytes) at error level on every call and goes on.
  // A compression slot that gives nothing raises vorta::InvalidOperationError.
  static std::string TextToFile(std::string_view json);
  static std::string TextToFile(std::string_view json, bool encrypted, bool compressed);
  static std::vector<uint8_t> BinaryToFile(std::span<const uint8_t> binary);
  static std::vector<uint8_t> BinaryToFile(std::span<const uint8_t> binary, bool encrypted,
                                           bool compressed);
  // The reverse, logging the same texts. When compressed data does not decompress (it was
  // stored without compression, or its output would pass DecompressedSizeLimit), the result
  // is the data as deciphered; a decompression that succeeds decides, whatever its length.
  // Text that is not Base64 raises vorta::ArgumentError; data that does not decipher raises
  // artifact::crypto::CryptographicError. Nothing is written anywhere.
  static std::string FileToText(std::string_view data);
  static std::string FileToText(std::string_view data, bool encrypted, bool compressed);
  static std::vector<uint8_t> FileToBinary(std::span<const uint8_t> data);
  static std::vector<uint8_t> FileToBinary(std::span<const uint8_t> data, bool encrypted,
                                           bool compressed);

  // Texts go through TextEncoding; Base64 is standard, with padding. The compression forms
  // give none when their slot does.
  static std::optional<std::vector<uint8_t>> CompressTo(std::string_view uncompressed);
  static std::optional<std::string> CompressTo(std::span<const uint8_t> uncompressed);
  static std::optional<std::string> CompressString(std::string_view uncompressed);
  static std::optional<std::string> DeCompressTo(std::span<const uint8_t> compressed);
  static std::optional<std::vector<uint8_t>> DeCompressTo(std::string_view compressed);
  static std::optional<std::string> DeCompressString(std::string_view compressed);
  static std::string Encrypt(std::string_view plainData);
  static std::string EncryptTo(std::span<const uint8_t> plainData);
  static std::vector<uint8_t> EncryptTo(std::string_view plainData);
  static std::vector<uint8_t> Encrypt(std::span<const uint8_t> plainData);
  static std::string Decrypt(std::string_view encrypted);
  static std::vector<uint8_t> DecryptTo(std::string_view encrypted);
  static std::string DecryptTo(std::span<const uint8_t> encrypted);
  static std::vector<uint8_t> Decrypt(std::span<const uint8_t> encrypted);
  // Strict Base64 decoding; any other text raises vorta::ArgumentError.
  static std::vector<uint8_t> SafeFromBase64(std::string_view data);

  // ---- MD5 of text ----
  // MD5 of the UTF-8 bytes of the text (invalid bytes count as U+FFFD).
  static std::string GetMD5FromString(std::string_view data, MD5TextFormat format);
  // One chunk of a digest fed in pieces (bundles/text_md5.h): the first dataLen characters
  // (UTF-16 code units) of data. None until the chunk with `finished`, which gives the digest
  // and starts the next one. A digest in progress belongs to the owner tag of its first chunk:
  // a chunk with another tag is refused with a logged error and gives none, and the digest
  // in progress goes on. Main thread.
  static std::optional<std::string> GetMD5FromStringAsync(bool finished, std::string_view data,
                                                          int32_t dataLen, MD5TextFormat format,
                                                          const void* owner = nullptr);
  // Bytes of the chunked digest's buffer: 4096 at first, doubled as chunks need, never less.
  static size_t MD5BufferLength();

  // ---- Logging front: one finished text to LogFunction with its log type ----
  // One value: its text form ("(null)" for none). With parameters: format filled from them
  // (composite "{0}", doubled braces for literal ones); without, format as it is.
  template <class T>
  static void Log(const T& data) {
    Emit(eLogType::Log, TextOf(data));
  }
  template <class T>
  static void LogWarning(const T& data) {
    Emit(eLogType::Warning, TextOf(data));
  }
  template <class T>
  static void LogError(const T& data) {
    Emit(eLogType::Error, TextOf(data));
  }
  // Debug lines pass only while GetBool(LogDebugInfo) is on.
  template <class T>
  static void LogDebug(const T& data) {
    if (GetBool(eBoolVarFlag::LogDebugInfo)) Emit(eLogType::Debug, TextOf(data));
  }
  // One value goes out at type Log; a format with parameters at type Build.
  template <class T>
  static void LogBuild(const T& data) {
    Emit(eLogType::Log, TextOf(data));
  }

  template <class... A>
  requires(sizeof...(A) > 0) static void Log(std::string_view format, const A&... parameters) {
    Emit(eLogType::Log, vorta::text::Format(format, parameters...));
  }
  template <class... A>
  requires(sizeof...(A) > 0) static void LogWarning(std::string_view format,
                                                    const A&... parameters) {
    Emit(eLogType::Warning, vorta::text::Format(format, parameters...));
  }
  template <class... A>
  requires(sizeof...(A) > 0) static void LogError(std::string_view format, const A&... parameters) {
    Emit(eLogType::Error, vorta::text::Format(format, parameters...));
  }
  template <class... A>
  requires(sizeof...(A) > 0) static void LogDebug(std::string_view format, const A&... parameters) {
    if (GetBool(eBoolVarFlag::LogDebugInfo)) {
      Emit(eLogType::Debug, vorta::text::Format(format, parameters...));
    }
  }
  template <class... A>
  requires(sizeof...(A) > 0) static void LogBuild(std::string_view format, const A&... parameters) {
    Emit(eLogType::Build, vorta::text::Format(format, parameters...));
  }
  template <class... A>
  static void LogBuildError(std::string_view format, const A&... parameters) {
    if constexpr (sizeof...(A) == 0) {
      Emit(eLogType::BuildError, std::string(format));
    } else {
      Emit(eLogType::BuildError, vorta::text::Format(format, parameters...));
    }
  }

  // A frame task that ends at its first step, for callers that must return one.
  static vorta::Enumerator NoAction();

 private:
  static void Emit(eLogType type, std::string text);

  template <class T>
  static std::string TextOf(const T& data) {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
      return "(null)";
    } else if constexpr (std::is_pointer_v<T>) {
      if (data == nullptr) return "(null)";
      return std::string(data);
    } else if constexpr (requires {
                           data.has_value();
                           *data;
                         }) {
      if (!data.has_value()) return "(null)";
      return TextOf(*data);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      return std::string(std::string_view(data));
    } else {
      return vorta::text::ToText(vorta::text::FormatArg(data));
    }
  }
};

}  // namespace AssetSystem
