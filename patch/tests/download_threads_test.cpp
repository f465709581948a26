// Downloads asked for on worker threads: forwarded through the locked queues to the main
// thread, completed there, and ended on the worker afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/threads/single_thread_worker.h"
#include "engine/core/main_thread.h"
#include "engine/net/web_source.h"
#include "patch/tests/download_fixture.h"

namespace patch_test {
namespace {

using Kestrune::Common::SingleThreadWorker;
using TextHolder = AssetSystem::Output<std::string>;

class DownloadThreads : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    dir.Write("site/a.txt", "from the site");
    server.ServeFolder(dir / "site");
  }
  bool RunUntil(const std::function<bool()>& done) { return Drive(done); }
  // A worker loop runs its queued actions, then steps its routines: once an action queued after
  // another has run, every routine handed in before has had a step.
  static bool RoutinesStepped(SingleThreadWorker& worker) {
    for (int loop = 0; loop < 2; ++loop) {
      auto ran = std::make_shared<std::atomic<bool>>(false);
      worker.StartTask([ran] { ran->store(true); });
      if (!testing_support::HttpServer::WaitFor([&] { return ran->load(); })) return false;
    }
    return true;
  }
};

// What a completion saw of its surroundings.
class Seen {
 public:
  std::vector<eDownloadMessage> messages;
  bool on_main_thread = true;
  bool worker_ended_first = false;
};

TEST_F(DownloadThreads, WorkerRequestsCompleteOnTheMainThread) {
  DownloadUtil::CreateThreadListenerCoroutine();
  SingleThreadWorker worker;
  auto text = std::make_shared<TextHolder>();
  Seen file_seen, text_seen;
  SingleThreadWorker::Signal file_signal, text_signal;
  std::atomic<int> progress_off_main{0};
  const auto completion = [](Seen& seen, const SingleThreadWorker::Signal* signal) {
    return [&seen, signal](eDownloadMessage msg) {
      seen.messages.push_back(msg);
      seen.on_main_thread = seen.on_main_thread && vorta::IsMainThread();
      seen.worker_ended_first = (*signal)->Ended();
    };
  };
  file_signal = worker.StartEnumWorker(DownloadUtil::Download(
      server.Url("/"), Folder("out"), "a.txt", completion(file_seen, &file_signal),
      [&](const std::string&, float, int64_t) {
        if (!vorta::IsMainThread()) ++progress_off_main;
      }));
  text_signal = worker.StartEnumWorker(DownloadUtil::DownloadAsString(
      server.Url("/a.txt"), text, completion(text_seen, &text_signal)));
  ASSERT_TRUE(RunUntil([&] { return file_signal->Ended() && text_signal->Ended(); }));
  EXPECT_TRUE(file_signal->Done());
  EXPECT_TRUE(text_signal->Done());
  for (const Seen* seen : {&file_seen, &text_seen}) {
    EXPECT_EQ(seen->messages, std::vector{eDownloadMessage::DownloadCompleted});
    EXPECT_TRUE(seen->on_main_thread);
    EXPECT_FALSE(seen->worker_ended_first);
  }
  EXPECT_EQ(progress_off_main.load(), 0);
  EXPECT_EQ(dir.Read("out/a.txt"), "from the site");
  EXPECT_EQ(text->Data, "from the site");
}

TEST_F(DownloadThreads, RequestsBeforeTheListenerWaitInTheQueue) {
  SingleThreadWorker worker;
  auto text = std::make_shared<TextHolder>();
  Completions done;
  const SingleThreadWorker::Signal signal = worker.StartEnumWorker(
      DownloadUtil::DownloadAsString(server.Url("/a.txt"), text, done.Callback()));
  ASSERT_TRUE(RoutinesStepped(worker));
  stepper.Frames(10);
  EXPECT_FALSE(signal->Ended());
  EXPECT_EQ(server.RequestCount(), 0);
  EXPECT_FALSE(done.Any());

  DownloadUtil::CreateThreadListenerCoroutine();
  ASSERT_TRUE(RunUntil([&] { return signal->Ended(); }));
  EXPECT_EQ(done.messages, std::vector{eDownloadMessage::DownloadCompleted});
  EXPECT_EQ(text->Data, "from the site");
}

