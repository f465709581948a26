#pragma once
// KRResource as the patch updater's download-size sink.
namespace artifact::resources {

// Installs a sink over KRResource's size fields; installing again puts an equal one in place.
void InstallDownloadSizeSink();

}  // namespace artifact::resources
