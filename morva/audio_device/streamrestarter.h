// Starts a backend's streaming thread again after it ended on an error (a
// device that stalled, a device call that failed). The ending thread asks
// for it (Request); a worker thread of ours waits a little, longer after
// each failed attempt, and calls the backend's restart for that direction.
// The attempts are bounded: at most |maxAttempts| in a row, counted afresh
// once a direction has streamed |settledMs| since its last restart; each
// attempt and its outcome, and giving up, is a trace line with the
// backend's id. The backend still raises its error flag as the thread
// ends, so the engine hears of every stall.
#ifndef MORVA_AUDIO_DEVICE_STREAMRESTARTER_H_
#define MORVA_AUDIO_DEVICE_STREAMRESTARTER_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace morva {

class StreamRestarter {
 public:
  enum Direction { kRender = 0, kCapture = 1 };

  struct Policy {
    int maxAttempts = 8;
    // The wait before the first attempt, doubled after each, up to
    // |maxDelayMs|.
    uint32_t firstDelayMs = 100;
    uint32_t maxDelayMs = 1000;
    uint32_t settledMs = 10000;
  };

  // What an attempt came to: the direction streams again, the attempt
  // failed (another follows while attempts are left), or there was nothing
  // to restart (the stream was stopped or started anew meanwhile).
  enum Outcome { kRunning, kFailed, kNothingToRestart };
  // |restart| runs on the worker thread. It must not call Cancel or
  // Shutdown.
  using RestartFunction = std::function<Outcome(Direction)>;

  StreamRestarter(int32_t id, RestartFunction restart);
  StreamRestarter(int32_t id, RestartFunction restart, Policy policy);
  // Shutdown.
  ~StreamRestarter();
  StreamRestarter(const StreamRestarter&) = delete;
  StreamRestarter& operator=(const StreamRestarter&) = delete;

  // From a streaming thread that ended on an error; never blocks on an
  // attempt. A request of a direction that has one pending is the same
  // request.
  void Request(Direction direction);
  // From the backend's stop of |direction|: drops its pending request and
  // gives it a fresh count of attempts. An attempt that runs goes on (the
  // backend serialises its stop with it).
  void Cancel(Direction direction);
  // Ends the worker after an attempt that runs; pending requests are
  // dropped and later ones ignored.
  void Shutdown();

  // Attempts made since the count of |direction| was last reset.
  int Attempts(Direction direction) const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Side {
    bool pending = false;
    Clock::time_point due;
    int attempts = 0;
    bool gaveUp = false;
    bool restarted = false;  // |lastRestart| holds a time
    Clock::time_point lastRestart;
  };

  void Loop();
  // Schedules the next attempt of |direction|; under the lock.
  void Schedule(Direction direction, Clock::time_point now);

  const int32_t id_;
  const RestartFunction restart_;
  const Policy policy_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Side sides_[2];
  bool stopping_ = false;
  std::unique_ptr<std::thread> worker_;  // made by the first request
};

}  // namespace morva

#endif  // MORVA_AUDIO_DEVICE_STREAMRESTARTER_H_
