/*
 * Sends log messages to stderr and to registered handlers. Write first checks the enabled flag,
 * echoes the text, then copies the matching handlers under the state mutex and calls them after
 * releasing it. Handlers in the any-thread list hear messages from any thread; the single handler
 * and the main-thread list hear only those written on the main thread, and nothing is queued for
 * them from elsewhere. A per-thread depth counter keeps a handler that logs from starting another
 * round of handlers.
 */
#include "engine/log/engine_log.h"

#include <execinfo.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/log/main_thread_id.h"

namespace vorta {
namespace {

struct Subscriber {
  int token;
  // Shared, so a running Write can keep the handler alive after it is unsubscribed.
  std::shared_ptr<LogHandler> handler;
};

struct LogState {
  // Guards the handler, both lists and last_token. The two flags are atomic and are read without
  // it.
  std::mutex mutex;
  std::shared_ptr<LogHandler> single;
  std::vector<Subscriber> main_subs;
  std::vector<Subscriber> any_subs;
  int last_token = 0;
  std::atomic<bool> enabled{true};
  std::atomic<bool> echo{true};
  // Separate from mutex, so slow console output does not hold up subscribing.
  std::mutex echo_mutex;
};

LogState& State() {
  static LogState* state = new LogState();  // never destroyed: logging works during exit
  return *state;
}

thread_local int t_depth = 0;  // > 0 while this thread runs log handlers

// Runs one handler and swallows what it throws. Failures go straight to stderr, not through the
// log, and the handlers after it still run; Write also relies on this to bring t_depth back down.
void Call(const std::shared_ptr<LogHandler>& h, const std::string& msg, const std::string& st,
          LogLevel level) {
  try {
    (*h)(msg, st, level);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[log] handler failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "[log] handler failed\n");
  }
}

bool WantsStack(LogLevel level) {
  return level == LogLevel::Error || level == LogLevel::Assert || level == LogLevel::Exception;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Error: return "Error";
    case LogLevel::Assert: return "Assert";
    case LogLevel::Warning: return "Warning";
    case LogLevel::Log: return "Log";
    case LogLevel::Exception: return "Exception";
  }
  return "Log";
}

void EngineLog::Write(LogLevel level, std::string_view message) { Write(level, message, {}); }

void EngineLog::Write(LogLevel level, std::string_view message, std::string_view stack_trace) {
  LogState& s = State();
  if (!s.enabled.load(std::memory_order_relaxed)) return;
  // Gives the handlers a std::string and the echo a zero-terminated text, neither of which a
  // string_view guarantees.
  std::string msg(message);
  if (s.echo.load(std::memory_order_relaxed)) {
    std::lock_guard lock(s.echo_mutex);
    // The level name is a string_view, so its length is passed as the precision.
    std::fprintf(stderr, "[%.*s] %s\n", static_cast<int>(LogLevelName(level).size()),
                 LogLevelName(level).data(), msg.c_str());
  }
  // The echo above has already happened, so a message logged by a handler still reaches the
  // console but no handler.
  if (t_depth > 0) return;  // written from inside a handler
  std::string st(stack_trace);
  // A trace supplied by the caller wins. Otherwise one is captured for errors, asserts and
  // exceptions only, so ordinary messages avoid the cost.
  if (st.empty() && WantsStack(level)) st = StackTrace();

  bool main = IsMainThread();
  std::shared_ptr<LogHandler> single;
  std::vector<std::shared_ptr<LogHandler>> any, mains;
  {
    // Only the pointers are copied under the lock. Handlers may therefore subscribe or unsubscribe
    // without deadlock, and such changes take effect from the next message; one removed meanwhile
    // may still get this one.
    std::lock_guard lock(s.mutex);
    for (auto& sub : s.any_subs) any.push_back(sub.handler);
    if (main) {
      single = s.single;
      for (auto& sub : s.main_subs) mains.push_back(sub.handler);
    }
  }
  ++t_depth;
  for (auto& h : any) Call(h, msg, st, level);
  if (single) Call(single, msg, st, level);
  for (auto& h : mains) Call(h, msg, st, level);
  --t_depth;
}

void EngineLog::Exception(const std::exception& error) { Write(LogLevel::Exception, error.what()); }

void EngineLog::Exception(std::exception_ptr error) {
  // A null exception_ptr must not be rethrown, so it is ignored.
  if (!error) return;
  try {
    // Rethrowing is the only standard way to reach the object behind an exception_ptr. The stack
    // recorded is that of the logging call, not of the original throw.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    Exception(e);
  } catch (...) {
    Write(LogLevel::Exception, "unknown exception");
  }
}

// Replaces the one main-thread handler; an empty handler removes it.
void EngineLog::SetHandler(LogHandler handler) {
  auto h = handler ? std::make_shared<LogHandler>(std::move(handler)) : nullptr;
  std::lock_guard lock(State().mutex);
  State().single = std::move(h);
}

namespace {
int AddSub(std::vector<Subscriber>& list, LogHandler handler) {
  // 0 means nothing was added. Real tokens start at 1, because the counter is raised before use.
  if (!handler) return 0;
  auto h = std::make_shared<LogHandler>(std::move(handler));
  std::lock_guard lock(State().mutex);
  int token = ++State().last_token;
  list.push_back(Subscriber{token, std::move(h)});
  return token;
}
void RemoveSub(std::vector<Subscriber>& list, int token) {
  std::lock_guard lock(State().mutex);
  // An unknown token, 0 included, matches nothing and is ignored. Both lists draw tokens from one
  // counter, so a token passed to the wrong list removes nothing.
  std::erase_if(list, [token](const Subscriber& s) { return s.token == token; });
}
}  // namespace

int EngineLog::Subscribe(LogHandler handler) {
  return AddSub(State().main_subs, std::move(handler));
}
void EngineLog::Unsubscribe(int token) { RemoveSub(State().main_subs, token); }
int EngineLog::SubscribeAnyThread(LogHandler handler) {
  return AddSub(State().any_subs, std::move(handler));
}
void EngineLog::UnsubscribeAnyThread(int token) { RemoveSub(State().any_subs, token); }

void EngineLog::SetEnabled(bool on) { State().enabled = on; }
bool EngineLog::IsEnabled() { return State().enabled; }
void EngineLog::SetConsoleEcho(bool on) { State().echo = on; }
bool EngineLog::ConsoleEcho() { return State().echo; }

std::string EngineLog::StackTrace() {
  // Holds at most 48 frames, so with this function skipped the text has up to 47 lines.
  void* frames[48];
  int n = backtrace(frames, 48);
  std::string out;
  char** names = backtrace_symbols(frames, n);
  if (!names) return out;
  for (int i = 1; i < n; ++i) {  // skip this function
    out += names[i];
    out += '\n';
  }
  // backtrace_symbols allocates one block for the array and its strings, so this single free
  // releases both.
  std::free(names);
  return out;
}

// Drops the handlers and enables logging again. The echo setting stays as it is, and last_token
// keeps counting, so an old token cannot remove a later subscriber.
void EngineLog::Reset() {
  LogState& s = State();
  std::lock_guard lock(s.mutex);
  s.single.reset();
  s.main_subs.clear();
  s.any_subs.clear();
  s.enabled = true;
}

}  // namespace vorta
