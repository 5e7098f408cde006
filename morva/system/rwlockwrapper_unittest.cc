#include "morva/system/rwlockwrapper.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/conditionvariablelinux.h"
#include "morva/system/rwlocklinux.h"

namespace morva {
namespace {

// Runs every test with the native lock and with the emulation (the system
// "lacks" the native functions). The emulation's condition variables are
// emulated as well, so both emulations are exercised together.
class RWLockTest : public ::testing::TestWithParam<NativePrimitives> {
 protected:
  void SetUp() override {
    RWLockLinux::SetNativeAvailabilityForTesting(GetParam());
    ConditionVariableLinux::SetNativeAvailabilityForTesting(GetParam());
    lock_.reset(RWLockWrapper::CreateRWLock());
    ASSERT_TRUE(lock_);
  }
  void TearDown() override {
    lock_.reset();
    RWLockLinux::SetNativeAvailabilityForTesting(NativePrimitives::kAvailable);
    ConditionVariableLinux::SetNativeAvailabilityForTesting(
        NativePrimitives::kAvailable);
  }

  std::unique_ptr<RWLockWrapper> lock_;
};

TEST_P(RWLockTest, UsesTheFormTheSystemOffers) {
  const bool expect_native = GetParam() == NativePrimitives::kAvailable;
  EXPECT_EQ(static_cast<RWLockLinux*>(lock_.get())->native(), expect_native);
}

TEST_P(RWLockTest, WritersExcludeEveryoneReadersShare) {
  // Writers keep a == b, but write them in two steps; a reader that ever sees
  // them differ ran beside a writer.
  int64_t a = 0, b = 0;
  std::atomic<bool> torn{false};
  std::atomic<int> readers_inside{0};
  std::atomic<int> max_readers_inside{0};
  constexpr int kRounds = 3000;
  auto writer = [&] {
    for (int i = 0; i < kRounds; ++i) {
      lock_->AcquireLockExclusive();
      a = a + 1;
      std::this_thread::yield();
      b = b + 1;
      lock_->ReleaseLockExclusive();
    }
  };
  auto reader = [&] {
    for (int i = 0; i < kRounds; ++i) {
      lock_->AcquireLockShared();
      const int inside = ++readers_inside;
      int seen = max_readers_inside.load();
      while (inside > seen && !max_readers_inside.compare_exchange_weak(seen, inside)) {
      }
      if (a != b) torn = true;
      --readers_inside;
      lock_->ReleaseLockShared();
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(writer);
  threads.emplace_back(writer);
  threads.emplace_back(reader);
  threads.emplace_back(reader);
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn);
  EXPECT_EQ(a, 2 * kRounds);
  EXPECT_EQ(b, 2 * kRounds);
}

TEST_P(RWLockTest, WaitingWriterHoldsOffNewReadersAndGoesFirst) {
  std::mutex order_mutex;
  std::vector<std::string> order;
  auto note = [&](const char* what) {
    std::lock_guard<std::mutex> guard(order_mutex);
    order.push_back(what);
  };

  lock_->AcquireLockShared();  // the first reader holds the lock
  std::atomic<bool> writer_started{false};
  std::thread writer([&] {
    writer_started = true;
    lock_->AcquireLockExclusive();
    note("writer");
    lock_->ReleaseLockExclusive();
  });
  // Give the writer time to reach the lock and wait there, even on a loaded
  // machine where the thread starts late.
  while (!writer_started) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::atomic<bool> second_reader_in{false};
  std::thread reader([&] {
    lock_->AcquireLockShared();
    second_reader_in = true;
    note("reader");
    lock_->ReleaseLockShared();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A reader is active, but the waiting writer keeps the new one out.
  EXPECT_FALSE(second_reader_in);
  {
    std::lock_guard<std::mutex> guard(order_mutex);
    EXPECT_TRUE(order.empty());
  }
  lock_->ReleaseLockShared();
  writer.join();
  reader.join();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], "writer");
  EXPECT_EQ(order[1], "reader");
}

TEST_P(RWLockTest, ReleasedWriterLetsAllWaitingReadersIn) {
  lock_->AcquireLockExclusive();
  std::atomic<int> readers_in{0};
  std::atomic<bool> release{false};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      lock_->AcquireLockShared();
      ++readers_in;
      // Hold the shared lock until all three are in together.
      while (!release) std::this_thread::yield();
      lock_->ReleaseLockShared();
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(readers_in, 0);
  lock_->ReleaseLockExclusive();
  while (readers_in < 3) std::this_thread::yield();
  release = true;
  for (auto& t : readers) t.join();
  // And the lock is free again for a writer.
  lock_->AcquireLockExclusive();
  lock_->ReleaseLockExclusive();
}

INSTANTIATE_TEST_SUITE_P(NativeAndEmulated, RWLockTest,
                         ::testing::Values(NativePrimitives::kAvailable,
                                           NativePrimitives::kMissing,
                                           NativePrimitives::kLibraryMissing),
                         [](const auto& info) {
                           switch (info.param) {
                             case NativePrimitives::kAvailable:
                               return std::string("Native");
                             case NativePrimitives::kMissing:
                               return std::string("Emulated");
                             default:
                               return std::string("NoLibrary");
                           }
                         });

}  // namespace
}  // namespace morva
