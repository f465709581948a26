/*
 * Advances a routine one turn per call, with the caller keeping the pending wait between calls,
 * and turns captured exceptions into text for the log.
 */
#include "app/threads/worker_support.h"

#include "engine/log/engine_log.h"

namespace artifact::threads {

bool StepRoutine(Kestrune::Utilities::CoroutineVisitor& routine,
                 std::shared_ptr<vorta::CustomWait>& wait) {
  // A wait that has ended is dropped and the routine moves on in the same call, without losing a
  // turn.
  if (wait) {
    if (wait->KeepWaiting()) return false;
    wait.reset();
  }
  if (!routine.MoveNext()) return true;
  const vorta::Yield& value = routine.Current();
  if (value.Kind() == vorta::YieldKind::Custom) {
    vorta::CustomWait* w = value.Custom();
    if (dynamic_cast<vorta::WaitUntil*>(w) || dynamic_cast<vorta::WaitWhile*>(w)) {
      // Shares ownership, so the condition can still be polled on later calls.
      wait = value.SharedCustom();
    }
  }
  return false;
}

std::string ErrorMessage(const std::exception_ptr& error) {
  // Rethrowing a null exception_ptr is undefined, so it is answered here with an empty text.
  if (!error) return {};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void LogError(const std::exception_ptr& error) {
  vorta::EngineLog::Write(vorta::LogLevel::Error, ErrorMessage(error));
}

}  // namespace artifact::threads
