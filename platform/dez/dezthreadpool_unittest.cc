/*
 * Exercises the pool and the semaphore with real threads. Work items append a value to a
 * mutex-guarded log, and the pool tests wait for the log to reach a length before comparing its
 * order. One case shrinks the pool from inside a work item, and the semaphore case follows the
 * count step by step.
 */
#include "platform/dez/dezthreadpool.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/dez/dezsemaphore.h"

namespace platform {
namespace {

struct PoolTestLog {
  std::mutex lock;
  std::vector<int> ran;
  DezThreadPool* pool = nullptr;
};
struct PoolTestItem {
  PoolTestLog* log;
  int value;
};
void PoolTestRun(void* user) {
  PoolTestItem* item = static_cast<PoolTestItem*>(user);
  std::lock_guard<std::mutex> hold(item->log->lock);
  item->log->ran.push_back(item->value);
}
// Polls under the log's lock and yields between looks. It waits without a limit, so n must not
// exceed the number of items that will run.
void PoolTestWaitFor(PoolTestLog* log, size_t n) {
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(log->lock);
      if (log->ran.size() >= n) return;
    }
    std::this_thread::yield();
  }
}

TEST(DezThreadPoolTest, QueuesInOrderWithAndWithoutThreads) {
  DezThreadPool pool;
  ASSERT_NE(nullptr, DezThreadPoolConstruct(&pool, "pool test", 0, 3, 0, DezGetDefaultAllocator()));
  PoolTestLog log;
  PoolTestItem items[4] = {{&log, 1}, {&log, 2}, {&log, 3}, {&log, 4}};
  // No thread: AddWork queues, TryAddWork refuses; a full queue refuses.
  EXPECT_FALSE(DezThreadPoolTryAddWork(&pool, PoolTestRun, &items[0]));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(DezThreadPoolAddWork(&pool, PoolTestRun, &items[i]));
  EXPECT_FALSE(DezThreadPoolAddWork(&pool, PoolTestRun, &items[3]));
  EXPECT_EQ(3u, DezThreadPoolGetPending(&pool));
  ASSERT_TRUE(DezThreadPoolSetNumThreads(&pool, 1));
  PoolTestWaitFor(&log, 3);
  // Read without the lock: all three queued items have run, and the fourth is not queued yet.
  EXPECT_EQ((std::vector<int>{1, 2, 3}), log.ran);
  EXPECT_TRUE(DezThreadPoolTryAddWork(&pool, PoolTestRun, &items[3]));
  PoolTestWaitFor(&log, 4);
  EXPECT_FALSE(DezThreadPoolSetNumThreads(&pool, kDezThreadPoolMaxThreads + 1));
  ASSERT_TRUE(DezThreadPoolSetNumThreads(&pool, 4));
  EXPECT_EQ(4, DezThreadPoolGetNumThreads(&pool));
  ASSERT_TRUE(DezThreadPoolSetNumThreads(&pool, 0));
  EXPECT_EQ(0, DezThreadPoolGetNumThreads(&pool));
  DezThreadPoolDestruct(&pool);
  // Refused for a queue capacity of 0, and the next call for a priority of 9, which the test takes
  // to be outside the kit's range.
  EXPECT_EQ(nullptr, DezThreadPoolConstruct(&pool, "pool test", 0, 0, 1, DezGetDefaultAllocator()));
  EXPECT_EQ(nullptr, DezThreadPoolConstruct(&pool, "pool test", 9, 4, 1, DezGetDefaultAllocator()));
}

void PoolTestLeave(void* user) {
  PoolTestLog* log = static_cast<PoolTestLog*>(user);
  EXPECT_TRUE(DezThreadPoolSetNumThreads(log->pool, 0));  // from one of its threads
  // Logged after the change, so once the test sees the entry the target is already 0 and the next
  // item stays queued.
  std::lock_guard<std::mutex> hold(log->lock);
  log->ran.push_back(0);
}

TEST(DezThreadPoolTest, AThreadMayEmptyItsOwnPool) {
  DezThreadPool pool;
  ASSERT_NE(nullptr, DezThreadPoolConstruct(&pool, "pool test", 0, 4, 1, DezGetDefaultAllocator()));
  PoolTestLog log;
  log.pool = &pool;
  ASSERT_TRUE(DezThreadPoolAddWork(&pool, PoolTestLeave, &log));
  PoolTestWaitFor(&log, 1);
  // Queued work waits for a thread again; destruction drops it unrun.
  PoolTestItem item{&log, 5};
  EXPECT_TRUE(DezThreadPoolAddWork(&pool, PoolTestRun, &item));
  // The worker could not join itself, so its slot is still marked started and is joined here.
  // After that the log can be read without its lock.
  DezThreadPoolDestruct(&pool);
  EXPECT_EQ(std::vector<int>{0}, log.ran);
}

TEST(DezSemaphoreTest, CountsUpToItsMaximum) {
  DezSemaphore s;
  EXPECT_EQ(nullptr, DezSemaphoreConstruct(&s, 3, 2, DezGetDefaultAllocator()));
  ASSERT_NE(nullptr, DezSemaphoreConstruct(&s, 0, 2, DezGetDefaultAllocator()));
  EXPECT_FALSE(DezSemaphoreTryWait(&s));
  EXPECT_TRUE(DezSemaphoreRelease(&s));
  EXPECT_TRUE(DezSemaphoreRelease(&s));
  EXPECT_FALSE(DezSemaphoreRelease(&s));
  // The count has gone from 0 to 2 and refused a third Release. This call takes it to 1 and the
  // Wait to 0, so the waiter below depends on the next Release.
  EXPECT_TRUE(DezSemaphoreTryWait(&s));
  DezSemaphoreWait(&s);
  std::atomic<bool> woke{false};
  std::thread waiter([&] {
    DezSemaphoreWait(&s);
    woke = true;
  });
  // The waiter may block before this or arrive after it; the count of 1 is kept, so both orders
  // end the same way.
  EXPECT_TRUE(DezSemaphoreRelease(&s));
  waiter.join();
  EXPECT_TRUE(woke);
  DezSemaphoreDestruct(&s);
}

}  // namespace
}  // namespace platform
