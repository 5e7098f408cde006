/*
 * Checks the process thread in two ways. Most tests call Process directly for a single pass on a
 * fake event, which records the requested waits and returns a fixed answer without sleeping, while
 * scripted modules say how long they can wait before and after it. The last test uses a real
 * thread and a module that is due at every query. Passes that reach the check after the wait need
 * PretendRunning, because a null thread pointer there means the loop should end.
 */
#include "morva/system/processthreadimpl.h"
#include "morva/system/generouswait_testutil.h"

#include <atomic>
#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/threadwrapper.h"

namespace morva {
namespace {

// Answers every wait at once and remembers what was asked.
class FakeEvent : public EventWrapper {
 public:
  explicit FakeEvent(std::vector<unsigned long>* waits, int* sets,
                     EventTypeWrapper answer)
      : waits_(waits), sets_(sets), answer_(answer) {}
  bool Set() override {
    // Counts wake-ups through the test's own counter, which shows which registration calls wake
    // the loop.
    ++*sets_;
    return true;
  }
  bool Reset() override { return true; }
  EventTypeWrapper Wait(unsigned long maxTime) override {
    waits_->push_back(maxTime);
    return answer_;
  }
  bool StartTimer(bool, unsigned long) override { return false; }
  bool StopTimer() override { return true; }

 private:
  std::vector<unsigned long>* waits_;
  int* sets_;
  EventTypeWrapper answer_;
};

// Reports scripted times: the first answer before the wait, the second after.
class ScriptedModule : public Module {
 public:
  ScriptedModule(int32_t before, int32_t after)
      : before_(before), after_(after) {}
  int32_t ChangeUniqueId(const int32_t) override { return 0; }
  int32_t TimeUntilNextProcess() override {
    // A pass that reaches its second loop asks each module twice. The script {20, 0} asks for 20
    // ms at first and is due after the wait; {70, 50} is still not due.
    return queries_++ == 0 ? before_ : after_;
  }
  int32_t Process() override {
    ++processed_;
    return 0;
  }
  int processed() const { return processed_; }

