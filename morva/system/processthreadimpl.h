// The process thread: one thread "ProcessThread" that calls the registered
// modules' Process when they are due, sleeping at most 100 ms.
#ifndef MORVA_SYSTEM_PROCESSTHREADIMPL_H_
#define MORVA_SYSTEM_PROCESSTHREADIMPL_H_

#include <cstdint>
#include <vector>

#include "morva/system/processthread.h"

namespace morva {

class CriticalSectionWrapper;
class EventWrapper;
class ListWrapper;
class ThreadWrapper;

class ProcessThreadImpl : public ProcessThread {
 public:
  ProcessThreadImpl();
  // Does not stop the thread; the owner calls Stop first. A thread whose Stop
  // timed out is waited for here before the lock and event it uses go away.
  ~ProcessThreadImpl() override;

  int32_t Start() override;
  int32_t Stop() override;

  int32_t RegisterModule(Module* module) override;
  int32_t DeRegisterModule(const Module* module) override;

 protected:
  // Test hook: runs on |timeEvent| (owned) in place of a real event, so that
  // a test can see the waits a pass asks for and answer them at once.
  explicit ProcessThreadImpl(EventWrapper* timeEvent);

  static bool Run(void* obj);
  // One pass of the loop; false once Stop has taken the thread away.
  bool Process();

 protected:
  EventWrapper* _timeEvent;
  CriticalSectionWrapper* _critSectModules;
  ListWrapper* _modules;
  ThreadWrapper* _thread;
  // Threads taken away by a Stop that timed out; they may still run.
  std::vector<ThreadWrapper*> _unjoinedThreads;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_PROCESSTHREADIMPL_H_
