// Waitable events of the audio backends: auto- or manual-reset, signalled by
// any thread, waited on alone or together with a time-out. Each event is an
// eventfd; waits poll them.
#ifndef PLATFORM_WAITABLEEVENT_H_
#define PLATFORM_WAITABLEEVENT_H_

#include <cstddef>
#include <cstdint>

namespace platform {

class WaitableEvent {
 public:
  enum class Reset { kAuto, kManual };

  explicit WaitableEvent(Reset reset = Reset::kAuto);
  ~WaitableEvent();
  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;

  // False when the event could not be made (Set and the waits then fail).
  bool valid() const { return fd_ >= 0; }
  bool Set();
  void ResetEvent();

  // Consumes the signal of an auto-reset event; true when it was signalled.
  bool TryConsume();
  int fd() const { return fd_; }
  bool manual() const { return reset_ == Reset::kManual; }

 private:
  int fd_;
  Reset reset_;
};

// Results of the waits: the index of the signalled event, or these.
constexpr int kWaitTimeout = -1;
constexpr int kWaitFailed = -2;
constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

// Waits until one of |events| is signalled (the lowest index wins when
// several are) or |timeout_ms| passes. An auto-reset event that is reported
// has been reset.
int WaitForAnyEvent(WaitableEvent* const* events, size_t count,
                    uint32_t timeout_ms);
int WaitForEvent(WaitableEvent* event, uint32_t timeout_ms);

}  // namespace platform

#endif  // PLATFORM_WAITABLEEVENT_H_
