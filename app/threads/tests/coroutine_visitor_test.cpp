/*
 * Steps nested coroutines by hand through a CoroutineVisitor and checks what each MoveNext leaves
 * behind. Small routines write to a log and yield nullptr, a wait or another routine, and the
 * tests compare the log, Current and IsAlive after a step. The last tests cover runs that end
 * early, either by dropping the routines, where the nested frame must go before its parent's, or
 * by an exception from the nested routine.
 */
#include "app/threads/coroutine_visitor.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/tasks/enumerator.h"

namespace {

using Kestrune::Utilities::CoroutineVisitor;

vorta::Enumerator Inner(std::vector<std::string>* log) {
  log->push_back("inner 1");
  co_yield nullptr;
  log->push_back("inner 2");
}

vorta::Enumerator Outer(std::vector<std::string>* log) {
  log->push_back("outer 1");
  vorta::Enumerator inner = Inner(log);
  co_yield std::move(inner);
  log->push_back("outer 2");
  co_yield vorta::WaitSeconds(1);
}

TEST(CoroutineVisitorTest, NestedRoutinesRunAsOne) {
  std::vector<std::string> log;
  CoroutineVisitor v(Outer(&log));
  ASSERT_TRUE(v.MoveNext());
  // The nested routine's first step ran in the same step.
  EXPECT_EQ(log, (std::vector<std::string>{"outer 1", "inner 1"}));
  EXPECT_TRUE(v.Current().IsNothing());
  ASSERT_TRUE(v.MoveNext());
  // The nested routine ended and its parent resumed in the same step.
  EXPECT_EQ(log, (std::vector<std::string>{"outer 1", "inner 1", "inner 2", "outer 2"}));
  EXPECT_EQ(v.Current().Kind(), vorta::YieldKind::Seconds);
  EXPECT_TRUE(v.IsAlive());
  // The yielded wait does not hold the visitor back: this call resumes the outer routine at once,
  // and its body ends. A further call on the ended visitor throws.
  EXPECT_FALSE(v.MoveNext());
  EXPECT_FALSE(v.IsAlive());
  EXPECT_THROW(v.MoveNext(), std::logic_error);
}

vorta::Enumerator YieldsCustomWait(bool* ready) {
  vorta::WaitUntil wait([ready] { return *ready; });
  co_yield std::move(wait);
}

TEST(CoroutineVisitorTest, CustomWaitIsTheCurrentValueAndNotEntered) {
  bool ready = false;
  CoroutineVisitor v(YieldsCustomWait(&ready));
  ASSERT_TRUE(v.MoveNext());
  ASSERT_EQ(v.Current().Kind(), vorta::YieldKind::Custom);
  // Polling the wait is left to the caller. KeepWaiting is the negated predicate: ready false
  // gives true, ready true gives false.
  EXPECT_TRUE(v.Current().Custom()->KeepWaiting());
  ready = true;
  EXPECT_FALSE(v.Current().Custom()->KeepWaiting());
  EXPECT_FALSE(v.MoveNext());
}

TEST(CoroutineVisitorTest, ResetFailsAndReUseEmpties) {
  std::vector<std::string> log;
  CoroutineVisitor v;
  EXPECT_FALSE(v.IsAlive());
  try {
    v.Reset();
    FAIL() << "Reset returned";
  } catch (const vorta::NotSupportedError& e) {
    EXPECT_STREQ(e.what(), "CoroutineVisitor.Reset()");
  }
  v.SetCoroutine(Outer(&log));
  ASSERT_TRUE(v.MoveNext());
  v.ReUse();
  EXPECT_FALSE(v.IsAlive());
  EXPECT_TRUE(v.Current().IsNothing());
  v.SetCoroutine(Inner(&log));
  EXPECT_TRUE(v.MoveNext());
  EXPECT_EQ(log.back(), "inner 1");
}

// A nested routine whose locals point into its parent's frame.
class Recorder {
 public:
  explicit Recorder(std::vector<std::string>* log, std::string name)
      : log_(log), name_(std::move(name)) {}
  ~Recorder() { log_->push_back(name_ + " gone"); }
  std::vector<std::string>* log_;
  std::string name_;
};

// Loops forever, so r is destroyed only when the frame is dropped. Its destructor then writes to
// parent_log, which must still exist.
vorta::Enumerator Child(std::vector<std::string>* parent_log) {
  Recorder r(parent_log, "child");
  for (;;) co_yield nullptr;
}

vorta::Enumerator Parent(std::vector<std::string>* log) {
  std::vector<std::string> own;  // lives in this frame; the child writes to it
  Recorder r(log, "parent");
  vorta::Enumerator child = Child(&own);
  co_yield std::move(child);
}

TEST(CoroutineVisitorTest, DroppingMidRoutineEndsInnermostFirst) {
  std::vector<std::string> log;
  // Way 0 drops the routines through the visitor's destructor, way 1 through ReUse. Only "parent
  // gone" reaches log, because the child's entry goes to the parent's own vector; if the parent's
  // frame went first, the child would write to a dead vector.
  for (int way = 0; way < 2; ++way) {
    log.clear();
    {
      CoroutineVisitor v(Parent(&log));
      ASSERT_TRUE(v.MoveNext());
      if (way == 1) v.ReUse();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"parent gone"})) << way;
  }
}

vorta::Enumerator FailsInNested() {
  // The lambda captures nothing, so its coroutine stays valid after the closure object is gone at
  // the end of this statement.
  vorta::Enumerator inner = []() -> vorta::Enumerator {
    co_yield nullptr;
    throw std::runtime_error("nested failed");
  }();
  co_yield std::move(inner);
}

TEST(CoroutineVisitorTest, ErrorOfNestedRoutineReachesTheCaller) {
  CoroutineVisitor v(FailsInNested());
  ASSERT_TRUE(v.MoveNext());
  EXPECT_THROW(v.MoveNext(), std::runtime_error);
}

}  // namespace