 private:
  int32_t before_;
  int32_t after_;
  int queries_ = 0;
  int processed_ = 0;
};

// Drives single passes on a fake event. With PretendRunning the pass sees a
// thread object as if Start had made one, without a thread running passes.
class TestProcessThread : public ProcessThreadImpl {
 public:
  // The addresses of waits and sets are handed over before those members are initialised, so
  // FakeEvent's constructor may only store the pointers, not use them.
  explicit TestProcessThread(EventTypeWrapper answer = kEventTimeout)
      : ProcessThreadImpl(new FakeEvent(&waits, &sets, answer)) {}
  void PretendRunning() { _thread = ThreadWrapper::CreateThread(Run, this); }
  using ProcessThreadImpl::Process;
  std::vector<unsigned long> waits;
  int sets = 0;
};

// Each case lists the modules' scripts, the waits expected on the event and the calls of each
// module. An empty wait list means that the pass must not sleep at all. With {250, 150} the pass
// waits the capped 100 ms, and the module, with 150 ms left, is not processed.
TEST(ProcessThreadTest, PassWaitsForTheEarliestModuleAndProcessesDueOnes) {
  struct Case {
    const char* what;
    std::vector<std::pair<int32_t, int32_t>> modules;  // before, after wait
    std::vector<unsigned long> waits;
    std::vector<int> processed;
  } cases[] = {
      {"no modules: wake after 100 ms", {}, {100}, {}},
      {"due in 20 and 70 ms: sleep 20, process the first",
       {{20, 0}, {70, 50}},
       {20},
       {1, 0}},
      {"a due module is processed without sleeping", {{0, 0}}, {}, {1}},
      {"a late module is processed without sleeping", {{-5, -5}}, {}, {1}},
      {"never longer than 100 ms", {{250, 150}}, {100}, {0}},
      {"both due after the wait", {{30, 0}, {40, -1}}, {30}, {1, 1}},
      {"one due now keeps the others from sleeping",
       {{0, 0}, {70, 69}},
       {},
       {1, 0}},
  };
  for (const Case& c : cases) {
    TestProcessThread pt;
    // Without a thread object, the cases that wait would return false right after the wait and
    // process nothing.
    pt.PretendRunning();
    std::vector<std::unique_ptr<ScriptedModule>> modules;
    for (const auto& m : c.modules) {
      modules.push_back(std::make_unique<ScriptedModule>(m.first, m.second));
      ASSERT_EQ(0, pt.RegisterModule(modules.back().get()));
    }
    EXPECT_TRUE(pt.Process()) << c.what;
    EXPECT_EQ(c.waits, pt.waits) << c.what;
    for (size_t i = 0; i < modules.size(); ++i)
      EXPECT_EQ(c.processed[i], modules[i]->processed()) << c.what;
  }
}

TEST(ProcessThreadTest, PassAfterStopEndsTheLoop) {
  TestProcessThread pt;  // no thread object: as after Stop took it away
  // The module would be due at its second query, so a count of zero shows that the pass ended
  // before the processing loop.
  ScriptedModule module(20, 0);
  ASSERT_EQ(0, pt.RegisterModule(&module));
  EXPECT_FALSE(pt.Process());
  EXPECT_EQ(0, module.processed());
}

TEST(ProcessThreadTest, FailedWaitEndsThePassButNotTheLoop) {
  // The error return comes before the check for a thread object, so the pass gives true here
  // although PretendRunning was not called.
  TestProcessThread pt(kEventError);
  ScriptedModule module(20, 0);
  ASSERT_EQ(0, pt.RegisterModule(&module));
  EXPECT_TRUE(pt.Process());
  EXPECT_EQ(0, module.processed());
}

TEST(ProcessThreadTest, RegistrationRules) {
  TestProcessThread pt;
  // Both modules are due at once, so the pass at the end skips the wait and the thread check with
  // it.
  ScriptedModule a(0, 0);
  ScriptedModule b(0, 0);
  EXPECT_EQ(0, pt.RegisterModule(&a));
  EXPECT_EQ(1, pt.sets) << "registering wakes the loop";
  EXPECT_EQ(-1, pt.RegisterModule(&a));
  EXPECT_EQ(1, pt.sets);
  EXPECT_EQ(0, pt.RegisterModule(&b));
  EXPECT_EQ(0, pt.DeRegisterModule(&a));
  EXPECT_EQ(-1, pt.DeRegisterModule(&a));
  EXPECT_EQ(2, pt.sets) << "removing does not wake the loop";
  // Only b is left: one pass processes it once.
  EXPECT_TRUE(pt.Process());
  EXPECT_EQ(0, a.processed());
  EXPECT_EQ(1, b.processed());
}

// A module on the real thread that is always due and counts its calls.
class CountingModule : public Module {
 public:
  int32_t ChangeUniqueId(const int32_t) override { return 0; }
  int32_t TimeUntilNextProcess() override { return 0; }
  int32_t Process() override {
    // Testing for exactly 5 signals the event once, however many passes follow before the thread
    // stops.
    if (++processed == 5)
      fifth->Set();
    return 0;
  }
  std::atomic<int> processed{0};
  std::unique_ptr<EventWrapper> fifth{EventWrapper::Create()};
};

TEST(ProcessThreadTest, ThreadProcessesADueModuleOnEveryPass) {
  std::unique_ptr<ProcessThread> pt(ProcessThread::CreateProcessThread());
  CountingModule module;
  EXPECT_EQ(0, pt->Stop()) << "stopping an idle process thread";
  ASSERT_EQ(0, pt->Start());
  EXPECT_EQ(-1, pt->Start());
  ASSERT_EQ(0, pt->RegisterModule(&module));
  EXPECT_EQ(kEventSignaled, module.fifth->Wait(kGenerousMs));
  EXPECT_EQ(0, pt->Stop());
  // It can be started again after a successful Stop.
  ASSERT_EQ(0, pt->Start());
  EXPECT_EQ(0, pt->Stop());
  // The module is declared after pt and so destroyed before it. The thread must have stopped and
  // the module be deregistered by then.
  EXPECT_EQ(0, pt->DeRegisterModule(&module));
}

}  // namespace
}  // namespace morva
