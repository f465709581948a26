/*
 * Copies a file shipped with the app into a folder by requesting it from the streaming-assets
 * path, either streamed straight to disk or decompressed in memory first. The binding fills in the
 * target name and starts a coroutine that yields until the request is done. Failures are logged
 * and end the coroutine without the callback.
 */
#include "bundles/copy_from_shipped.h"

#include <filesystem>
#include <memory>
#include <span>
#include <utility>

#include "engine/io/files.h"
#include "engine/net/download_target.h"
#include "engine/net/web_request.h"

namespace artifact::bundles {
namespace {

using AssetSystem::Settings;

std::string ShippedUrl(const std::string& fileName) {
  return Settings::Combine(Settings::Get(eVarFlag::StreamingAssetsPath), fileName);
}

// Parameters are taken by value because the coroutine outlives the call, and the references given
// to the binding may be gone when it resumes.
vorta::Enumerator CopyTask(std::string fileFolder, std::string fileName, bool decompress,
                           std::function<void()> onDecompressed, std::string saveAs) {
  const std::string dest = Settings::Combine(fileFolder, saveAs);
  std::shared_ptr<vorta::WebRequest> request = vorta::WebRequest::Get(ShippedUrl(fileName));
  // Without decompression the body streams into a temporary file renamed over dest when
  // complete; with it the body is decompressed in memory and written the same way.
  if (!decompress) request->SetTarget(std::make_shared<vorta::FileTarget>(dest));
  request->Send();
  while (!request->IsDone()) co_yield request;
  if (!request->IsOk()) {
    Settings::LogError("Copy from shipped data failed: {0} ({1})", fileName, request->Error());
    co_return;
  }
  // The file target has already written dest. onDecompressed is not called on this path.
  if (!decompress) co_return;
  const std::string& body = request->Bytes();
  // The span views the request's own buffer without a copy; `request` keeps it alive.
  const std::optional<std::vector<uint8_t>> plain = Settings::DeCompressBytes(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  std::string error;
  // Nothing is written when decompression fails, as the || stops there.
  if (!plain || !vorta::io::WriteAllBytes(dest, *plain, &error)) {
    Settings::LogError("Copy from shipped data failed: {0} ({1})", fileName,
                       plain ? error : std::string("does not decompress"));
    co_return;
  }
  // Runs only once the plain file is in place.
  if (onDecompressed) onDecompressed();
}

}  // namespace

AssetSystem::Settings::CopyFromShippedFunc DefaultCopyFromShipped() {
  return [](const std::string& fileFolder, const std::string& fileName, bool decompress,
            std::function<void()> onDecompressed, const std::string& saveAs) {
    return CopyTask(fileFolder, fileName, decompress, std::move(onDecompressed),
                    saveAs.empty() ? fileName : saveAs);
  };
}

}  // namespace artifact::bundles
