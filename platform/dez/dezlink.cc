/*
 * Delays, paces and drops packets as a slow one-way link would. DezLinkSend fixes an accepted
 * packet's departure and arrival times at once and queues it; the thread in Run sleeps until the
 * front packet's arrival, then hands it to the callback. Departures follow one another and the
 * delay is constant, so arrivals never go backwards and Run needs to watch just the front.
 * DezLinkStart creates the shared state, and DezLinkStop joins the thread before freeing it.
 */
#include "platform/dez/dezlink.h"

#include <time.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace platform {

namespace {

int64_t DezLinkNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

}  // namespace

struct DezLinkPacket {
  std::vector<uint8_t> bytes;
  int64_t sent;
  int64_t departure;  // leaves the bottleneck
  int64_t arrival;
};

// |config|, |steps|, |deliver|, |user| and |start| are set before the thread starts and stay
// unchanged; the queue, |last_departure|, |quit|, the generator and the counters are shared under
// |mutex|.
struct DezLinkState {
  DezLinkConfig config;
  std::vector<DezLinkStep> steps;
  DezLinkDeliver deliver = nullptr;
  void* user = nullptr;
  int64_t start = 0;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<DezLinkPacket> packets;
  int64_t last_departure = 0;
  bool quit = false;
  std::mt19937 random;
  uint64_t overflows = 0;
  uint64_t losses = 0;
  std::thread thread;

  // With steps {0, 4000} and {20000, 1000}, 20000 ms after the start gives 1000000 bit/s. The
  // first step's rate also covers any time before it.
  uint32_t RateAt(int64_t now) const {
    const int64_t ms = (now - start) / 1000000;
    uint32_t kbps = steps.empty() ? 0 : steps[0].kbps;
    for (const DezLinkStep& s : steps) {
      if (s.at_ms > ms) break;
      kbps = s.kbps;
    }
    return kbps * 1000;
  }
  // Packets that have departed but not arrived are still in |packets|; they no longer take up room
  // before the bottleneck.
  size_t Queued(int64_t now) const {
    size_t bytes = 0;
    for (const DezLinkPacket& p : packets) {
      if (p.departure > now) bytes += p.bytes.size();
    }
    return bytes;
  }
  void Run() {
    std::unique_lock<std::mutex> hold(mutex);
    while (!quit) {
      if (packets.empty()) {
        wake.wait(hold);
        continue;
      }
      const int64_t now = DezLinkNow();
      if (packets.front().arrival > now) {
        // Any wake leads back to the top of the loop, so a stop, a new packet or a spurious wake
        // is checked afresh.
        wake.wait_for(hold, std::chrono::nanoseconds(packets.front().arrival - now));
        continue;
      }
      DezLinkPacket p = std::move(packets.front());
      packets.pop_front();
      // The callback runs unlocked so that it can call DezLinkSend or the query functions without
      // deadlock. |p| owns the bytes for the length of the call.
      hold.unlock();
      deliver(user, p.bytes.data(), p.bytes.size(), p.sent, now);
      hold.lock();
    }
  }
};

bool DezLinkParseTraceSteps(const std::string& text, DezLinkStep* steps, size_t room,
                            size_t* count, std::string* error) {
  std::istringstream in(text);
  std::string line;
  size_t n = 0;
  int line_number = 0;
  while (std::getline(in, line)) {
    ++line_number;
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    long long ms = 0;
    unsigned long kbps = 0;
    // |rest| catches text after the two numbers: "0 4000 extra" converts three values instead of
    // two and is refused.
    char rest = 0;
    // The rate in bit/s must fit 32 bits.
    if (sscanf(line.c_str(), "%lld %lu %c", &ms, &kbps, &rest) != 2 || ms < 0 ||
        kbps > UINT32_MAX / 1000) {
      *error = "line " + std::to_string(line_number) + ": expected \"ms kbit/s\"";
      return false;
    }
    if (n > 0 && ms < steps[n - 1].at_ms) {
      *error = "line " + std::to_string(line_number) + ": time goes backwards";
      return false;
    }
    if (n == room) {
      *error = "too many steps";
      return false;
    }
    steps[n++] = DezLinkStep{ms, static_cast<uint32_t>(kbps)};
  }
  if (n == 0) {
    *error = "no step";
    return false;
  }
  *count = n;
  return true;
}

