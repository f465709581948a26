#pragma once
// SIGINT, SIGTERM and SIGHUP end the client like a Unix tool: the first asks the engine to quit
// at the end of the current frame (the run then ends normally, with status 128 + the signal);
// a second signal ends the process at once. A signal the client was started with ignored
// (nohup) stays ignored.
#include <string>

#include "engine/core/component.h"

namespace client {

// Installs the handlers; once per process, on the main thread.
void InstallQuitSignals();
// The signal that asked for the end of the run; 0 while none has arrived.
int QuitSignal();
// "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
std::string SignalName(int sig);

// Requests the platform quit once a quit signal has arrived; survives scene loads.
class QuitOnSignal : public vorta::Behaviour {
 public:
  VORTA_OBJECT_TYPE("client.QuitOnSignal")
  void OnCreate() override;
  void OnUpdate() override;
};

}  // namespace client
