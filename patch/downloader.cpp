/*
 * Holds the shared state of a bundle update and runs its small steps: fetching the list digest and
 * the configuration, measuring how much has changed, waiting for the player, and saving the local
 * list. Each fetch task empties a shared holder, yields the download, and reads the holder once it
 * resumes, so two tasks using one holder must not overlap. Download outcomes pass through Message,
 * which updates the error flags before it tells the callback. CheckDownloadSize turns
 * CompareDifference's entries into byte totals for the size sink, the same sink NoticeDownload
 * polls for the go-ahead.
 */
#include "patch/downloader.h"

#include <cctype>
#include <limits>
#include <map>
#include <utility>

#include "app/config/kr_config.h"
#include "app/debug_log/d.h"
#include "bundles/gimpl.h"
#include "patch/download_size_sink.h"

namespace AssetBundleSystem {

using artifact::patch::DownloadSizeSink;
using AssetSystem::DownloadUtil;
using AssetSystem::GImpl;
using AssetSystem::RuntimePackageTools;
using AssetSystem::Settings;

namespace {

// The lengths come from the server's list: a negative one counts nothing, and the sum stops at
// the top of the range instead of overflowing.
int64_t SumOfLengths(const std::vector<Downloader::Entry>& entries) {
  constexpr int64_t kTop = std::numeric_limits<int64_t>::max();
  int64_t sum = 0;
  for (const Downloader::Entry& entry : entries) {
    const int64_t length = entry->FileLength();
    if (length <= 0) continue;
    // Compares against the room left, because adding first could already overflow. With sum at
    // kTop - 5 and a length of 10, 10 > 5 gives kTop; from then on the room is 0, so later
    // positive lengths keep it there.
    sum = length > kTop - sum ? kTop : sum + length;
  }
  return sum;
}

// The sink, or null after logging that `what` is dropped.
DownloadSizeSink* SinkFor(std::string_view what) {
  DownloadSizeSink* sink = DownloadSizeSink::Current();
  if (!sink) Settings::LogWarning("Downloader: no download-size sink; {0} dropped", what);
  return sink;
}

}  // namespace

// The callbacks start as functions that do nothing and the setters ignore an empty one, so
// Progress, UnpackProgress and Message can call them without a check; calling an empty
// std::function would throw. The holders are made once and shared with the download tasks, which
// is why each fetch resets its holder first.
Downloader::Downloader()
    : mOnProgress([](const std::string&, const std::string&, float) {}),
      mOnUnpackProgress([](const std::string&, const std::string&, float) {}),
      mOnMessage([](eDownloadMessage) {}),
      mDownloadText(std::make_shared<AssetSystem::Output<std::string>>()),
      mDownloadData(std::make_shared<AssetSystem::Output<std::vector<uint8_t>>>()),
      mUsedListSave(std::make_shared<std::vector<Entry>>()) {}

Downloader::~Downloader() = default;

void Downloader::SetOnProgress(ProgressFunc callback) {
  if (callback) mOnProgress = std::move(callback);
}

void Downloader::SetOnUnpackProgress(ProgressFunc callback) {
  if (callback) mOnUnpackProgress = std::move(callback);
}

void Downloader::SetOnMessage(MessageFunc callback) {
  if (callback) mOnMessage = std::move(callback);
}

int32_t Downloader::UnpackCoroutineCount() const {
  return mUnpackTool ? mUnpackTool->UnpackCoroutineCount() : 0;
}

int32_t Downloader::WaitingUnpackCoroutineCount() const {
  return mUnpackTool ? mUnpackTool->WaitingUnpackCoroutineCount() : 0;
}

int32_t Downloader::VerifyFilesCount() const {
  return mUnpackTool ? mUnpackTool->VerifyFilesCount() : 0;
}

int32_t Downloader::MaxVerifyFilesCount() const {
  return mUnpackTool ? mUnpackTool->MaxVerifyFilesCount() : 0;
}

bool Downloader::StartUnpack() const { return mUnpackTool ? mUnpackTool->StartUnpack() : false; }

void Downloader::SetStartUnpack(bool value) {
  if (mUnpackTool) mUnpackTool->SetStartUnpack(value);
}

void Downloader::Progress(const std::string& name, float value) {
  mOnProgress(mDownloadTitle, name, value);
}

void Downloader::UnpackProgress(const std::string& name, float value) {
  mOnUnpackProgress(mUnpackTitle, name, value);
}

void Downloader::Message(eDownloadMessage msg) {
  // Both flags are set before the callback runs, so a callback that asks CurrentError() or Error()
  // sees this message counted. NetworkError followed by DownloadCompleted leaves mCurrentError
  // false and mError true.
  mCurrentError = msg != eDownloadMessage::DownloadCompleted;
  mError = mError || mCurrentError;
  mOnMessage(msg);
}

void Downloader::CloseUnpackTool() {
  if (!mUnpackTool) return;
  // Closed before the reference is dropped: reset() alone would leave the tool open if a task
  // still shares it.
  mUnpackTool->Close(true);
  mUnpackTool.reset();
}

void Downloader::SetNormalUnpackSpeed() {
  if (mUnpackTool) mUnpackTool->SetNormalUnpackSpeed();
}

std::string Downloader::AssetBundleListPath() {
  return Settings::Combine(Settings::Get(eVarFlag::AssetBundleFilesPath), Settings::MANIFEST_JSON);
}

// Changes the caller's list before writing it: the bundles are rebuilt and the downloading flag is
// set first so that the file contains both. The flag keeps its new value even when the write
// fails.
bool Downloader::SaveAssetBundleList(AssetBundleList& list, bool downloading, std::string* error) {
  list.BuildBunldes();
  list.SetOnDownloading(downloading);
  return GImpl::ToJsonFormatTxtFile(AssetBundleListPath(), list, error);
}

void Downloader::SaveAssetBundleListCheckAuto(AssetBundleList& list) {
  if (AutoSaveFile) (void)SaveAssetBundleList(list, true);
}

void Downloader::FailListSave(const std::string& reason) {
  Settings::LogError("Update failed: the bundle list {0} was not saved: {1}", AssetBundleListPath(),
                     reason);
  // The message goes out before State changes, so an OnMessage callback still reads the previous
  // State here.
  Message(eDownloadMessage::DownloadFileError);
  State = DownloaderState::DownloadError;
}

// Indexes the old entries by name, then walks the new list once. An old "a" of length 10 and MD5
// "x" against a new "a" of length 10 and MD5 "y" is reported, as is a name the old list lacks; a
// name found only in the old list is not. When the old list repeats a name, its last entry is the
// one compared.
void Downloader::CompareDifference(const AssetSystem::IFileContentList& oldList,
                                   const AssetSystem::IFileContentList& newList,
                                   std::vector<Entry>& results, uint16_t catalog) {
  std::map<std::string, Entry, std::less<>> old;
  for (Entry& entry : oldList.ContentList()) old[entry->Name()] = std::move(entry);
  for (const Entry& entry : newList.ContentList()) {
    if (!entry->OverlapCatalogs(catalog)) continue;
    const auto found = old.find(entry->Name());
    if (found != old.end() && found->second->FileLength() == entry->FileLength() &&
        found->second->MD5() == entry->MD5()) {
      continue;
    }
    entry->OnUpdate();
    results.push_back(entry);
  }
}

std::string Downloader::GetMainVersion(const std::string& ver) {
  int32_t dots = 0;
  size_t second = std::string::npos;
  for (size_t i = 0; i < ver.size(); ++i) {
    if (ver[i] != '.') continue;
    if (++dots == 2) second = i;
  }
  if (dots < 2) return ver;
  const size_t start = second + 1;
  size_t end = start;
  while (end < ver.size()) {
    const char c = ver[end];
    // The cast matters because std::isdigit is undefined for negative values, which a plain char
    // can hold for non-ASCII bytes.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      ++end;
    } else if (c == '.' && dots >= 3) {
      --dots;
      ++end;
    } else {
      break;
    }
  }
  return ver.substr(0, start) + "0" + ver.substr(end);
}

