// Message queue and thread figures: posting throughput across threads,
// delayed posts through the heap, and synchronous Send round trips.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "vesk/base/messagequeue.h"
#include "vesk/base/thread.h"

namespace {

using vesk_base::Message;
using vesk_base::MessageHandler;
using vesk_base::Thread;

class CountingHandler : public MessageHandler {
 public:
  void OnMessage(Message*) override {
    count.fetch_add(1, std::memory_order_relaxed);
  }
  std::atomic<int64_t> count{0};
};

class NoopHandler : public MessageHandler {
 public:
  void OnMessage(Message*) override {}
};

// Producers on range(0) threads post to one worker thread, which dispatches
// them; one iteration ends when the worker has handled every post.
void BM_PostAcrossThreads(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  constexpr int kPerProducer = 20000;
  Thread worker;
  worker.Start();
  CountingHandler handler;
  int64_t expected = 0;
  for (auto _ : state) {
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&] {
        for (int i = 0; i < kPerProducer; ++i) worker.Post(&handler, 1);
      });
    }
    for (auto& t : threads) t.join();
    expected += static_cast<int64_t>(producers) * kPerProducer;
    // Sends overtake posts, so wait for the count itself.
    while (handler.count.load(std::memory_order_relaxed) < expected)
      std::this_thread::yield();
  }
  worker.Stop();
  state.SetItemsProcessed(state.iterations() * producers * kPerProducer);
}
BENCHMARK(BM_PostAcrossThreads)->Arg(1)->Arg(2)->Arg(4)->UseRealTime();

// One thread posts range(0) delayed messages with distinct, already passed
// trigger times (so each goes through the heap) and drains them with Get.
void BM_DelayedPostAndDrain(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  vesk_base::MessageQueue queue;
  NoopHandler handler;
  std::mt19937 rng(1);
  std::vector<int> delays(count);
  for (int& d : delays) d = -static_cast<int>(rng() % 100000) - 1;
  for (auto _ : state) {
    for (int d : delays) queue.PostDelayed(d, &handler, 1);
    Message msg;
    int got = 0;
    while (got < count && queue.Get(&msg, 0)) ++got;
    if (got != count) state.SkipWithError("missing delayed messages");
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DelayedPostAndDrain)->Arg(100)->Arg(10000);

// Post followed by Get on the same queue: the floor of the posting path.
void BM_PostAndGetSameThread(benchmark::State& state) {
  vesk_base::MessageQueue queue;
  NoopHandler handler;
  Message msg;
  for (auto _ : state) {
    queue.Post(&handler, 1);
    queue.Get(&msg, 0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostAndGetSameThread);

// A synchronous Send from the bench thread to a worker and back.
void BM_SendRoundTrip(benchmark::State& state) {
  Thread::Current();  // the bench thread gets its Thread once, up front
  Thread worker;
  worker.Start();
  NoopHandler handler;
  for (auto _ : state) {
    if (!worker.Send(&handler)) state.SkipWithError("send refused");
  }
  worker.Stop();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
