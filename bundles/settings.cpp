/*
 * Defines the hub's static slots, binds them to default functions and implements the methods that
 * work through them. RestoreHubDefaults binds them once while the program's statics are
 * initialised and can run again later to undo replacements. Paths, versions and switches are read
 * through Get and GetBool at the moment of use, so replacing one of those slots also changes the
 * methods built on it. Compression slots read the current kind from two shared flags, one for
 * files and one for byte buffers. Init comes after the binding: it reaches for the compression
 * manager and reports slots that are still empty.
 */
#include "bundles/settings.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "app/debug_log/d.h"
#include "app/threads/thread_application.h"
#include "app/utils/path_util.h"
#include "app/utils/version_util.h"
#include "bundles/asset_bundle_monitor.h"
#include "bundles/compress_kind.h"
#include "bundles/copy_from_shipped.h"
#include "bundles/decompress_limit.h"
#include "bundles/file_digests.h"
#include "bundles/impl.h"
#include "bundles/text_md5.h"
#include "bundles/version_block.h"
#include "engine/assets/resources.h"
#include "engine/core/main_thread.h"
#include "engine/core/platform.h"
#include "engine/io/files.h"
#include "engine/text/utf.h"
#include "engine/types/errors.h"

namespace AssetSystem {

// Every slot starts empty here; RestoreHubDefaults, run once below, binds them.
Settings::SetFunc Settings::Set;
Settings::GetFunc Settings::Get;
Settings::SetBoolFunc Settings::SetBool;
Settings::GetBoolFunc Settings::GetBool;
Settings::StartCoroutineFunc Settings::StartCoroutine;
Settings::StopCoroutineFunc Settings::StopCoroutine;
Settings::CopyFromShippedFunc Settings::CopyFromShipped;
Settings::FileTaskFunc Settings::DeCompressAsync;
Settings::ActionFunc Settings::CompressSwitch;
Settings::CompressThreadSafeFunc Settings::CompressThreadSafe;
Settings::CompressFileFunc Settings::Compress;
Settings::DeCompressFileFunc Settings::DeCompress;
Settings::DeCompressThreadSafeFunc Settings::DeCompressThreadSafe;
Settings::BytesWithBufferFunc Settings::DeCompressBytesThreadSafe;
Settings::BytesFunc Settings::CompressBytes;
Settings::BytesFunc Settings::DeCompressBytes;
Settings::BytesOfKindFunc Settings::DeCompressBytesF;
artifact::bundles::TextCodec Settings::TextEncoding;
Settings::CipherFunc Settings::EncryptFunction;
Settings::CipherFunc Settings::DecryptFunction;
Settings::FileCRCAsyncFunc Settings::GetFileCRCAsync;
Settings::FileNumberFunc Settings::GetFileCRC;
Settings::FileNumberFunc Settings::GetFileCRCLite;
Settings::FileTextFunc Settings::GetFileMD5;
Settings::FileMD5AsyncFunc Settings::GetFileMD5Async;
Settings::PathFunc Settings::GetParentFolder;
Settings::PathFunc Settings::GetFileName;
Settings::PathFunc Settings::GetFileNameWithoutExtension;
Settings::CombineFunc Settings::Combine;
Settings::CombineWithHashFolderFunc Settings::CombineWithHashFolder;
Settings::LogFunctionFunc Settings::LogFunction;
Settings::VersionCompareFunc Settings::VersionCompare;
Settings::GetCompressFlagFunc Settings::GetCompressFlag;
Settings::SetCompressFlagFunc Settings::SetCompressFlag;
Settings::NoticeFunc Settings::Notice;
Settings::NoticeFinishedFunc Settings::NoticeFinished;
NoticeDownloadHandler Settings::mNoticeHandler;
Settings::EventsFunc Settings::Events;
Settings::ConnectToFTPFailFunc Settings::OnDisplayConnectToFTPFail;
artifact::bundles::FacadeValues Settings::ResourceFacade;

}  // namespace AssetSystem

