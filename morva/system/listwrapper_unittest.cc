/*
 * Tests the list's order, count and ownership, pushes from several threads, and the trace line
 * left by a list or map destroyed while filled. Order is checked by walking from First through
 * Next and comparing addresses. The trace test installs a CountingCallback that collects lines as
 * they are delivered, then waits for the expected one before counting.
 */
#include "morva/system/listwrapper.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "morva/system/mapwrapper.h"
#include "morva/system/trace.h"

namespace morva {
namespace {

// The walk takes no lock, so no other thread may change the list meanwhile. Unsigned items would
// show up as null.
std::vector<void*> Contents(const ListWrapper& list) {
  std::vector<void*> out;
  for (ListItem* item = list.First(); item; item = list.Next(item)) {
    out.push_back(item->GetItem());
  }
  return out;
}

TEST(ListWrapperTest, PushFrontOnEmptyListThenEraseTheOnlyItem) {
  ListWrapper list;
  int value = 7;
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.First(), nullptr);
  EXPECT_EQ(list.PushFront(&value), 0);
  EXPECT_FALSE(list.Empty());
  EXPECT_EQ(list.GetSize(), 1u);
  ListItem* item = list.First();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetItem(), &value);
  EXPECT_EQ(list.Next(item), nullptr);
  EXPECT_EQ(list.Erase(item), 0);
  // Empty looks at both ends, so erasing the sole item has to clear the last pointer as well as
  // the first.
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(list.GetSize(), 0u);
  EXPECT_EQ(list.First(), nullptr);
  // The list is usable again; a push at the back is its only item.
  EXPECT_EQ(list.PushBack(&value), 0);
  EXPECT_EQ(Contents(list), std::vector<void*>{&value});
  EXPECT_EQ(list.PopFront(), 0);
  EXPECT_TRUE(list.Empty());
}

TEST(ListWrapperTest, KeepsOrderAcrossPushesAndErases) {
  ListWrapper list;
  // The array just supplies distinct addresses; its values are never read.
  int v[5];
  // The pushes build the list as 2, then 1 2, 1 2 3, 0 1 2 3 and finally 0 1 2 3 4.
  list.PushBack(&v[2]);
  list.PushFront(&v[1]);
  list.PushBack(&v[3]);
  list.PushFront(&v[0]);
  list.PushBack(&v[4]);
  EXPECT_EQ(Contents(list), (std::vector<void*>{&v[0], &v[1], &v[2], &v[3], &v[4]}));
  EXPECT_EQ(list.GetSize(), 5u);

  // Middle, last, then first.
  ListItem* middle = list.Next(list.Next(list.First()));
  EXPECT_EQ(list.Erase(middle), 0);
  // The list gives no access to its last item, so the test walks to it. Erasing it must move the
  // end back to v[3], which the later push relies on.
  ListItem* last = list.First();
  while (list.Next(last)) last = list.Next(last);
  EXPECT_EQ(list.Erase(last), 0);
  EXPECT_EQ(list.PopFront(), 0);
  EXPECT_EQ(Contents(list), (std::vector<void*>{&v[1], &v[3]}));
  // A push at the back after erasing the last item links to the new last.
  list.PushBack(&v[4]);
  EXPECT_EQ(Contents(list), (std::vector<void*>{&v[1], &v[3], &v[4]}));
  EXPECT_EQ(list.GetSize(), 3u);
}

TEST(ListWrapperTest, RefusesMissingItems) {
  ListWrapper list;
  EXPECT_EQ(list.Erase(nullptr), -1);
  EXPECT_EQ(list.PopFront(), -1);
  EXPECT_EQ(list.Next(nullptr), nullptr);
  EXPECT_EQ(list.GetSize(), 0u);
}

TEST(ListWrapperTest, UnsignedItems) {
  ListWrapper list;
  list.PushBackUnsigned(0u);
  list.PushBackUnsigned(0xFFFFFFFFu);
  ListItem* first = list.First();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetUnsignedItem(), 0u);
  // The null pointer is what marks an unsigned item here, since 0 is a valid value.
  EXPECT_EQ(first->GetItem(), nullptr);
  EXPECT_EQ(list.Next(first)->GetUnsignedItem(), 0xFFFFFFFFu);
}

