// An auto-reset event, optionally signalled by a timer.
#ifndef MORVA_SYSTEM_EVENTWRAPPER_H_
#define MORVA_SYSTEM_EVENTWRAPPER_H_

namespace morva {

enum EventTypeWrapper {
  kEventSignaled = 1,
  kEventError = 2,
  kEventTimeout = 3,
};

// Wait without a time limit.
constexpr unsigned long kEventInfinite = 0xFFFFFFFF;

class EventWrapper {
 public:
  // A new event, not signalled, owned by the caller.
  static EventWrapper* Create();

  virtual ~EventWrapper() {}

  // Signal and clear the event; true on success.
  virtual bool Set() = 0;
  virtual bool Reset() = 0;

  // Waits up to |maxTime| ms (kEventInfinite: no limit). One wait consumes one
  // signal.
  virtual EventTypeWrapper Wait(unsigned long maxTime) = 0;

  // Replaces a running timer by one that signals the event after |time| ms,
  // once or every period. True when a timer was started.
  virtual bool StartTimer(bool periodic, unsigned long time) = 0;
  virtual bool StopTimer() = 0;

  // 1 when a key was pressed since the previous query, else 0. This platform
  // gives no access to a global keyboard state, so only key presses reported
  // through SetKeyPressedForTesting are seen.
  static int KeyPressed();
  static void SetKeyPressedForTesting();
};

}  // namespace morva

#endif  // MORVA_SYSTEM_EVENTWRAPPER_H_
