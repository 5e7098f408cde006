/*
 * Checks that the lock counts its holder's entries and excludes other threads, and that Atomic32
 * returns the new value of each step, also under contention.
 */
#include "morva/system/criticalsectionwrapper.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/atomic32.h"

namespace morva {
namespace {

TEST(CriticalSectionWrapperTest, HolderMustLeaveAsOftenAsItEntered) {
  std::unique_ptr<CriticalSectionWrapper> lock(
      CriticalSectionWrapper::CreateCriticalSection());
  lock->Enter();
  lock->Enter();  // recursive: must not deadlock
  std::atomic<bool> other_entered{false};
  std::thread other([&] {
    lock->Enter();
    other_entered = true;
    lock->Leave();
  });
  lock->Leave();
  // Still held once: the other thread must stay out.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Two entries and one Leave keep the lock held, so the other thread is still blocked in Enter.
  EXPECT_FALSE(other_entered);
  lock->Leave();
  other.join();
  EXPECT_TRUE(other_entered);
}

TEST(CriticalSectionWrapperTest, ScopedGuardSerialisesThreads) {
  std::unique_ptr<CriticalSectionWrapper> lock(
      CriticalSectionWrapper::CreateCriticalSection());
  // A read-modify-write that loses updates unless the guard excludes.
  int64_t counter = 0;
  constexpr int kPerThread = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        // The guard is taken anew for each step, which lets the threads interleave; exclusion must
        // still yield 3 * 20000 = 60000.
        CriticalSectionScoped cs(lock.get());
        counter = counter + 1;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 3 * kPerThread);
}

TEST(Atomic32Test, IncrementAndDecrementGiveTheNewValue) {
  Atomic32 value(5);
  EXPECT_EQ(++value, 6);
  EXPECT_EQ(--value, 5);
  EXPECT_EQ(--value, 4);
  EXPECT_EQ(value.Value(), 4);

  Atomic32 negative(-1);
  EXPECT_EQ(++negative, 0);
  EXPECT_EQ(--negative, -1);
}

TEST(Atomic32Test, ConcurrentIncrementsEachSeeADistinctValue) {
  Atomic32 value(0);
  constexpr int kPerThread = 10000;
  constexpr int kThreads = 3;
  std::vector<std::vector<int32_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop goes on changing it. Each thread appends to
    // its own vector, so no lock is needed.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) seen[t].push_back(++value);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(value.Value(), kThreads * kPerThread);
  // Values run from 1 to 30000, so the extra slot lets them index directly and slot 0 stays
  // unused.
  std::vector<bool> hit(kThreads * kPerThread + 1, false);
  for (const auto& values : seen) {
    for (int32_t v : values) {
      // The range is asserted first, as a value outside it would index past the vector.
      ASSERT_GE(v, 1);
      ASSERT_LE(v, kThreads * kPerThread);
      EXPECT_FALSE(hit[v]) << "value " << v << " returned twice";
      hit[v] = true;
    }
  }
}

}  // namespace
}  // namespace morva