vorta::Enumerator Downloader::DownloadFileCacheInfo() {
  // A failed download leaves the holder's Data alone, so without this reset the text of an earlier
  // fetch would be parsed as the new digest.
  mDownloadText->Reset();
  const std::string url = Settings::Combine(
      Settings::GetOriginalWebFolder(eContentType::AssetBundle), Settings::MANIFEST_JSON_CACHE);
  vorta::Enumerator fetch = DownloadUtil::DownloadAsString(
      url, mDownloadText, [this](eDownloadMessage msg) { Message(msg); }, {}, true, true, true);
  co_yield std::move(fetch);
  // A failed fetch and an empty body both become an empty text here, so one test covers them.
  const std::string text = mDownloadText->Data.value_or(std::string());
  if (text.empty()) {
    mFileCacheInfo.reset();
    co_return;
  }
  mFileCacheInfo = GImpl::FromJson<::AssetBundleSystem::FileCacheInfo>(text);
}

vorta::Enumerator Downloader::DownloadConfigTxt() {
  // DownloadFileCacheInfo uses the same holder; without the reset a failed fetch could hand its
  // digest text to the configuration.
  mDownloadText->Reset();
  const std::string url = Settings::Combine(Settings::GetOriginalWebFolder(eContentType::Platform),
                                            Settings::CONFIG_TXT);
  D::Log("DownloadConfigTxt url {0}", url);
  vorta::Enumerator fetch = DownloadUtil::DownloadAsString(
      url, mDownloadText, [this](eDownloadMessage msg) { Message(msg); }, {}, true, true, true);
  co_yield std::move(fetch);
  const std::string text = mDownloadText->Data.value_or(std::string());
  if (!text.empty()) KRConfig::Instance().Deserilize(text);
}