bool DezLinkStart(DezLink* link, const DezLinkConfig& config, DezLinkDeliver deliver, void* user) {
  if (deliver == nullptr || config.step_count == 0 || config.steps == nullptr) return false;
  DezLinkState* state = new (std::nothrow) DezLinkState();
  if (state == nullptr) return false;
  state->config = config;
  // RateAt reads this copy, so the caller's array is not needed after the start.
  state->steps.assign(config.steps, config.steps + config.step_count);
  state->deliver = deliver;
  state->user = user;
  state->random.seed(config.seed);
  state->start = DezLinkNow();
  try {
    state->thread = std::thread([state] { state->Run(); });
  } catch (...) {
    delete state;
    return false;
  }
  link->state = state;
  return true;
}

void DezLinkStop(DezLink* link) {
  DezLinkState* state = link->state;
  if (state == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(state->mutex);
    state->quit = true;
  }
  state->wake.notify_all();
  // The join waits for a callback in progress, so the callback itself must not call DezLinkStop.
  state->thread.join();
  delete state;
  link->state = nullptr;
}

bool DezLinkSend(DezLink* link, const uint8_t* data, size_t length) {
  DezLinkState* state = link->state;
  if (state == nullptr) return false;
  const int64_t now = DezLinkNow();
  std::lock_guard<std::mutex> hold(state->mutex);
  // The draw comes before the queue check, so which sends are lost depends on the seed and the
  // order of calls, not on timing.
  if (state->config.loss > 0 &&
      std::uniform_real_distribution<double>(0.0, 1.0)(state->random) < state->config.loss) {
    ++state->losses;
    return false;
  }
  if (state->Queued(now) + length > state->config.queue_bytes) {
    ++state->overflows;
    return false;
  }
  // A packet starts to leave once the one before it has left, or now if the link is idle.
  const int64_t begin = state->last_departure > now ? state->last_departure : now;
  const uint32_t rate = state->RateAt(begin);
  // 1500 bytes at 1000000 bit/s take 12 ms. A rate of 0 would divide by zero, so such a packet
  // takes one second instead. The rate at |begin| holds for the whole packet, even if the trace
  // steps meanwhile.
  const int64_t serialise =
      rate == 0 ? 1000000000 : static_cast<int64_t>(length) * 8 * 1000000000 / rate;
  DezLinkPacket p;
  p.bytes.assign(data, data + length);
  p.sent = now;
  p.departure = begin + serialise;
  p.arrival = p.departure + state->config.delay_ms * 1000000;
  state->last_departure = p.departure;
  state->packets.push_back(std::move(p));
  state->wake.notify_all();
  return true;
}

uint32_t DezLinkCurrentRate(DezLink* link) {
  if (link->state == nullptr) return 0;
  std::lock_guard<std::mutex> hold(link->state->mutex);
  return link->state->RateAt(DezLinkNow());
}

size_t DezLinkQueuedBytes(DezLink* link) {
  if (link->state == nullptr) return 0;
  std::lock_guard<std::mutex> hold(link->state->mutex);
  return link->state->Queued(DezLinkNow());
}

uint64_t DezLinkOverflows(DezLink* link) {
  if (link->state == nullptr) return 0;
  std::lock_guard<std::mutex> hold(link->state->mutex);
  return link->state->overflows;
}

uint64_t DezLinkLosses(DezLink* link) {
  if (link->state == nullptr) return 0;
  std::lock_guard<std::mutex> hold(link->state->mutex);
  return link->state->losses;
}

}  // namespace platform
