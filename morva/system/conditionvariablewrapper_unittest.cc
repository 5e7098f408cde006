/*
 * Runs each condition variable test on the native form and on the emulation, picked by the test
 * parameter. SetUp makes that choice before it creates the condition variable and TearDown sets it
 * back, since the choice is process-wide. The tests change their shared counters and flags under
 * the fixture's lock, so a thread either sees a change before it sleeps or is already asleep when
 * the wake comes.
 */
#include "morva/system/conditionvariablewrapper.h"
#include "morva/system/generouswait_testutil.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/conditionvariablelinux.h"
#include "morva/system/criticalsectionwrapper.h"

namespace morva {
namespace {

class ConditionVariableTest
    : public ::testing::TestWithParam<NativePrimitives> {
 protected:
  void SetUp() override {
    ConditionVariableLinux::SetNativeAvailabilityForTesting(GetParam());
    cond_.reset(ConditionVariableWrapper::CreateConditionVariable());
    lock_.reset(CriticalSectionWrapper::CreateCriticalSection());
    // Stops the test if creation picked the other form, which would leave the wanted one untested.
    ASSERT_EQ(static_cast<ConditionVariableLinux*>(cond_.get())->native(),
              GetParam() == NativePrimitives::kAvailable);
  }
  void TearDown() override {
    cond_.reset();
    ConditionVariableLinux::SetNativeAvailabilityForTesting(
        NativePrimitives::kAvailable);
  }

  // True when another thread can enter the lock right now.
  bool OtherThreadCanEnter() {
    // The caller must hold the lock exactly once, as the single Leave below has to free it for the
    // other thread.
    std::atomic<bool> entered{false};
    std::thread other([&] {
      lock_->Enter();
      entered = true;
      lock_->Leave();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Read once, because the flag may still turn true later and the branch below must match the
    // returned value.
    const bool result = entered;
    if (!result) {
      // Let it finish once we give the lock up.
      lock_->Leave();
      // Joining with the lock still held would deadlock, as the other thread is waiting in Enter.
      other.join();
      lock_->Enter();
    } else {
      other.join();
    }
    return result;
  }

  std::unique_ptr<ConditionVariableWrapper> cond_;
  std::unique_ptr<CriticalSectionWrapper> lock_;
};

TEST_P(ConditionVariableTest, TimedSleepRunsOutWithTheLockHeldAgain) {
  lock_->Enter();
  EXPECT_FALSE(cond_->Sleep(*lock_, 10));
  EXPECT_FALSE(OtherThreadCanEnter());
  lock_->Leave();
}

TEST_P(ConditionVariableTest, WakeWithoutSleepersIsNotKept) {
  // Neither a Wake nor a WakeAll with nobody sleeping may wake a thread that
  // starts sleeping afterwards.
  for (const bool wake_all : {false, true}) {
    SCOPED_TRACE(wake_all ? "WakeAll" : "Wake");
    if (wake_all) {
      cond_->WakeAll();
    } else {
      cond_->Wake();
    }
    lock_->Enter();
    // A wake kept from before would end this sleep early and return true.
    EXPECT_FALSE(cond_->Sleep(*lock_, 20));
    lock_->Leave();
  }
}

TEST_P(ConditionVariableTest, WakeHandsEveryItemToAConsumer) {
  // Two consumers, one producer that wakes one sleeper per item.
  constexpr int kItems = 2000;
  int available = 0;
  int consumed = 0;
  bool done = false;
  bool lost_wakeup = false;
  auto consumer = [&] {
    lock_->Enter();
    while (true) {
      // The condition is tested before each sleep, so an item added while nobody slept is still
      // taken, and a woken consumer that finds the item gone sleeps again.
      while (available == 0 && !done) {
        if (!cond_->Sleep(*lock_, kGenerousMs)) lost_wakeup = true;
      }
      // With no item left, the inner loop ends only when done is set, so the remaining items are
      // consumed first.
      if (available == 0) break;
      --available;
      ++consumed;
    }
    lock_->Leave();
  };
  std::thread c1(consumer), c2(consumer);
  for (int i = 0; i < kItems; ++i) {
    lock_->Enter();
    ++available;
    cond_->Wake();
    lock_->Leave();
  }
  lock_->Enter();
  // Wait until the consumers drained everything, then release them.
  while (available > 0) {
    lock_->Leave();
    std::this_thread::yield();
    lock_->Enter();
  }
  done = true;
  // Both consumers may be asleep here, and a single Wake could leave one of them waiting.
  cond_->WakeAll();
  lock_->Leave();
  c1.join();
  c2.join();
  EXPECT_EQ(consumed, kItems);
  EXPECT_FALSE(lost_wakeup);
}

TEST_P(ConditionVariableTest, WakeAllWakesEverySleeperRepeatedly) {
  // Three sleepers per round; several rounds exercise both generations of
  // the emulation's wake-all events.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    int sleeping = 0;
    bool go = false;
    std::atomic<int> woken{0};
    std::atomic<int> timed_out{0};
    std::vector<std::thread> sleepers;
    for (int i = 0; i < 3; ++i) {
      sleepers.emplace_back([&] {
        lock_->Enter();
        // The lock is held from here until Sleep leaves it, so whoever reads 3 under the lock
        // knows that all three threads are asleep.
        ++sleeping;
        while (!go) {
          if (!cond_->Sleep(*lock_, kGenerousMs)) ++timed_out;
        }
        ++woken;
        lock_->Leave();
      });
    }
    lock_->Enter();
    while (sleeping < 3) {
      lock_->Leave();
      std::this_thread::yield();
      lock_->Enter();
    }
    go = true;
    // Called with the lock held, so no sleeper can return from Sleep before go is set and the lock
    // is left.
    cond_->WakeAll();
    lock_->Leave();
    for (auto& t : sleepers) t.join();
    EXPECT_EQ(woken, 3);
    EXPECT_EQ(timed_out, 0);

    // The wake-all is spent: a new sleeper is not woken by it.
    lock_->Enter();
    EXPECT_FALSE(cond_->Sleep(*lock_, 10));
    lock_->Leave();
  }
}

INSTANTIATE_TEST_SUITE_P(NativeAndEmulated, ConditionVariableTest,
                         ::testing::Values(NativePrimitives::kAvailable,
                                           NativePrimitives::kMissing),
                         [](const auto& info) {
                           return std::string(info.param ==
                                                      NativePrimitives::kAvailable
                                                  ? "Native"
                                                  : "Emulated");
                         });

}  // namespace
}  // namespace morva
