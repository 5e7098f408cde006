// Tells whether the user is idle (no input for a threshold time, a running
// screen saver, a locked or switched desktop) and, while media is captured,
// keeps the system from going idle by nudging the input every 30 seconds.
// Runs by messages on the queue of the thread that uses it.
#ifndef VESK_VERNOSTIN_IDLEMONITOR_H_
#define VESK_VERNOSTIN_IDLEMONITOR_H_

#include <cstdint>

#include "platform/desktop/useractivity.h"
#include "vesk/base/messagehandler.h"
#include "vesk/base/signals.h"

namespace ostin {

class IdleMonitor : public vesk_base::MessageHandler {
 public:
  enum : uint32_t {
    MSG_IDLE_CHECK = 0,
    MSG_NUDGE = 1,
  };
  static constexpr int kNudgeIntervalMs = 30000;
  static constexpr int kActiveCheckMs = 10000;
  static constexpr int kIdleCheckMs = 1000;

  // |source| (not owned) null: the process's default source.
  explicit IdleMonitor(platform::UserActivitySource* source = nullptr);

  void OnMessage(vesk_base::Message* msg) override;
  // Removes its queued messages.
  ~IdleMonitor() override;
  virtual bool IsScreensaverRunning();
  // Milliseconds since the last input; 0 when unknown.
  virtual int GetIdleTimeMs();
  virtual void NudgeInput();

  // Ignored when monitoring already or when |threshold_ms| <= 0; otherwise
  // checks at once and then periodically.
  void Start(int threshold_ms);
  // Stops checking; not idle again, without a signal.
  void Stop();
  // Pauses the checks and nudges the input now and every 30 s.
  void StartKeepAwake();
  // Stops nudging; resumes the checks when monitoring.
  void StopKeepAwake();

  bool idle() const { return idle_; }
  int threshold() const { return threshold_; }

  // The new idle state, each time it changes.
  sig::signal1<bool> SignalIdleChanged;

 private:
  void CheckIdle();
  void Nudge();

  platform::UserActivitySource* source_;
  bool idle_ = false;
  int threshold_ = 0;  // 0: not monitoring
};

}  // namespace ostin

#endif  // VESK_VERNOSTIN_IDLEMONITOR_H_
