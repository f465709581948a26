/*
 * Handles quit signals in two stages: on the first signal the handler only stores its number in a
 * flag, and the per-frame update of QuitOnSignal reads that flag and asks the platform to quit.
 * This keeps engine calls out of the handler, where few functions may be called.
 */
#include "client/quit_signals.h"

#include <signal.h>

#include <csignal>

#include "engine/core/platform.h"
#include "engine/core/scene_object.h"

namespace client {

namespace {

volatile std::sig_atomic_t quit_signal = 0;

extern "C" void OnQuitSignal(int sig) {
  // The second may differ from the first: SIGTERM after SIGINT ends the process by SIGTERM.
  if (quit_signal != 0) {
    // The second one: the default action, delivered as soon as this handler returns.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  quit_signal = sig;
}

}  // namespace

void InstallQuitSignals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    // Restartable system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(sig, &action, nullptr);
  }
}

int QuitSignal() { return quit_signal; }

std::string SignalName(int sig) {
  switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
  }
  return "signal " + std::to_string(sig);
}

void QuitOnSignal::OnCreate() { Owner().SetPersistent(); }

void QuitOnSignal::OnUpdate() {
  if (quit_signal != 0) vorta::Platform::RequestQuit();
}

}  // namespace client
