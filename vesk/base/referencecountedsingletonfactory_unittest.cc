/*
 * Checks that the factory sets its instance up once, shares it, and destroys it with the last
 * reference. CountingFactory records setup attempts and live instances and can be told to fail, so
 * the tests see both ends of the lifetime from outside. The cases cover nested references, a
 * surplus release, recovery after a failed setup, and eight threads at once.
 */
#include "vesk/base/referencecountedsingletonfactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vesk/base/socketadapters_testutil.h"

namespace vesk_base {
namespace {

struct Instance {
  explicit Instance(int* alive) : alive_(alive) { ++*alive_; }
  ~Instance() { --*alive_; }
  int* alive_;
};

class CountingFactory : public ReferenceCountedSingletonFactory<Instance> {
 public:
  bool fail = false;
  std::atomic<int> setups{0};
  // Each test must release its references before the factory goes: instance_ lives in the base
  // class and outlasts this member, which ~Instance writes to.
  int alive = 0;

 protected:
  bool SetupInstance() override {
    ++setups;
    if (fail) return false;
    instance_ = std::make_unique<Instance>(&alive);
    return true;
  }
};

TEST(ReferenceCountedSingletonFactoryTest, SetUpByTheFirstReferenceCleanedUpByTheLast) {
  testing_util::LogCapture log(LS_VERBOSE);
  CountingFactory factory;
  Instance* first = factory.GetInstance();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, factory.GetInstance());
  EXPECT_EQ(1, factory.setups);
  EXPECT_EQ(2, factory.ref_count());
  EXPECT_TRUE(log.Contains("Number of references: 2"));
  factory.ReleaseInstance();
  EXPECT_EQ(1, factory.alive);
  factory.ReleaseInstance();
  EXPECT_EQ(0, factory.alive);
  EXPECT_TRUE(log.Contains("Number of references: 0"));
  // A release too many leaves the count at zero; the next reference sets
  // the instance up again.
  factory.ReleaseInstance();
  EXPECT_EQ(0, factory.ref_count());
  EXPECT_TRUE(log.Contains("Released an instance that holds no reference."));
  ASSERT_NE(nullptr, factory.GetInstance());
  EXPECT_EQ(2, factory.setups);
  factory.ReleaseInstance();
}

TEST(ReferenceCountedSingletonFactoryTest, FailedSetUpGivesNoReference) {
  testing_util::LogCapture log(LS_VERBOSE);
  CountingFactory factory;
  factory.fail = true;
  EXPECT_EQ(nullptr, factory.GetInstance());
  EXPECT_EQ(0, factory.ref_count());
  EXPECT_TRUE(log.Contains("Failed to setup instance"));
  factory.fail = false;
  EXPECT_NE(nullptr, factory.GetInstance());
  // The failed attempt counts as well: with the reference count still 0, the second call ran the
  // setup again.
  EXPECT_EQ(2, factory.setups);
  factory.ReleaseInstance();
}

TEST(ReferenceCountedSingletonFactoryTest, ThreadsShareOneInstance) {
  CountingFactory factory;
  std::vector<std::thread> threads;
  std::vector<Instance*> seen(8, nullptr);
  for (size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop goes on changing it; each thread writes only
    // its own slot.
    threads.emplace_back([&, i] { seen[i] = factory.GetInstance(); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(1, factory.setups);
  for (Instance* instance : seen) EXPECT_EQ(seen[0], instance);
  // Joined threads must be dropped, since joining them again in the second loop would throw.
  threads.clear();
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&] { factory.ReleaseInstance(); });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, factory.alive);
}

}  // namespace
}  // namespace vesk_base
