/*
 * Runs the start-up sequence: a version check, then the configuration download, then the
 * initialized flag. The steps are coroutines that yield one another, so each waits for the one
 * before. When the check finds a game version error, the component returned by instance() starts a
 * task that fetches the store link and fills the version dialog, whose button opens that link.
 */
#include "resources/kr_resource.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/config/const_string.h"
#include "app/config/kr_config.h"
#include "app/config/project_setting.h"
#include "app/debug_log/d.h"
#include "app/schedulers/coroutine_mgr.h"
#include "bundles/asset_bundle_loader.h"
#include "engine/core/platform.h"
#include "engine/core/scene_object.h"
#include "engine/log/engine_log.h"
#include "engine/net/web_request.h"
#include "engine/ui/ui_widgets.h"
#include "resources/click_hub.h"
#include "resources/rms.h"
#include "resources/rms_global.h"
#include "resources/version_map.h"

namespace {

// Seconds the version dialog waits for the store link list.
constexpr double kStoreLinkTimeout = 30;

bool UsesChineseTexts() {
  switch (vorta::Platform::Language()) {
    case vorta::SystemLanguage::Chinese:
    case vorta::SystemLanguage::ChineseSimplified:
    case vorta::SystemLanguage::ChineseTraditional: return true;
    default: return false;
  }
}

// Widget references are empty on a component that instance() created itself, so dead ones are
// skipped here and in SetActive.
void SetText(const vorta::Ref<vorta::UiText>& widget, const std::string& text) {
  if (vorta::UiText* live = widget.GetOrNull()) live->text = text;
}

void SetActive(const vorta::Ref<vorta::SceneObject>& object, bool active) {
  if (vorta::SceneObject* live = object.GetOrNull()) live->SetActiveSelf(active);
}

}  // namespace

// Tasks started on the component, such as the version dialog, use its fields and must not run on
// after it is gone.
KRResource::~KRResource() { StopAllTasks(); }

KRResource& KRResource::instance() {
  if (KRResource* live = instance_.GetOrNull()) return *live;
  // An existing component is preferred to a new one because a scene may have supplied it with the
  // dialog's widgets.
  KRResource* found = vorta::SceneObject::FindFirstOfType<KRResource>(true);
  if (found == nullptr) {
    found =
        vorta::SceneObject::Create(std::string(StaticTypeName()))->CreateComponent<KRResource>();
  }
  instance_ = vorta::Ref<KRResource>(found);
  return *found;
}

void KRResource::Initialize() {
  // A restart asks again: the earlier round's task must not set the flag for this one.
  initialized = false;
  if (startup_task_.IsRunning()) startup_task_.Stop();
  startup_task_ = CoroutineMgr::StartCoroutineEx(InitializeTask());
}

vorta::Enumerator KRResource::InitializeTask() {
  // Nested, so that stopping the start-up task stops the check and the download with it.
  vorta::Enumerator check = CheckVersionTask({});
  co_yield std::move(check);
  vorta::Enumerator config = DownloadConfigTxt();
  co_yield std::move(config);
  // Reached when both nested tasks have ended. A task stopped earlier never gets here, so the flag
  // stays false.
  initialized = true;
}

void KRResource::CheckVersion(std::function<void()> luaCallback) {
  // No handle is kept, so a later Initialize does not stop this check.
  CoroutineMgr::StartCoroutineEx(CheckVersionTask(std::move(luaCallback)));
}

vorta::Enumerator KRResource::CheckVersionTask(std::function<void()> luaCallback) {
  vorta::Enumerator check = RMSGlobal::LoadResourcePath(true);
  co_yield std::move(check);
  // The order matters: after a game version error the resource version error is not tested, so its
  // event is not raised.
  if (IsGameVersionError()) co_return;
  if (IsResourceVersionError()) co_return;
  if (luaCallback) luaCallback();
}