TEST_F(DownloadThreads, ForwardedRequestsKeepTheirArguments) {
  DownloadUtil::CreateThreadListenerCoroutine();
  SingleThreadWorker worker;
  Completions memory, file;
  auto text = std::make_shared<TextHolder>();
  const SingleThreadWorker::Signal a = worker.StartEnumWorker(DownloadUtil::DownloadAsString(
      server.Url("/missing.txt"), text, memory.Callback(), {}, true, false, false));
  const SingleThreadWorker::Signal b = worker.StartEnumWorker(
      DownloadUtil::Download(server.Url("/"), Folder("out"), "missing.bin", file.Callback(), {}, {},
                             eDecompressMode::DoNotDecompress, {}, {}, true, false));
  ASSERT_TRUE(RunUntil([&] { return a->Ended() && b->Ended(); }));
  EXPECT_EQ(memory.messages, std::vector{eDownloadMessage::DownloadNotCompleted});
  EXPECT_EQ(file.messages, std::vector{eDownloadMessage::RetryCountExceededLimit});
  EXPECT_EQ(server.RequestCount("/missing.txt"), 1);
  EXPECT_EQ(server.RequestCount("/missing.bin"), 1);
}

// Local sources, so the requests are as many as the workers ask for at once without the test
// server's short listen queue delaying their connections.
TEST_F(DownloadThreads, ManyRequestsFromTwoWorkers) {
  DownloadUtil::CreateThreadListenerCoroutine();
  const std::string source = vorta::FileUrlForPath(Folder("site/a.txt"));
  constexpr int kEach = 12;
  std::vector<std::shared_ptr<TextHolder>> texts;
  std::vector<SingleThreadWorker::Signal> signals;
  Completions done;
  {
    SingleThreadWorker first, second;
    for (int i = 0; i < 2 * kEach; ++i) {
      texts.push_back(std::make_shared<TextHolder>());
      SingleThreadWorker& worker = i % 2 ? second : first;
      signals.push_back(worker.StartEnumWorker(
          DownloadUtil::DownloadAsString(source, texts.back(), done.Callback())));
    }
    ASSERT_TRUE(RunUntil([&] {
      return std::all_of(signals.begin(), signals.end(), [](const auto& s) { return s->Ended(); });
    }));
  }
  EXPECT_EQ(done.messages,
            std::vector<eDownloadMessage>(2 * kEach, eDownloadMessage::DownloadCompleted));
  for (const auto& text : texts) EXPECT_EQ(text->Data, "from the site");
}

TEST_F(DownloadThreads, AStoppedAskerIsNotCalledBack) {
  DownloadUtil::CreateThreadListenerCoroutine();
  server.Stall("/slow.txt", "part");
  auto worker = std::make_unique<SingleThreadWorker>();
  auto text = std::make_shared<TextHolder>();
  Completions done;
  worker->StartEnumWorker(
      DownloadUtil::DownloadAsString(server.Url("/slow.txt"), text, done.Callback()));
  ASSERT_TRUE(RunUntil([&] { return server.Stalled() == 1; }));
  worker.reset();  // drops the asking task while the main thread downloads
  server.ReleaseStalls();
  ASSERT_TRUE(testing_support::HttpServer::WaitFor([&] { return server.InFlight() == 0; }));
  stepper.AdvanceRealTime(120.0);
  stepper.Frames(12);
  EXPECT_FALSE(done.Any());
  EXPECT_FALSE(text->Data.has_value());
}

// Asked for, then stopped before the listener serves them: the downloads run, but none of the
// askers' callables is called, and a file whose check cannot run is not put in place.
TEST_F(DownloadThreads, AnAbandonedRequestCallsNoneOfItsCallables) {
  dir.Write("out/a.txt", "old");
  // Made, output, checked: what the askers' callables were asked to do.
  auto calls = std::make_shared<std::array<std::atomic<int>, 3>>();
  {
    SingleThreadWorker worker;
    worker.StartEnumWorker(DownloadUtil::DownloadAs(
        server.Url("/a.txt"),
        [calls] {
          ++(*calls)[0];
          return std::make_shared<vorta::MemoryTarget>();
        },
        [calls](vorta::DownloadTarget&, const std::string&, DownloadUtil::CompletedSignal& s) {
          ++(*calls)[1];
          s.Completed = true;
          return true;
        }));
    worker.StartEnumWorker(DownloadUtil::Download(
        server.Url("/"), Folder("out"), "a.txt", {}, {},
        [calls](const std::string& path, DownloadUtil::CheckAnswerFunc answer) {
          ++(*calls)[2];
          return DownloadUtil::ChecMD5(path, std::move(answer), Settings::GetFileMD5(path));
        }));
    ASSERT_TRUE(RoutinesStepped(worker));
  }
  DownloadUtil::CreateThreadListenerCoroutine();
  // Both log their response code once the body is in, before output or check.
  ASSERT_TRUE(RunUntil([&] {
    return std::count_if(lines.begin(), lines.end(),
                         [](const LogLine& l) { return l.text == "responseCode:200"; }) == 2;
  }));
  stepper.Frames(10);
  EXPECT_EQ((*calls)[0].load(), 0);
  EXPECT_EQ((*calls)[1].load(), 0);
  EXPECT_EQ((*calls)[2].load(), 0);
  EXPECT_EQ(dir.Read("out/a.txt"), "old");
}

}  // namespace
}  // namespace patch_test