namespace artifact::bundles {
namespace {

using AssetSystem::Settings;
using Kestrune::Utilities::ThreadApplication;

// An unbound slot reads as an empty string, where calling it directly would throw
// std::bad_function_call. Callers therefore have to treat an empty result as a value that is not
// known yet.
std::string Read(const std::function<std::string()>& slot) { return slot ? slot() : std::string(); }

// Build and Temp take their version from strings held in the hub. Other modes ask the resource
// facade, so the result can be empty until its DataVersion is bound.
std::string DataVersionText() {
  switch (Settings::VersionMode.load()) {
    case eVersionMode::Build: return Settings::BUILD_DATA_VERSION;
    case eVersionMode::Temp: return Settings::TEMP_DATA_VERSION;
    default: return Settings::RESOURCES_VERSION();
  }
}

// The default for Get. Each value is worked out anew on every call, so a changed data folder,
// platform or version mode shows at once. Joins go through the Combine slot, which must be bound
// by the time Get is called, though not when Get itself is bound. A flag without a case, such as
// BuildRoot, gives an empty string.
std::string PathTable(eVarFlag flag) {
  switch (flag) {
    case eVarFlag::Version: return DataVersionText();
    case eVarFlag::AssetBundleFilesPath:
      return Settings::Combine(Settings::persistentDataPath(), "AssetBundles");
    case eVarFlag::UnpackTempPath:
      // The editor works in a relative folder, whereas other runs unpack below the persistent data
      // folder. The deferred variant that follows makes the same choice with a folder of its own,
      // so the two unpack jobs do not share files.
      if (Settings::isEditor()) return "AssetBundleUnpack/";
      return Settings::Combine(Settings::persistentDataPath(), "TempPackages");
    case eVarFlag::DefferedUnpackTempPath:
      if (Settings::isEditor()) return "AssetBundleUnpackDeffered/";
      return Settings::Combine(Settings::persistentDataPath(), "TempPackagesDeffered");
    case eVarFlag::WebSitePath: return Read(Settings::ResourceFacade.SiteRoot);
    case eVarFlag::OriginalWebSitePath: return Read(Settings::ResourceFacade.OriginalSiteRoot);
    case eVarFlag::AssetBundleFolderName: return "AssetBundle";
    case eVarFlag::BasePackageFolderName: return "BasePackage";
    case eVarFlag::PatchPackageFolderName: return "PatchPackage";
    case eVarFlag::StreamingAssetsPath:
      return Settings::streamingAssetsPath() + "/FirstLoad/" +
             std::string(Settings::PLATFORM_STRING);
    case eVarFlag::StreamingAssetsPlatformRoot:
      return Settings::streamingAssetsPath() + "/FirstLoad";
    case eVarFlag::StreamingAssetsBackupPath: return "Assets/StreamingAssetsBackup";
    case eVarFlag::BuildAssetBundleOutput: return "Output/" + Settings::PlatformString();
    case eVarFlag::BuildScenes: return Read(Settings::ResourceFacade.BuildScenes);
    case eVarFlag::ProjectName: return std::string(Settings::PROJECT_NAME);
    case eVarFlag::FTPPath:
      return "ftp://" + Settings::FTP_PATH() + "//" + std::string(eAreaName(eArea::TW)) + "/";
    case eVarFlag::FTPUsername: return Settings::FTP_ACCOUNT();
    case eVarFlag::FTPPassword: return Settings::FTP_PASSWORD();
    case eVarFlag::CacheServerIP: return Read(Settings::ResourceFacade.CacheServerAddress);
    case eVarFlag::CacheServerPort: return "8126";
    default: return {};
  }
}

// The default for GetBool. UploadToFTP is the one switch with stored state here; the others are
// fixed or derived, and a flag without a case is false.
bool SwitchTable(eBoolVarFlag flag) {
  switch (flag) {
    case eBoolVarFlag::EncryptText:
    case eBoolVarFlag::CompressText:
    case eBoolVarFlag::UnloadSerializationAssets:
    case eBoolVarFlag::DownloadFullPackage:
    case eBoolVarFlag::CheckDownloadFiles: return true;
    case eBoolVarFlag::UploadToFTP: return Settings::mUploadToFTP.load();
    case eBoolVarFlag::DeCompressMultiThread:
      // Derived from the file compression kind: with Dont there is nothing to decompress, so the
      // multi-threaded path is off.
      return Settings::CompressFlag.load() != eCompress::Dont;
    default: return false;
  }
}

// Cuts the folders off before looking for the dot, so a dot in a folder name does no harm:
// "v1.2/data" gives "data". Only the last extension goes, so "a/b.tar.gz" gives "b.tar", and a
// name whose only dot comes first, such as ".cfg", gives an empty string. Only forward slashes
// count as separators.
std::string FileNameWithoutExtension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

// Log text reaches D as an argument, so braces in it are never read as a pattern.
void LogFunc(const std::string& text, eLogType type) {
  // The build types share the channels of their runtime counterparts. A type without a case is
  // dropped silently.
  switch (type) {
    case eLogType::Warning: D::LogWarning("{0}", text); break;
    case eLogType::Error:
    case eLogType::BuildError: D::LogError("{0}", text); break;
    case eLogType::Log:
    case eLogType::Debug:
    case eLogType::Build: D::Log("{0}", text); break;
    default: break;
  }
}

// Looked up on each use, so binding the slots during static initialisation does not touch the
// manager.
CompressManager& Compression() { return CompressManager::Inst(); }

// The kind's unit reading through DecompressWithin under the hub's bound; the reason is logged
// when it gives none.
std::optional<std::vector<uint8_t>> DecompressBounded(std::string_view slot, eCompress kind,
                                                      std::span<const uint8_t> bytes) {
  // A kind without a unit ends here with its own log line, since DecompressWithin needs a unit to
  // read through.
  CompressBase* unit = Compression().UnitOf(kind);
  if (unit == nullptr) {
    Settings::LogError("Settings.{0}: no compression unit for {1}", slot, CompressKindName(kind));
    return std::nullopt;
  }
  std::string error;
  // The limit is read on every call, so a change through SetDecompressedSizeLimit applies from the
  // next decompression on. `error` is filled for the log line below; callers get only the empty
  // result.
  std::optional<std::vector<uint8_t>> out =
      DecompressWithin(*unit, bytes, DecompressedSizeLimit(), &error);
  if (!out) Settings::LogError("Settings.{0}: {1}", slot, error);
  return out;
}

// The block is built from its base64 key and IV on first use and then kept. C++ makes that first
// construction thread-safe, and sharing one block means ReadVersion and WriteVersion work with the
// same key.
const VersionBlock& BuildVersionBlock() {
  static const VersionBlock block =
      VersionBlock::FromBase64(Settings::PACKAGE_VERSION_DES_KEY, Settings::PACKAGE_VERSION_DES_IV);
  return block;
}

// version + "/Resources" + word + "/" + folder; `allowPlatform` false refuses Platform.
std::string VersionPathFor(eContentType type, std::string_view version, std::string_view word,
                           bool allowPlatform) {
  // Folder names come through Get, so a replaced Get can rename them. With the default table,
  // version "1.2", word "Android" and BasePackage give "1.2/ResourcesAndroid/BasePackage".
  std::string folder;
  switch (type) {
    case eContentType::AssetBundle: folder = Settings::Get(eVarFlag::AssetBundleFolderName); break;
    case eContentType::BasePackage: folder = Settings::Get(eVarFlag::BasePackageFolderName); break;
    case eContentType::PatchPackage:
      folder = Settings::Get(eVarFlag::PatchPackageFolderName);
      break;
    case eContentType::Platform:
      // An allowed Platform leaves the folder empty, so its path ends in a slash:
      // "1.2/ResourcesAndroid/". A refused one falls through and throws like an unknown type.
      if (allowPlatform) break;
      [[fallthrough]];
    default: throw vorta::ArgumentError("type", "type");
  }
  std::string path;
  // The 11 is the ten characters of "/Resources" plus the slash before the folder.
  path.reserve(version.size() + 11 + word.size() + folder.size());
  path.append(version).append("/Resources").append(word).append("/").append(folder);
  return path;
}

// Shared by both web folder getters; `operation` serves only to name the caller in log lines. A
// missing root or version is logged but does not stop the call, so the result may be incomplete.
// An unknown content type throws from VersionPath before anything is logged.
std::string WebFolder(std::string_view operation, eVarFlag rootFlag, eContentType type,
                      std::string_view version) {
  std::string path = Settings::VersionPath(type, version);
  std::string root = Settings::Get(rootFlag);
  if (root.empty()) Settings::LogError("Settings.{0}: no content-server root", operation);
  if (version.empty()) {
    // Without a version the path starts with a slash, as in "/ResourcesAndroid/AssetBundle". Plain
    // concatenation keeps the root in front of it without depending on how Combine treats a second
    // part that begins with a slash.
    Settings::LogError("Settings.{0}: no data version yet; {1} kept as the root", operation, root);
    return root + path;
  }
  return Settings::Combine(root, path);
}

}  // namespace

// Encoding copies the bytes as they are, while decoding passes them through SanitizeUtf8.
// Malformed text may therefore not survive a round trip byte for byte, so this codec is unsuited
// to binary data.
TextCodec TextCodec::Utf8() {
  TextCodec codec;
  codec.GetBytes = [](std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  };
  codec.GetString = [](std::span<const uint8_t> bytes) {
    return vorta::text::SanitizeUtf8(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  };
  return codec;
}

// Rebinds every slot defined above and resets the modes, versions and notice state, so any
// replacement installed earlier is lost. The facade is reset as well: whoever bound its functions
// has to bind them again afterwards.
void RestoreHubDefaults() {
  Settings::CopyFromShipped = DefaultCopyFromShipped();
  SetDecompressedSizeLimit(kMaxDecompressedBytes);
  HubTextMd5().Reset();
  // Two independent kinds: CompressFlag governs the file slots and BytesCompressFlag the in-memory
  // ones. SetCompressFlag below changes only the first.
  Settings::CompressFlag = eCompress::Dont;
  Settings::BytesCompressFlag = eCompress::GZip;
  Settings::PUB_KEY.clear();
  Settings::VersionMode = eVersionMode::Runtime;
  Settings::BUILD_DATA_VERSION.clear();
  Settings::TEMP_DATA_VERSION.clear();
  Settings::mUploadToFTP = true;
  Settings::mOnNotice = false;
  Settings::mInfo = NoticeInfo::OldServerFiles;
  Settings::mNoticeHandler = AssetSystem::NoticeDownloadHandler();
  Settings::ResourceFacade = FacadeValues();

  // Values passed to Set are discarded, because PathTable computes its answers and has no store.
  // Overriding a path means replacing Get.
  Settings::Set = [](eVarFlag, const std::string&) {};
  Settings::Get = PathTable;
  // Stores only the switch that SwitchTable reads back from a variable; setting any other flag has
  // no effect.
  Settings::SetBool = [](eBoolVarFlag flag, bool value) {
    if (flag == eBoolVarFlag::UploadToFTP) Settings::mUploadToFTP = value;
  };
  Settings::GetBool = SwitchTable;
  // Tasks run on the bundle monitor, so StopCoroutine has to go to that same monitor to stop them.
  Settings::StartCoroutine = [](vorta::Enumerator task) {
    return AssetBundleMonitor::Inst().StartTask(std::move(task));
  };
  Settings::StopCoroutine = [](const vorta::FrameTask& task) {
    // The IsExist test lets a late stop, for instance during shutdown, pass quietly without
    // calling Inst when there is no monitor.
    if (AssetBundleMonitor::IsExist()) AssetBundleMonitor::Inst().StopTask(task);
  };
  Settings::DeCompressAsync = [](const std::string& src, const std::string& dst) {
    // The kind is loaded when the slot is called, not when it is bound, so this and the file slots
    // below follow later changes of CompressFlag.
    return Compression().Decompress(src, dst, Settings::CompressFlag.load());
  };
  Settings::CompressSwitch = [] { Compression().CompressSwitch(Settings::CompressFlag.load()); };
  Settings::CompressThreadSafe = [](const std::string& src, const std::string& dst,
                                    std::span<uint8_t> buffer) {
    return Compression().CompressThreadSafe(src, dst, buffer, Settings::CompressFlag.load());
  };
  Settings::Compress = [](const std::string& src, const std::string& dst) {
    return Compression().Compress(src, dst, Settings::CompressFlag.load());
  };
  Settings::DeCompress = [](const std::string& src, const std::string& dst) {
    Compression().DecompressWithoutCoroutine(src, dst, Settings::CompressFlag.load());
  };
  Settings::DeCompressThreadSafe = [](const std::string& src, const std::string& dst,
                                      std::span<uint8_t> buffer) {
    Compression().DecompressThreadSafe(src, dst, buffer, Settings::CompressFlag.load());
  };
  Settings::DeCompressBytesThreadSafe = [](std::span<const uint8_t> input,
                                           std::span<uint8_t> buffer) {
    // Works on memory although its file namesake above does not, so it takes BytesCompressFlag.
    // The caller supplies and owns the buffer.
    return Compression().DecompressThreadSafe(input, buffer, Settings::BytesCompressFlag.load());
  };
  Settings::CompressBytes = [](std::span<const uint8_t> bytes) {
    // The bytes are read back with whatever BytesCompressFlag holds at that time. Changing the
    // flag between CompressBytes and DeCompressBytes sends the data to the wrong unit;
    // DeCompressBytesF avoids this by taking the kind from its caller.
    return Compression().Compress(bytes, Settings::BytesCompressFlag.load());
  };
  Settings::DeCompressBytes = [](std::span<const uint8_t> bytes) {
    return DecompressBounded("DeCompressBytes", Settings::BytesCompressFlag.load(), bytes);
  };
  Settings::DeCompressBytesF = [](std::span<const uint8_t> data,
                                  std::string_view kind) -> std::optional<std::vector<uint8_t>> {
    const std::optional<eCompress> parsed = ParseCompressKind(kind);
    // An unknown kind name gives the same empty result as a failed decompression, but without a
    // log line.
    if (!parsed) return std::nullopt;
    return DecompressBounded("DeCompressBytesF", *parsed, data);
  };
  Settings::TextEncoding = TextCodec::Utf8();
  Settings::EncryptFunction = AssetSystem::Impl::DEScrypt;
  Settings::DecryptFunction = AssetSystem::Impl::DESdecrypt;
  Settings::GetFileCRCAsync = AssetSystem::Impl::GetFileCRCAsync;
  Settings::GetFileCRC = FileCrc;
  Settings::GetFileCRCLite = AssetSystem::Impl::GetFileCRCLite;
  Settings::GetFileMD5 = FileMd5;
  Settings::GetFileMD5Async = [](const std::string& path,
                                 std::function<void(const std::string&)> callback) {
    // Hashing runs as a task, and the callback is moved into it because it has to outlive this
    // call.
    return FileMd5Task(path, std::move(callback));
  };
  Settings::GetParentFolder = Kestrune::Utilities::PathUtil::GetParentFolder;
  Settings::GetFileName = Kestrune::Utilities::PathUtil::GetCurrentName;
  Settings::GetFileNameWithoutExtension = FileNameWithoutExtension;
  Settings::Combine = AssetSystem::Impl::CombineNoChecks;
  Settings::CombineWithHashFolder = AssetSystem::Impl::CombineWithHashFolder;
  // On the very first run LogFunction is empty up to this point, and Emit drops any text logged
  // before it.
  Settings::LogFunction = LogFunc;
  Settings::VersionCompare = Kestrune::Utilities::VersionUtil::VersionCompare;
  Settings::GetCompressFlag = [] { return CompressKindName(Settings::CompressFlag.load()); };
  Settings::SetCompressFlag = [](std::string_view kind) {
    // A name that does not parse leaves the current kind in force, so a misspelt setting does not
    // switch compression off.
    if (const std::optional<eCompress> parsed = ParseCompressKind(kind)) {
      Settings::CompressFlag = *parsed;
    }
  };
  // Records which notice was raised and ignores its text. The flag stays up until NoticeFinished
  // is called.
  Settings::Notice = [](NoticeInfo info, const std::string&) {
    Settings::mInfo = info;
    Settings::mOnNotice = true;
  };
  // Nothing shows notices, so one is over as soon as it is asked about.
  Settings::NoticeFinished = [] {
    // Asking has a side effect: it lowers the flag that Notice raised. The pair means finished,
    // with no text to go with it.
    Settings::mOnNotice = false;
    return std::pair<bool, std::optional<std::string>>(true, std::nullopt);
  };
  Settings::Events = [](CustomEvents) {};
  // The action handed in is dropped without being called. Code that waits for it needs its own
  // handler installed here.
  Settings::OnDisplayConnectToFTPFail = [](Settings::ConnectToFTPFailAction) {};
}

namespace {
// The program starts with the defaults bound; the slots above are defined earlier in this
// file, so they exist by now.
const bool kDefaultsBound = (RestoreHubDefaults(), true);
}  // namespace

// Gives a readable type name for log lines. When demangling fails, the raw name from type_info is
// used, so there is text either way.
std::string SlotTypeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns memory from malloc, which the caller must release with free; hence the
  // deleter.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type.name();
  // The library's spelling of std::string is long; print the short form.
  const std::string_view kLong =
      "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
  // The search resumes where the last replacement began. It ends because the short form does not
  // contain the long one.
  for (size_t at = name.find(kLong); at != std::string::npos; at = name.find(kLong, at)) {
    name.replace(at, kLong.size(), "std::string");
  }
  return name;
}

// Writes to D directly and not through LogFunction, since LogFunction may itself be the empty slot
// being reported. The flag is handed back unchanged, so a caller can test and report in one
// expression.
bool ReportEmptySlot(std::string_view name, bool empty, std::string_view type_name) {
  if (empty) {
    D::LogError("{0}", "Entry:" + std::string(name) + "(" + std::string(type_name) + ") is null.");
  }
  return empty;
}

}  // namespace artifact::bundles