bool KRResource::IsGameVersionError() {
  if (!RMS::ExistError(EVersionState::GameVersionError)) return false;
  D::LogError("IsGameVersionError");
  KRResource& self = instance();
  if (!self.uiKRResource.GetOrNull()) {
    vorta::EngineLog::Error("IsGameVersionError: no version dialog");
    // Still true without a dialog, so that CheckVersionTask ends before luaCallback.
    return true;
  }
  // Returns while the dialog task is still fetching; the answer does not wait for the dialog to be
  // shown.
  self.StartTask(self.CheckVersionCoroutine_Sub_OpenDownloadStore());
  return true;
}

vorta::Enumerator KRResource::CheckVersionCoroutine_Sub_OpenDownloadStore() {
  std::optional<std::string> link;
  const std::string listUrl =
      RMSGlobal::HTTP_PATH() + std::string(ProjectSetting::DOWNLOADURL_FILENAME);
  const std::string variant(ProjectSetting::EVersionForUrlName(ProjectSetting::EVersionForUrl::TW));
  std::shared_ptr<vorta::WebRequest> request =
      vorta::WebRequest::Get(listUrl + RMSGlobal::TimeQuery());
  request->SetTimeout(kStoreLinkTimeout);
  request->Send();
  // Polls once per physics step instead of blocking; the timeout set above bounds the wait.
  while (!request->IsDone()) {
    vorta::WaitPhysicsStep step;
    co_yield step;
  }
  // The text is read before Dispose. After a failed request link stays empty and the dialog is
  // shown all the same.
  if (request->IsOk()) link = artifact::resources::FindStoreLink(request->Text(), variant);
  request->Dispose();
  D::LogError("DOWNLOADURL: " + listUrl);

  // There is no yield from here on, so the dialog is switched on and given its texts in the same
  // step of the task.
  SetActive(text_ExtraCheck, false);
  SetActive(image_False, false);
  SetActive(image_Cancel, false);
  SetActive(uiKRResource, true);

  const ConstString_Basic& texts = ConstString::Inst();
  const bool chinese = UsesChineseTexts();
  SetText(text_Title, chinese ? texts.ERRORTEXT_SYSTEM : texts.ERRORTEXT_SYSTEM_EN);
  SetText(text_Content, chinese ? texts.ERRORTEXT_DOWNLOAD : texts.ERRORTEXT_DOWNLOAD_EN);
  SetText(text_Button, chinese ? texts.ERRORTEXT_BUTTON : texts.ERRORTEXT_BUTTON_EN);

  auto* hub = dynamic_cast<artifact::resources::ClickHub*>(event_Check.GetOrNull());
  if (hub == nullptr) {
    vorta::EngineLog::Error("CheckVersionCoroutine_Sub_OpenDownloadStore: no confirm button");
    co_return;
  }
  // Running the dialog again must not leave two listeners, which would handle one click twice.
  hub->ClearListener();
  std::string url = link.value_or(std::string(RMSGlobal::HTTP_SERVER_PROTOCAL));
  // The listener owns its copy of the address, because this coroutine has ended by the time the
  // button is clicked. The address is tested at the click, so the fallback used when no link was
  // found passes the same test.
  hub->AddClickListener([url = std::move(url)] {
    if (!artifact::resources::IsOpenableStoreLink(url)) {
      vorta::EngineLog::Error("Version dialog: no https store link to open (\"" + url + "\")");
      return;
    }
    vorta::Platform::OpenURL(url);
  });
}

bool KRResource::EnableUpdateData() { return KRConfig::Instance().EnableUpdateData(); }
int32_t KRResource::AssetBundleNum() { return KRConfig::Instance().AssetBundleNum(); }

vorta::Enumerator KRResource::DownloadConfigTxt() {
  D::Log("Start Donwload Config");
  vorta::Enumerator download = RMS::DownloadConfigTxt();
  co_yield std::move(download);
  // Both values are read after the download task has ended, so the log shows what is in force from
  // then on.
  D::Log("EnableUpdateData:{0} AssetBundleNum:{1}  ", EnableUpdateData(), AssetBundleNum());
}
