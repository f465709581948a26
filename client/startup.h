#pragma once
// The client's start-up wiring: the services the entry object and the Lua host expect, the
// first scene, and the summary printed at the end of a run.
#include <cstdint>
#include <string>

namespace vorta {
class Scene;
}

namespace client {

class Options;

// The platform as the options set it: the three folders, batch mode (only with --batch) and
// the engine log's echo to stderr (with --debug).
void ApplyPlatformOptions(const Options& options);

// Installs the resource start-up and the Lua host bindings (once per process) and sets the
// content root (empty: the built-in one).
void InstallServices(const std::string& contentRoot);

// The first scene: "Artifact" with the entry object, "Lua" with the Lua host and "QuitOnSignal"
// watching for quit signals; with the log viewer, a "LogViewer" object carrying it.
void BuildFirstScene(vorta::Scene& scene, bool logViewer);

// "frames N, state S, start-up error: E" (E is "none" when there was none).
std::string Summary(int64_t frames);

// A content option in the form the web request takes: URLs ("scheme://...") as they are, a
// plain folder made absolute.
std::string ContentRootFromOption(const std::string& option);

}  // namespace client
