/*
 * Runs the modules' periodic work on one thread. Each call of Run makes one pass through Process:
 * ask the modules how long they can wait, sleep on the event for the shortest answer, then process
 * those that are due. One lock guards the module list and the thread pointer, and the event cuts
 * the sleep short when a module is registered or the thread is stopped. Stop signals the loop by
 * clearing the thread pointer before setting the event.
 */
#include "morva/system/processthreadimpl.h"

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/listwrapper.h"
#include "morva/system/threadwrapper.h"
#include "morva/system/trace.h"

namespace morva {

namespace {
// The loop never sleeps longer than this.
constexpr int32_t kMaxWaitMs = 100;
}  // namespace

ProcessThread* ProcessThread::CreateProcessThread() {
  return new ProcessThreadImpl();
}

ProcessThreadImpl::ProcessThreadImpl()
    : ProcessThreadImpl(EventWrapper::Create()) {}

ProcessThreadImpl::ProcessThreadImpl(EventWrapper* timeEvent)
    : _timeEvent(timeEvent),
      _critSectModules(CriticalSectionWrapper::CreateCriticalSection()),
      _modules(new ListWrapper()),
      _thread(nullptr) {
  Trace::Add(kTraceMemory, kTraceUtility, -1, "%s created",
             "morva::ProcessThreadImpl::ProcessThreadImpl");
}

ProcessThreadImpl::~ProcessThreadImpl() {
  // The owner should have stopped the thread. If not, or if a Stop timed out,
  // wait for the thread here: it runs on the lock and the event below.
  if (_thread != nullptr) {
    _thread->SetNotAlive();
    _timeEvent->Set();
    _thread->Stop();
    delete _thread;
    _thread = nullptr;
  }
  for (ThreadWrapper* thread : _unjoinedThreads)
    delete thread;  // waits for it
  _unjoinedThreads.clear();

  delete _critSectModules;
  delete _timeEvent;
  while (!_modules->Empty())
    _modules->PopFront();
  delete _modules;
  Trace::Add(kTraceMemory, kTraceUtility, -1, "%s deleted",
             "morva::ProcessThreadImpl::~ProcessThreadImpl");
}

int32_t ProcessThreadImpl::Start() {
  // Held across the whole start, so the new thread's first pass blocks on the lock until _thread
  // has its final value.
  CriticalSectionScoped lock(_critSectModules);
  if (_thread != nullptr)
    return -1;
  _thread = ThreadWrapper::CreateThread(Run, this, kNormalPriority,
                                        "ProcessThread");
  unsigned int id = 0;
  // Clearing the pointer after a failed start lets Start be tried again instead of reporting a
  // thread that is already running.
  if (!_thread->Start(id)) {
    delete _thread;
    _thread = nullptr;
    return -1;
  }
  return 0;
}

int32_t ProcessThreadImpl::Stop() {
  _critSectModules->Enter();
  if (_thread == nullptr) {
    _critSectModules->Leave();
    return 0;
  }
  _thread->SetNotAlive();
  // Taken out of the object, so that the loop sees no thread and ends.
  ThreadWrapper* thread = _thread;
  _thread = nullptr;
  _timeEvent->Set();
  // The lock must be given up before waiting for the thread: a pass needs it to finish, so waiting
  // with it held would stall both sides.
  _critSectModules->Leave();

  if (thread->Stop()) {
    delete thread;
    return 0;
  }
  // Still running: keep it until destruction, which waits for it.
  _unjoinedThreads.push_back(thread);
  return -1;
}

int32_t ProcessThreadImpl::RegisterModule(Module* module) {
  CriticalSectionScoped lock(_critSectModules);
  for (ListItem* item = _modules->First(); item != nullptr;
       item = _modules->Next(item)) {
    if (module == item->GetItem())
      return -1;
  }
  _modules->PushFront(module);
  Trace::Add(kTraceDebugInfo, kTraceUtility, -1,
             "number of registered modules has increased to %d",
             static_cast<int>(_modules->GetSize()));
  // Let the loop take the new module into account at once.
  _timeEvent->Set();
  return 0;
}

int32_t ProcessThreadImpl::DeRegisterModule(const Module* module) {
  CriticalSectionScoped lock(_critSectModules);
  for (ListItem* item = _modules->First(); item != nullptr;
       item = _modules->Next(item)) {
    if (module == item->GetItem()) {
      _modules->Erase(item);
      Trace::Add(kTraceDebugInfo, kTraceUtility, -1,
                 "number of registered modules has decreased to %d",
                 static_cast<int>(_modules->GetSize()));
      return 0;
    }
  }
  return -1;
}

bool ProcessThreadImpl::Run(void* obj) {
  return static_cast<ProcessThreadImpl*>(obj)->Process();
}

bool ProcessThreadImpl::Process() {
  int32_t minTimeToNext = kMaxWaitMs;
  {
    CriticalSectionScoped lock(_critSectModules);
    for (ListItem* item = _modules->First(); item != nullptr;
         item = _modules->Next(item)) {
      // The shortest time wins, starting from the 100 ms cap: modules due in 20 and 70 ms give 20,
      // a single one due in 250 ms gives 100.
      const int32_t timeToNext =
          static_cast<Module*>(item->GetItem())->TimeUntilNextProcess();
      if (timeToNext < minTimeToNext)
        minTimeToNext = timeToNext;
    }
  }

  // Zero or less means a module is already due, so the sleep is skipped. It also keeps a negative
  // time from becoming a huge unsigned wait.
  if (minTimeToNext > 0) {
    if (_timeEvent->Wait(static_cast<unsigned long>(minTimeToNext)) ==
        kEventError) {
      return true;
    }
    CriticalSectionScoped lock(_critSectModules);
    if (_thread == nullptr)
      return false;
  }

  // The lock stays held while modules run. DeRegisterModule called from another thread therefore
  // waits for the pass, and the removed module is not called afterwards; a slow module delays Stop
  // and registration just the same.
  CriticalSectionScoped lock(_critSectModules);
  for (ListItem* item = _modules->First(); item != nullptr;
       item = _modules->Next(item)) {
    Module* module = static_cast<Module*>(item->GetItem());
    // Asked again, since time has passed and the event may have ended the sleep before anything
    // was due.
    if (module->TimeUntilNextProcess() < 1)
      module->Process();
  }
  return true;
}

}  // namespace morva
