// Message queue and thread figures: posting throughput across threads,
// delayed posts through the heap, and synchronous Send round trips. Each
// figure that has one is set beside a plain mutex-and-deque queue (whose
// consumer is woken only when it waits) measured in the same run:
// "x_baseline" is our rate over the plain queue's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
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

// The baseline: a mutex, a deque and a condition variable that is notified
// only while the consumer waits on it.
class PlainQueue {
 public:
  void Post(MessageHandler* handler, uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(Message{handler, id, nullptr, 0});
    if (waiting_) cv_.notify_one();
  }
  Message Get() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (items_.empty()) {
      waiting_ = true;
      cv_.wait(lock);
      waiting_ = false;
    }
    Message msg = items_.front();
    items_.pop_front();
    return msg;
  }
  bool TryGet(Message* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (items_.empty()) return false;
    *out = items_.front();
    items_.pop_front();
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Message> items_;
  bool waiting_ = false;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                       start)
      .count();
}

// Posts per second through the plain queue: |producers| threads post
// |per_producer| each to one consumer thread that dispatches them.
double PlainPostsPerSecond(int producers, int per_producer) {
  PlainQueue queue;
  const int64_t total = static_cast<int64_t>(producers) * per_producer;
  auto start = std::chrono::steady_clock::now();
  std::thread consumer([&] {
    for (int64_t i = 0; i < total; ++i) {
      Message msg = queue.Get();
      msg.handler->OnMessage(&msg);
    }
  });
  std::vector<std::thread> threads;
  CountingHandler handler;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&] {
      for (int i = 0; i < per_producer; ++i) queue.Post(&handler, 1);
    });
  }
  for (auto& t : threads) t.join();
  consumer.join();
  return static_cast<double>(total) / SecondsSince(start);
}

// Producers on range(0) threads post to one worker thread, which dispatches
// them; one iteration ends when the worker has handled every post.
void BM_PostAcrossThreads(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  constexpr int kPerProducer = 20000;
  // The best of three, so a slow start does not flatter the ratio.
  double baseline = 0;
  for (int i = 0; i < 3; ++i)
    baseline = std::max(baseline, PlainPostsPerSecond(producers, kPerProducer));
  auto start = std::chrono::steady_clock::now();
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
  const double ours = static_cast<double>(expected) / SecondsSince(start);
  worker.Stop();
  state.counters["baseline_Mps"] = baseline / 1e6;
  state.counters["x_baseline"] = ours / baseline;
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
  NoopHandler handler;
  Message msg;
  constexpr int kRounds = 200000;
  PlainQueue plain;
  auto plain_start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    plain.Post(&handler, 1);
    plain.TryGet(&msg);
    benchmark::DoNotOptimize(msg);
  }
  const double plain_s = SecondsSince(plain_start) / kRounds;
  vesk_base::MessageQueue queue;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    queue.Post(&handler, 1);
    queue.Get(&msg, 0);
  }
  const double ours_s =
      SecondsSince(start) / static_cast<double>(state.iterations());
  state.counters["baseline_ns"] = plain_s * 1e9;
  state.counters["x_baseline"] = plain_s / ours_s;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PostAndGetSameThread);

// A synchronous Send from the bench thread to a worker and back.
// Its baseline: the same round trip through two plain queues.
double PlainRoundTripsPerSecond(int rounds) {
  PlainQueue to_worker;
  PlainQueue to_caller;
  NoopHandler handler;
  std::thread worker([&] {
    for (int i = 0; i < rounds; ++i) {
      Message msg = to_worker.Get();
      msg.handler->OnMessage(&msg);
      to_caller.Post(&handler, 2);
    }
  });
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    to_worker.Post(&handler, 1);
    to_caller.Get();
  }
  const double spent = SecondsSince(start);
  worker.join();
  return rounds / spent;
}

void BM_SendRoundTrip(benchmark::State& state) {
  double baseline = 0;
  for (int i = 0; i < 3; ++i)
    baseline = std::max(baseline, PlainRoundTripsPerSecond(20000));
  Thread::Current();  // the bench thread gets its Thread once, up front
  Thread worker;
  worker.Start();
  NoopHandler handler;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!worker.Send(&handler)) state.SkipWithError("send refused");
  }
  const double ours =
      static_cast<double>(state.iterations()) / SecondsSince(start);
  worker.Stop();
  state.counters["baseline_per_s"] = baseline;
  state.counters["x_baseline"] = ours / baseline;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
