// Detection of a hung thread: a thread of the watchdog's own pings the watched
// thread's queue once per period and reports when the previous ping is still
// unanswered.
#ifndef VESK_VERNOSTIN_WATCHDOG_H_
#define VESK_VERNOSTIN_WATCHDOG_H_

#include <atomic>
#include <cstdint>
#include <memory>

#include "vesk/base/messagehandler.h"
#include "vesk/base/messagequeue.h"
#include "vesk/base/signals.h"
#include "vesk/base/thread.h"

namespace ostin {

class Watchdog : public vesk_base::MessageHandler {
 public:
  // Message ids. Neither carries a payload.
  enum : uint32_t {
    MSG_PING = 0,  // posted to the watched queue, handled there
    MSG_TICK = 1,  // posted to the watchdog's own thread
  };

  Watchdog();
  // Stops a running watchdog (joining its thread) first.
  ~Watchdog() override;

  // False when already running, when |watched| is null or |timeout_ms| <= 0;
  // otherwise keeps both and starts the thread (StartThread's result).
  bool Start(vesk_base::MessageQueue* watched, int timeout_ms);
  // StopThread, then forgets the watched queue and the timeout.
  bool Stop();

  // False when a thread exists or no watched queue / timeout is set. The first
  // tick is posted at once and never reports (the ping counts as answered).
  bool StartThread();
  // False when no thread exists. Removes the ticks and the queued pings and
  // joins the thread; the watched queue and the timeout stay, so StartThread
  // can resume later (used around system sleep).
  bool StopThread();

  void OnMessage(vesk_base::Message* msg) override;

  bool running() const { return thread_ != nullptr; }
  int timeout() const { return timeout_; }

  // Emitted on the watchdog's thread at every tick that finds the previous
  // ping unanswered (again each period while the watched thread stays hung).
  sig::signal0<> SignalTimeout;
  // Emitted on the watched thread each time it handles a ping.
  sig::signal0<> SignalPing;

 private:
  void OnTick();
  void OnPing();

  std::unique_ptr<vesk_base::Thread> thread_;
  vesk_base::MessageQueue* watched_ = nullptr;  // not owned
  int timeout_ = 0;
  // Whether the last ping was handled; written by both threads.
  std::atomic<bool> answered_{false};
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_WATCHDOG_H_
