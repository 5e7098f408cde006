// ThreadWrapper on pthreads, which stand in on this platform for the
// system's thread handles, priorities and affinity masks.
#ifndef MORVA_SYSTEM_THREADLINUX_H_
#define MORVA_SYSTEM_THREADLINUX_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "morva/system/threadwrapper.h"

namespace morva {

class CriticalSectionWrapper;
class EventWrapper;

class ThreadLinux : public ThreadWrapper {
 public:
  ThreadLinux(ThreadRunFunction func, ThreadObj obj, ThreadPriority prio,
              const char* threadName);
  // Waits for a thread that is still running (one whose Stop timed out), so
  // that nothing it uses is freed under it.
  ~ThreadLinux() override;

  bool Start(unsigned int& id) override;
  bool SetAffinity(const int* processorNumbers,
                   const unsigned int amountOfProcessors) override;
  void SetNotAlive() override;
  bool Stop() override;
  // Killing a thread in the middle of its work is not safe here: this only
  // asks the loop to end and reports false.
  bool Shutdown() override;

  // The stored name (at most kThreadMaxNameLength characters), "" for none.
  const char* Name() const { return _name; }

 private:
  static void* StartThread(void* self);
  void Run();

  ThreadRunFunction _runFunction;
  ThreadObj _obj;
  std::atomic<bool> _alive;
  bool _dead;  // guarded by _critsectStop
  ThreadPriority _prio;
  EventWrapper* _event;
  EventWrapper* _ended;  // set once by the body when it is about to finish
  CriticalSectionWrapper* _critsectStop;
  bool _hasThread;  // a pthread is held that still needs joining
  pthread_t _thread;
  uint32_t _id;
  char _name[kThreadMaxNameLength + 1];
  bool _setThreadName;
};

// The calling thread's system thread id.
uint32_t CurrentThreadId();

// The nice value of the calling thread (the form thread priorities take here).
int CurrentThreadNiceValue();

// The nice value that a priority maps to; false for a value outside 1..5,
// which leaves the thread as it was created.
bool NiceValueForPriority(ThreadPriority prio, int* nice);

// The affinity mask for a list of processor numbers, each taken modulo 32.
uint32_t AffinityMaskFromProcessors(const int* processorNumbers,
                                    unsigned int amountOfProcessors);

// How long Stop waits for a thread to end, 2000 ms unless a test shortens it.
void SetThreadStopWaitMsForTesting(uint32_t ms);
uint32_t ThreadStopWaitMs();

}  // namespace morva

#endif  // MORVA_SYSTEM_THREADLINUX_H_