namespace AssetSystem {

using Kestrune::Utilities::ThreadApplication;

std::string Settings::FTP_PATH() { return ProjectSetting::Project_FTP_Address(); }
std::string Settings::FTP_ACCOUNT() { return std::string(ProjectSetting::Project_FTP_Account); }
std::string Settings::FTP_PASSWORD() { return std::string(ProjectSetting::Project_FTP_Password); }

// Only the first call does anything. The flag is set before the work, so a nested call returns at
// once and a first call that throws is not repeated. It is a plain bool without a lock, so two
// threads must not make the first call together. Replacements installed before Init are kept,
// because nothing is rebound here.
void Settings::Init() {
  static bool done = false;
  if (done) return;
  done = true;
  (void)artifact::bundles::kDefaultsBound;
  CompressManager::Inst();
  ValidateAllEntry();
}

bool Settings::IsMainThread() { return vorta::IsMainThread(); }

// This group keeps no copies: reads and writes go straight to ThreadApplication, so code that uses
// either class sees the same values.
bool Settings::isEditor() { return ThreadApplication::isEditor(); }
void Settings::SetIsEditor(bool on) { ThreadApplication::SetIsEditor(on); }
const std::string& Settings::persistentDataPath() {
  return ThreadApplication::persistentDataPath();
}
void Settings::SetPersistentDataPath(std::string path) {
  ThreadApplication::SetPersistentDataPath(std::move(path));
}
const std::string& Settings::dataPath() { return ThreadApplication::dataPath(); }
void Settings::SetDataPath(std::string path) { ThreadApplication::SetDataPath(std::move(path)); }
const std::string& Settings::streamingAssetsPath() {
  return ThreadApplication::streamingAssetsPath();
}
void Settings::SetStreamingAssetsPath(std::string path) {
  ThreadApplication::SetStreamingAssetsPath(std::move(path));
}
int Settings::platform() { return ThreadApplication::platform(); }
void Settings::SetPlatform(int number) { ThreadApplication::SetPlatform(number); }

std::string Settings::PlatformString() { return RuntimePlatformToPlatformString(platform()); }

// A number without a case gives "Unknown", which does not stop path building: it ends up in names
// such as "1.2/ResourcesUnknown/AssetBundle".
std::string Settings::RuntimePlatformToPlatformString(int platform) {
  switch (static_cast<vorta::PlatformId>(platform)) {
    case vorta::PlatformId::Android: return "Android";
    case vorta::PlatformId::Desktop: return "PC";
    default: return "Unknown";
  }
}

bool Settings::InBatchMode() { return vorta::Platform::IsBatchMode(); }

// Empty while the facade's DataVersion is unbound. Paths built from it then begin with a slash,
// which WebFolder checks for.
std::string Settings::RESOURCES_VERSION() {
  return artifact::bundles::Read(ResourceFacade.DataVersion);
}

void Settings::SetRESOURCES_VERSION(std::string version) {
  // Calling an empty std::function would throw, so an early write is logged and lost. It is not
  // kept for later: the caller must set the version again once the facade is bound.
  if (!ResourceFacade.SetDataVersion) {
    LogError("Settings.RESOURCES_VERSION: the resource facade is not bound; {0} dropped", version);
    return;
  }
  ResourceFacade.SetDataVersion(std::move(version));
}

std::string Settings::BUILD_SCENES() { return Get(eVarFlag::BuildScenes); }

void Settings::GC() { vorta::AssetMemory::RequestGarbageCollect(); }

std::string Settings::GetAssetBundleFileFolder() { return Get(eVarFlag::AssetBundleFilesPath); }

// Uses the version that Get reports now, so the path changes with VersionMode and may lack a
// version early in a run.
std::string Settings::VersionPath(eContentType type, bool forBuild) {
  return VersionPath(type, Get(eVarFlag::Version), forBuild);
}

// Accepts Platform, unlike VersionPathPlatform and BuildPackageOutputPath, which throw
// ArgumentError for it.
std::string Settings::VersionPath(eContentType type, std::string_view version, bool) {
  return artifact::bundles::VersionPathFor(type, version, PlatformString(), true);
}

std::string Settings::GetWebFolder(eContentType type) {
  return GetWebFolder(type, Get(eVarFlag::Version));
}

std::string Settings::GetWebFolder(eContentType type, std::string_view dataVersion) {
  return artifact::bundles::WebFolder("GetWebFolder", eVarFlag::WebSitePath, type, dataVersion);
}

// Differs from GetWebFolder only in the root flag, so the two results match whenever both roots
// are equal.
std::string Settings::GetOriginalWebFolder(eContentType type) {
  return artifact::bundles::WebFolder("GetOriginalWebFolder", eVarFlag::OriginalWebSitePath, type,
                                      Get(eVarFlag::Version));
}

std::string Settings::VersionPathPlatform(eContentType type, std::string_view version,
                                          std::string_view platformText) {
  return artifact::bundles::VersionPathFor(type, version, platformText, false);
}

std::string Settings::VersionPathPlatform(eContentType type, std::string_view platformText) {
  return VersionPathPlatform(type, Get(eVarFlag::Version), platformText);
}

// The default Get has no value for BuildRoot and the default Set stores none, so a caller that
// needs a real output root must replace Get first.
std::string Settings::BuildPackageOutputPath(eContentType type, bool) {
  const std::string path =
      artifact::bundles::VersionPathFor(type, Get(eVarFlag::Version), PlatformString(), false);
  return Combine(Get(eVarFlag::BuildRoot), path);
}

std::string Settings::BuildPackageOutputPath(eContentType type, std::string_view platformText) {
  const std::string path = VersionPathPlatform(type, platformText);
  return Combine(Get(eVarFlag::BuildRoot), path);
}

// Creates the root and one subfolder for each value of `count` hex digits: a count of 2 makes 16 *
// 16 = 256 folders, "00" to "ff". A count of zero or less makes only the root, and one above 8
// throws before anything is created.
void Settings::BuildHashFolder(const std::string& root, int32_t count) {
  if (count > 8) throw vorta::ArgumentError("at most 8 hash characters", "count");
  auto make = [](const std::string& folder) {
    std::string error;
    // Existing folders are skipped, so the call can be repeated. A folder that cannot be created
    // is logged and the loop goes on, which means the caller gets no sign of a partial result.
    if (!vorta::io::DirectoryExists(folder) && !vorta::io::CreateDirectories(folder, &error)) {
      LogError("Settings.BuildHashFolder: cannot create {0}: {1}", folder, error);
    }
  };
  make(root);
  if (count <= 0) return;
  // 64 bits are needed: a count of 8 gives 4,294,967,296 folders, beyond the range of int32_t. The
  // loop index below is 64-bit for the same reason.
  int64_t folders = 1;
  for (int32_t i = 0; i < count; ++i) folders *= 16;
  for (int64_t i = 0; i < folders; ++i) make(Combine(root, vorta::text::Format("{0:x2}", i)));
}

// Indenting helps only while the text stays readable, so either switch turns it off. The default
// table has both on and therefore gives false.
bool Settings::JsonIndented() {
  return !GetBool(eBoolVarFlag::EncryptText) && !GetBool(eBoolVarFlag::CompressText);
}

std::optional<std::string> Settings::ReadVersion(vorta::Stream& stream) {
  return artifact::bundles::BuildVersionBlock().Read(stream);
}

void Settings::WriteVersion(vorta::Stream& stream, std::string_view ver) {
  artifact::bundles::BuildVersionBlock().Write(stream, ver);
}

// Reports through the log alone: the result is false whether or not a slot was empty, so it must
// not be used as a check. Slots are listed by hand, and a new one is covered only once it has a
// line here.
bool Settings::ValidateAllEntry() {
  Validate("Set", Set);
  Validate("Get", Get);
  Validate("GetBool", GetBool);
  Validate("SetBool", SetBool);
  Validate("StartCoroutine", StartCoroutine);
  Validate("StopCoroutine", StopCoroutine);
  Validate("DeCompressAsync", DeCompressAsync);
  Validate("CompressSwitch", CompressSwitch);
  Validate("CompressThreadSafe", CompressThreadSafe);
  Validate("Compress", Compress);
  Validate("DeCompress", DeCompress);
  Validate("DeCompressThreadSafe", DeCompressThreadSafe);
  Validate("DeCompressBytesThreadSafe", DeCompressBytesThreadSafe);
  Validate("CompressBytes", CompressBytes);
  Validate("DeCompressBytes", DeCompressBytes);
  Validate("DeCompressBytesF", DeCompressBytesF);
  Validate("TextEncoding", TextEncoding);
  Validate("EncryptFunction", EncryptFunction);
  Validate("DecryptFunction", DecryptFunction);
  Validate("GetFileCRC", GetFileCRC);
  Validate("GetFileCRCLite", GetFileCRCLite);
  Validate("GetFileMD5", GetFileMD5);
  Validate("GetFileMD5Async", GetFileMD5Async);
  Validate("GetParentFolder", GetParentFolder);
  Validate("GetFileName", GetFileName);
  Validate("GetFileNameWithoutExtension", GetFileNameWithoutExtension);
  Validate("Combine", Combine);
  Validate("CombineWithHashFolder", CombineWithHashFolder);
  Validate("LogFunction", LogFunction);
  Validate("VersionCompare", VersionCompare);
  Validate("GetCompressFlag", GetCompressFlag);
  Validate("SetCompressFlag", SetCompressFlag);
  Validate("OnDisplayConnectToFTPFail", OnDisplayConnectToFTPFail);
  return false;
}

// The enumerator borrows CompressManager's NoAction and does not own it, so that object must
// outlive every use of the result.
vorta::Enumerator Settings::NoAction() {
  return vorta::Enumerator::Borrow(CompressManager::NoAction);
}

// Logging before LogFunction is bound, or after it has been cleared, drops the text without
// throwing.
void Settings::Emit(eLogType type, std::string text) {
  if (LogFunction) LogFunction(text, type);
}

}  // namespace AssetSystem
