#pragma once
// What every download of DownloadUtil is built from: one attempt of a web request with its
// time-out, the progress mark that only rises, routines run to their end with what they raise
// caught, and the cache-buster query. Main thread.
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "engine/net/web_request.h"
#include "engine/net/web_types.h"
#include "engine/tasks/enumerator.h"

namespace artifact::patch {

// Seconds one attempt may take, on the engine's real-time clock (manual in tests).
inline constexpr double kAttemptTimeout = 60.0;
// libcurl's own limit, in case the engine's clock stops moving.
inline constexpr double kTransportTimeout = 90.0;
// The error text of an attempt that ran out of time.
inline constexpr std::string_view kTimeoutError = "Request timeout";

// How an attempt ended: a body that arrived, an HTTP error status, no usable answer (name
// lookup, connection, TLS, time-out, body cut short, an unreadable local file), or a body the
// target could not keep (a file that cannot be written, an image that does not decode).
enum class AttemptEnd { Ok, HttpError, NetworkFailure, BodyError };

// One GET, sent when made; aborted when dropped before it is done.
class TimedAttempt {
 public:
  using Header = std::pair<std::string_view, std::string_view>;

  // `target` may be null (a memory target then); `hook` may be empty.
  TimedAttempt(std::string url, std::shared_ptr<vorta::DownloadTarget> target,
               std::span<const Header> headers, vorta::CertificateHook hook);
  ~TimedAttempt();
  TimedAttempt(const TimedAttempt&) = delete;
  TimedAttempt& operator=(const TimedAttempt&) = delete;

  // Once a frame: aborts the request when kAttemptTimeout has passed since it was sent; true
  // once it is done.
  bool Poll();
  bool IsDone() const { return request_->IsDone(); }

  // Once done.
  AttemptEnd End() const;
  // The web request's error text, or kTimeoutError.
  const std::string& Error() const;
  vorta::WebRequest& Request() const { return *request_; }
  // The target the body went into (a memory target unless one was given).
  vorta::DownloadTarget& Target() const { return *request_->Target(); }

 private:
  std::shared_ptr<vorta::WebRequest> request_;
  double sent_at_ = 0;
  bool timed_out_ = false;
  std::string timeout_error_;
};

// The highest progress reported so far, from 0.
class ProgressMark {
 public:
  ProgressMark() = default;
  // True, remembering `value`, when it is above every value seen so far.
  bool Rise(float value);

 private:
  float highest_ = 0.0f;
};

// How a routine run by RunGuarded ended.
class GuardedEnd {
 public:
  GuardedEnd() = default;
  bool failed = false;
  std::string error;  // what it raised, or why it was stopped
};

// Makes the routine with `start` at its first step and runs it to its end as a nested routine:
// it steps the routine's own nested routines itself and hands every other wait on to the
// runner. What `start` or the routine raises ends it, with `end` saying so, instead of ending
// the caller. When `stopped` (may be empty) turns true before a step, the routine is dropped
// unstepped and `end` fails with "stopped".
vorta::Enumerator RunGuarded(std::function<vorta::Enumerator()> start,
                             std::shared_ptr<GuardedEnd> end, std::function<bool()> stopped = {});

// Polls the attempt once a frame until it is done. `report(progress, bytes)` runs whenever the
// request's live progress rises above `mark`: while the body arrives, and once more when the
// attempt has ended with its body. Both pointers must outlive the routine.
vorta::Enumerator WaitForAttempt(TimedAttempt* attempt, ProgressMark* mark,
                                 std::function<void(float, uint64_t)> report);

// "?" followed by the local time now as an OLE Automation date, in general number form.
std::string CacheBusterQuery();

}  // namespace artifact::patch
