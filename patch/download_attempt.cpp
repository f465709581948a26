/*
 * Runs a web request under its own time limit and offers coroutines for waiting on it and for
 * containing exceptions. TimedAttempt sends on construction, WaitForAttempt polls it each frame,
 * and End and Error then give the outcome. RunGuarded steps another enumerator and stores a
 * failure in a shared result.
 */
#include "patch/download_attempt.h"

#include <exception>

#include "app/threads/coroutine_visitor.h"
#include "engine/core/clock.h"
#include "engine/text/date_time.h"
#include "engine/text/format.h"

namespace artifact::patch {

TimedAttempt::TimedAttempt(std::string url, std::shared_ptr<vorta::DownloadTarget> target,
                           std::span<const Header> headers, vorta::CertificateHook hook)
    : request_(vorta::WebRequest::Get(std::move(url))) {
  for (const auto& [name, value] : headers) {
    request_->SetRequestHeader(std::string(name), std::string(value));
  }
  // Headers, timeout, target and hook all have to be set before Send.
  request_->SetTimeout(kTransportTimeout);
  if (target) request_->SetTarget(std::move(target));
  if (hook) request_->SetCertificateHook(std::move(hook));
  request_->Send();
  sent_at_ = vorta::Clock::RealTime();
}

TimedAttempt::~TimedAttempt() { request_->Dispose(); }

bool TimedAttempt::Poll() {
  if (request_->IsDone()) return true;
  // The flag lets Abort run only once. Poll keeps returning false until the aborted request is
  // done.
  if (!timed_out_ && vorta::Clock::RealTime() - sent_at_ >= kAttemptTimeout) {
    timed_out_ = true;
    timeout_error_ = std::string(kTimeoutError);
    request_->Abort();  // completes as Aborted in a later frame
  }
  return false;
}

AttemptEnd TimedAttempt::End() const {
  switch (request_->Result()) {
    case vorta::WebResult::Ok: return AttemptEnd::Ok;
    case vorta::WebResult::HttpError: return AttemptEnd::HttpError;
    case vorta::WebResult::BodyError: return AttemptEnd::BodyError;
    // An aborted request ends up here, so a timeout counts as a network failure.
    default: return AttemptEnd::NetworkFailure;
  }
}

const std::string& TimedAttempt::Error() const {
  return timed_out_ ? timeout_error_ : request_->Error();
}

bool ProgressMark::Rise(float value) {
  // Written as a negation so that NaN is refused along with equal and lower values.
  if (!(value > highest_)) return false;
  highest_ = value;
  return true;
}

vorta::Enumerator RunGuarded(std::function<vorta::Enumerator()> start,
                             std::shared_ptr<GuardedEnd> end, std::function<bool()> stopped) {
  Kestrune::Utilities::CoroutineVisitor visitor;
  bool started = false;
  for (;;) {
    // Tested before each step, the first included, so a run stopped early never calls start.
    if (stopped && stopped()) {
      visitor.ReUse();
      end->failed = true;
      end->error = "stopped";
      co_return;
    }
    bool more = false;
    try {
      if (!started) {
        started = true;
        // Inside the try, so an exception while the task is being made is recorded too.
        visitor.SetCoroutine(start());
      }
      more = visitor.MoveNext();
    } catch (const std::exception& e) {
      end->failed = true;
      end->error = e.what();
    } catch (...) {
      end->failed = true;
      end->error = "unknown error";
    }
    if (end->failed) {
      visitor.ReUse();
      co_return;
    }
    // A normal end leaves the shared result untouched; it must come in with failed false.
    if (!more) co_return;
    vorta::Yield next = visitor.TakeCurrent();
    co_yield std::move(next);
  }
}

vorta::Enumerator WaitForAttempt(TimedAttempt* attempt, ProgressMark* mark,
                                 std::function<void(float, uint64_t)> report) {
  const auto rose = [&] {
    const vorta::WebRequest& request = attempt->Request();
    if (report && mark->Rise(request.DownloadProgress())) {
      report(request.DownloadProgress(), request.DownloadedBytes());
    }
  };
  while (!attempt->Poll()) {
    rose();
    co_yield nullptr;
  }
  // The loop ends without reporting the last rise, so a successful attempt reports it here.
  if (attempt->End() == AttemptEnd::Ok) rose();
}

std::string CacheBusterQuery() {
  const std::optional<double> days = vorta::DateTime::Now().ToOADate();
  return "?" + vorta::text::Format("{0}", days.value_or(0.0));
}

}  // namespace artifact::patch
