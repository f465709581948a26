#include "resources/rms.h"

#include <memory>
#include <stdexcept>
#include <string>

#include "app/config/kr_config.h"
#include "app/debug_log/d.h"
#include "engine/net/web_request.h"
#include "resources/rms_global.h"

void RMS::OnStart() {
  // interim: returns at once until the bundle loader, monitor and downloader exist.
}

vorta::Enumerator RMS::DownloadConfigTxt() {
  // interim: reads the root's config.txt directly until the downloader facade does it.
  std::string url;
  try {
    url = RMSGlobal::HTTP_PATH() + kConfigFileName;
  } catch (const std::out_of_range& e) {
    D::LogWarning("DownloadConfigTxt: no content root ({0})", e.what());
    co_return;
  }
  std::shared_ptr<vorta::WebRequest> request = vorta::WebRequest::Get(url);
  request->SetTimeout(30);
  request->Send();
  co_yield request;
  if (!request->IsOk()) {
    D::LogWarning("{0} : {1}", url, request->Error());
    co_return;
  }
  if (!request->Text().empty()) KRConfig::Instance().Deserilize(request->Text());
}
