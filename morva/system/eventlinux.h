// EventWrapper on a mutex and a condition variable; timers run on a small
// helper thread that signals the event at absolute deadlines.
#ifndef MORVA_SYSTEM_EVENTLINUX_H_
#define MORVA_SYSTEM_EVENTLINUX_H_

#include <condition_variable>
#include <mutex>
#include <thread>

#include "morva/system/eventwrapper.h"

namespace morva {

class EventLinux : public EventWrapper {
 public:
  EventLinux();
  ~EventLinux() override;

  bool Set() override;
  bool Reset() override;
  EventTypeWrapper Wait(unsigned long maxTime) override;
  bool StartTimer(bool periodic, unsigned long time) override;
  bool StopTimer() override;

 private:
  void TimerLoop(bool periodic, unsigned long time);

  std::mutex _mutex;
  std::condition_variable _cond;
  bool _state = false;

  std::mutex _timerMutex;
  std::condition_variable _timerCond;
  bool _timerStop = false;
  std::thread _timer;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_EVENTLINUX_H_