TEST(ListWrapperTest, ConcurrentPushesAreAllKept) {
  ListWrapper list;
  constexpr unsigned kPerThread = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      // The threads push without a lock of their own, relying on the one that the list takes for
      // adding.
      for (unsigned i = 0; i < kPerThread; ++i) list.PushBackUnsigned(i);
    });
  }
  for (auto& t : threads) t.join();
  // The threads are joined by now, so the count and the links can be read without a lock.
  EXPECT_EQ(list.GetSize(), 3 * kPerThread);
  unsigned walked = 0;
  for (ListItem* item = list.First(); item; item = list.Next(item)) ++walked;
  // The walk checks the links apart from the counter, because a lost update could spoil one and
  // not the other. Both must give 3 * 5000 = 15000.
  EXPECT_EQ(walked, 3 * kPerThread);
  // PopFront returns -1 once the list is empty, which ends the loop.
  while (list.PopFront() == 0) {
  }
  EXPECT_TRUE(list.Empty());
}

TEST(ListWrapperTest, DestroyingAFilledListFreesItemsNotWhatTheyPointTo) {
  // Leak checking of the test build catches items left behind.
  auto pointee = std::make_unique<int>(42);
  {
    ListWrapper list;
    list.PushBack(pointee.get());
    // Two items share one pointee, so a list that freed what its items point to would free it
    // twice.
    list.PushBack(pointee.get());
    list.PushBackUnsigned(3);
  }
  EXPECT_EQ(*pointee, 42);
}

// Lines arrive from the trace's writer thread while the test thread counts them, so both sides
// lock mutex_. Entries with the same index in lines_ and levels_ belong to the same line.
class CountingCallback : public TraceCallback {
 public:
  void OnTraceLine(TraceLevel level, const char* text, int length) override {
    // A negative length becomes 0, since converting it to size_t would give a huge size.
    std::string line(text, length > 0 ? static_cast<size_t>(length) : 0);
    // The writer thread's own start and stop lines arrive whenever it gets
    // to run; only the test's lines are counted.
    if (line.find("Thread with") != std::string::npos) return;
    std::lock_guard<std::mutex> guard(mutex_);
    lines_.push_back(std::move(line));
    levels_.push_back(level);
  }
  // Counts the lines containing the needle. The level is taken from the last match and left
  // untouched when there is none.
  int Count(const std::string& needle, TraceLevel* level = nullptr) {
    std::lock_guard<std::mutex> guard(mutex_);
    int count = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
      if (lines_[i].find(needle) != std::string::npos) {
        ++count;
        if (level) *level = levels_[i];
      }
    }
    return count;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<TraceLevel> levels_;
};

TEST(ContainerLeakTraceTest, FilledContainerTracesTheLeakLineOnce) {
  struct Case {
    const char* line;
    std::function<void(int*)> fill_and_destroy;
  };
  const Case cases[] = {
      {"Potential memory leak in ListWrapper",
       [](int* pointee) {
         ListWrapper list;
         list.PushBack(pointee);
         list.PushBack(pointee);
       }},
      {"Potential memory leak in MapWrapper",
       [](int* pointee) {
         MapWrapper map;
         map.Insert(1, pointee);
         map.Insert(2, pointee);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CountingCallback callback;
    uint32_t old_filter = 0;
    // The filter is set through static calls and would carry over to later tests, so the old value
    // is kept and put back at the end of the case.
    Trace::LevelFilter(old_filter);
    Trace::CreateTrace();
    Trace::SetLevelFilter(kTraceAll);
    ASSERT_EQ(Trace::SetTraceCallback(&callback), 0);
    {
      // Both are destroyed at the closing brace while the callback is installed, so a leak line
      // from the empty list or map would raise the counts below.
      ListWrapper empty_list;  // empty containers trace nothing
      MapWrapper empty_map;
    }
    int pointee = 5;
    // The container is destroyed inside this call, so the leak has been traced when it returns,
    // even if the line is not delivered yet.
    c.fill_and_destroy(&pointee);
    // The writer thread hands lines out asynchronously.
    for (int i = 0; i < 2000 && callback.Count(c.line) == 0; ++i) {
      // With 2000 rounds of at least 1 ms, a line that never comes fails the count after two
      // seconds or more instead of hanging the test.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The callback is a local of this round, so it is detached before it goes out of scope.
    Trace::SetTraceCallback(nullptr);
    Trace::ReturnTrace();
    Trace::SetLevelFilter(old_filter);
    TraceLevel level = kTraceNone;
    EXPECT_EQ(callback.Count(c.line, &level), 1);
    EXPECT_EQ(level, kTraceMemory);
    // A further line with the utility prefix, or a leak line without it, would make these counts
    // differ.
    EXPECT_EQ(callback.Count("UTILITY:"), callback.Count("Potential memory leak"));
    EXPECT_EQ(pointee, 5);
  }
}

}  // namespace
}  // namespace morva
