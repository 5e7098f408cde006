/*
 * Checks that the lock admits its owner repeatedly, keeps other threads out until the last hold is
 * released, and protects a shared counter.
 */
#include "vesk/base/criticalsection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace vesk_base {
namespace {

TEST(CriticalSectionTest, OwnerMayReenterOthersMayNot) {
  CriticalSection cs;
  cs.Enter();
  {
    CritScope again(&cs);  // re-entry by the owner must not deadlock
    // This is the third hold; the Leave below and the end of the scope bring it back to one.
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
  }
  bool other_got_it = true;
  // The attempt needs another thread, as the owner would simply be let in again.
  std::thread([&] { other_got_it = cs.TryEnter(); }).join();
  EXPECT_FALSE(other_got_it) << "still held once by this thread";

  cs.Leave();
  std::thread([&] {
    other_got_it = cs.TryEnter();
    if (other_got_it)
      cs.Leave();
  }).join();
  EXPECT_TRUE(other_got_it) << "every Enter was matched by a Leave";
}

TEST(CriticalSectionTest, ScopesExcludeEachOther) {
  CriticalSection cs;
  int counter = 0;  // plain int: a lost update shows a broken lock
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        CritScope lock(&cs);
        ++counter;
      }
    });
  }
  for (std::thread& t : threads)
    t.join();
  EXPECT_EQ(counter, 4 * 20000);
}

}  // namespace
}  // namespace vesk_base