vorta::Enumerator Downloader::CheckDownloadSize(uint16_t smallCatalog, uint16_t bigCatalog) {
  const std::string localFolder = Settings::Get(eVarFlag::AssetBundleFilesPath);
  mDownloadData->Reset();
  const std::string url =
      Settings::Combine(Settings::GetWebFolder(eContentType::AssetBundle), Settings::MANIFEST_JSON);
  // Shared between the callback and this task, so that after the download the task can tell a
  // failure already reported from a body that arrived but did not parse.
  auto outcome = std::make_shared<std::optional<eDownloadMessage>>();
  vorta::Enumerator fetch = DownloadUtil::DownloadAsBytes(
      url, mDownloadData,
      [this, outcome](eDownloadMessage msg) {
        *outcome = msg;
        Message(msg);
      },
      {}, true, true, true);
  co_yield std::move(fetch);

  std::optional<AssetBundleList> newList;
  if (mDownloadData->Data && !mDownloadData->Data->empty()) {
    const std::vector<uint8_t>& bytes = *mDownloadData->Data;
    // The view reads the downloaded bytes in place, without a copy, so the holder must keep its
    // Data until the parse returns.
    newList = GImpl::FromJson<AssetBundleList>(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  if (!newList) {
    Settings::LogError("Download bundle manifest {0} failed.", url);
    // A failed download has reported its own outcome; a list that arrived but is no list has not.
    if (*outcome == eDownloadMessage::DownloadCompleted) Message(eDownloadMessage::ManifestError);
    co_return;
  }
  std::optional<AssetBundleList> oldList = GImpl::FromJsonFormatTxtFile<AssetBundleList>(
      Settings::Combine(localFolder, Settings::MANIFEST_JSON));
  // Without a readable local list the comparison runs against an empty one, so each server entry
  // in the catalog mask counts as changed and the totals are those of a full download.
  if (!oldList) {
    oldList.emplace();
    oldList->InitList(false);
  }
  std::vector<Entry> small;
  CompareDifference(*oldList, *newList, small, smallCatalog);
  if (DownloadSizeSink* sink = SinkFor("the small download size")) {
    sink->SetSmallDownSize(SumOfLengths(small));
  }
  // Compared separately from the small list, so an entry whose catalogs overlap both masks counts
  // in both totals. A total of 0 is sent too.
  std::vector<Entry> big;
  CompareDifference(*oldList, *newList, big, bigCatalog);
  if (DownloadSizeSink* sink = SinkFor("the big download size")) {
    sink->SetBigDownSize(SumOfLengths(big));
  }
}

vorta::Enumerator Downloader::NoticeDownload(int64_t bytes, std::function<void(bool)>) {
  // A total of 0 or less leaves the sink's size as it was, but the wait below still takes place.
  if (bytes > 0) {
    if (DownloadSizeSink* sink = SinkFor("the download size")) sink->SetDownSize(bytes);
  }
  for (;;) {
    // Looked up again on each pass, since the sink may change between frames. With no sink there
    // is nobody to confirm, so the task ends instead of waiting forever.
    DownloadSizeSink* sink = DownloadSizeSink::Current();
    if (!sink || sink->StartConfirmed()) co_return;
    co_yield nullptr;
  }
}

vorta::Enumerator Downloader::Notice(NoticeInfo info, std::string param,
                                     NoticeFinishedFunc onFinished) {
  if (!Settings::Notice || !Settings::NoticeFinished) {
    Settings::LogError("Downloader.Notice: the hub has no notice slots");
    co_return;
  }
  Settings::Notice(info, param);
  for (;;) {
    // Tested again after each yield because the slot can be cleared between frames, and calling an
    // empty one would throw. Ending here skips onFinished, so a caller can't count on it being
    // called.
    if (!Settings::NoticeFinished) {
      Settings::LogError("Downloader.Notice: the hub has no notice slots");
      co_return;
    }
    const std::pair<bool, std::optional<std::string>> state = Settings::NoticeFinished();
    if (state.first) {
      if (onFinished) onFinished(state.second);
      co_return;
    }
    co_yield nullptr;
  }
}

bool Downloader::CheckTempPatchedList() {
  // The second argument is filled in by the call and is what ExistTempPatchedList() returns
  // afterwards, so that getter reflects the latest check.
  return RuntimePackageTools::RenamePatchedAssets(Settings::Get(eVarFlag::AssetBundleFilesPath),
                                                  mExistTempPatchedList);
}

}  // namespace AssetBundleSystem
