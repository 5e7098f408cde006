/*
 * Runs a plain function in a loop on one pthread per object. Start creates the thread and blocks
 * until Run has stored its id and set the flags; Run then calls the function until it returns
 * false or _alive is cleared. At its end Run sets _dead and signals _ended, which Stop waits for
 * with a time limit before joining. The destructor joins without a limit, so a run function that
 * never returns blocks deletion.
 */
#include "morva/system/threadlinux.h"

#include "platform/threads.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "morva/system/criticalsectionwrapper.h"
#include "morva/system/eventwrapper.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

constexpr size_t kThreadStackSize = 1024 * 1024;

std::atomic<uint32_t> g_stopWaitMs{2000};

}  // namespace

uint32_t CurrentThreadId() { return platform::CurrentThreadId(); }

int CurrentThreadNiceValue() {
  return platform::ThreadNice(platform::CurrentThreadId());
}

// A lower nice value means a higher priority. A value outside the enum, such as 0 or 6, matches no
// case: *nice stays untouched and Start then leaves the thread's nice value alone.
bool NiceValueForPriority(ThreadPriority prio, int* nice) {
  switch (prio) {
    case kLowPriority:
      *nice = 5;
      return true;
    case kNormalPriority:
      *nice = 0;
      return true;
    case kHighPriority:
      *nice = -5;
      return true;
    case kHighestPriority:
      *nice = -10;
      return true;
    case kRealtimePriority:
      *nice = -15;
      return true;
  }
  return false;
}

uint32_t AffinityMaskFromProcessors(const int* processorNumbers,
                                    unsigned int amountOfProcessors) {
  uint32_t mask = 0;
  // A null list gives mask 0. The unsigned cast keeps the shift within 0 to 31 even for negative
  // input: 34 sets bit 2 and -1 sets bit 31.
  for (unsigned int i = 0; processorNumbers && i < amountOfProcessors; ++i)
    mask |= 1u << (static_cast<unsigned int>(processorNumbers[i]) % 32u);
  return mask;
}

void SetThreadStopWaitMsForTesting(uint32_t ms) { g_stopWaitMs.store(ms); }

uint32_t ThreadStopWaitMs() { return g_stopWaitMs.load(); }

ThreadLinux::ThreadLinux(ThreadRunFunction func, ThreadObj obj,
                         ThreadPriority prio, const char* threadName)
    : _runFunction(func),
      _obj(obj),
      _alive(false),
      _dead(true),
      _prio(prio),
      _event(EventWrapper::Create()),
      _ended(EventWrapper::Create()),
      _critsectStop(CriticalSectionWrapper::CreateCriticalSection()),
      _hasThread(false),
      _thread(),
      _id(0),
      _name(),
      _setThreadName(false) {
  if (threadName != nullptr) {
    // Keep at most 63 characters and the terminating zero.
    strncpy(_name, threadName, kThreadMaxNameLength);
    // strncpy writes no zero when the name has 63 characters or more; a 70-character name fills
    // indexes 0 to 62 and this ends it at index 63.
    _name[kThreadMaxNameLength] = '\0';
    _setThreadName = true;
  }
}

ThreadLinux::~ThreadLinux() {
  bool hasThread;
  bool dead;
  {
    CriticalSectionScoped cs(_critsectStop);
    _alive = false;
    hasThread = _hasThread;
    dead = _dead;
  }
  // A finished thread needs the join too: _dead is set before Run signals _ended, so only the join
  // shows that the events and the lock are no longer in use.
  if (hasThread) {
    if (!dead) {
      Trace::Add(kTraceWarning, kTraceUtility, static_cast<int32_t>(_id),
                 "Thread with name:%s still runs; waiting for it to end "
                 "before its object is freed",
                 _name);
    }
    // Never free what a running thread may still touch.
    pthread_join(_thread, nullptr);
  }
  delete _critsectStop;
  delete _ended;
  delete _event;
}

void* ThreadLinux::StartThread(void* self) {
  static_cast<ThreadLinux*>(self)->Run();
  return nullptr;
}

bool ThreadLinux::Start(unsigned int& threadId) {
  bool hasThread;
  {
    CriticalSectionScoped cs(_critsectStop);
    // One system thread per object at a time.
    if (_hasThread && !_dead)
      return false;
    hasThread = _hasThread;
  }
  // A thread that ended by itself still holds its handle, which must be joined before
  // pthread_create overwrites _thread.
  if (hasThread) {
    // The previous thread has finished its body; collect it.
    pthread_join(_thread, nullptr);
    _hasThread = false;
  }
  // A signal left from the previous run could end the next Stop's wait early. Resetting after
  // pthread_create could instead erase the new thread's own signal.
  _ended->Reset();

  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0)
    return false;
  pthread_attr_setstacksize(&attr, kThreadStackSize);
  const int result = pthread_create(&_thread, &attr, &StartThread, this);
  pthread_attr_destroy(&attr);
  if (result != 0)
    return false;
  {
    CriticalSectionScoped cs(_critsectStop);
    _hasThread = true;
  }

  // Wait until the body runs; it stores its id first.
  _event->Wait(kEventInfinite);
  threadId = _id;

  // Best effort: a priority the system refuses leaves the thread as it is.
  int nice = 0;
  // The body is already running here, so its first call may still see the inherited nice value.
  if (NiceValueForPriority(_prio, &nice))
    platform::SetThreadNice(_id, nice);
  return true;
}

bool ThreadLinux::SetAffinity(const int* processorNumbers,
                              const unsigned int amountOfProcessors) {
  if (!_hasThread || processorNumbers == nullptr || amountOfProcessors == 0)
    return false;
  const uint32_t mask =
      AffinityMaskFromProcessors(processorNumbers, amountOfProcessors);
  cpu_set_t set;
  CPU_ZERO(&set);
  // The mask has 32 bits, so processor 34 binds the thread to processor 2.
  for (int cpu = 0; cpu < 32; ++cpu) {
    if (mask & (1u << cpu))
      CPU_SET(cpu, &set);
  }
  return pthread_setaffinity_np(_thread, sizeof(set), &set) == 0;
}

void ThreadLinux::SetNotAlive() { _alive = false; }

// Takes the same snapshot as Stop but neither waits nor joins; a finished thread is left for Stop,
// Start or the destructor to join.
bool ThreadLinux::Shutdown() {
  bool hasThread;
  bool dead;
  {
    CriticalSectionScoped cs(_critsectStop);
    _alive = false;
    hasThread = _hasThread;
    dead = _dead;
  }
  if (!hasThread || dead)
    return true;
  // Terminating a thread at an arbitrary point would leave its locks held and
  // its memory in use; it ends after its current call instead.
  Trace::Add(kTraceWarning, kTraceUtility, static_cast<int32_t>(_id),
             "Thread with name:%s cannot be terminated; it ends after its "
             "current call",
             _name);
  return false;
}

bool ThreadLinux::Stop() {
  bool hasThread;
  bool dead;
  {
    // The lock is released before the wait because Run needs it to set _dead.
    CriticalSectionScoped cs(_critsectStop);
    _alive = false;
    hasThread = _hasThread;
    dead = _dead;
  }
  if (hasThread && !dead) {
    // The wait's result is not used: _dead, read again under the lock, decides, so a thread that
    // ends right at the time limit still counts as stopped.
    _ended->Wait(ThreadStopWaitMs());
    CriticalSectionScoped cs(_critsectStop);
    dead = _dead;
  }
  // After a timeout _hasThread stays true, so a later Stop or the destructor can still join.
  if (hasThread && dead) {
    pthread_join(_thread, nullptr);
    CriticalSectionScoped cs(_critsectStop);
    _hasThread = false;
  }
  if (!dead) {
    Trace::Add(kTraceWarning, kTraceUtility, static_cast<int32_t>(_id),
               "Thread with name:%s did not stop within %u ms", _name,
               ThreadStopWaitMs());
  }
  return dead;
}

void ThreadLinux::Run() {
  _id = CurrentThreadId();
  {
    CriticalSectionScoped cs(_critsectStop);
    // Set on each run, since an earlier Stop or a false return left it cleared.
    _alive = true;
    _dead = false;
  }
  _event->Set();
  // Nothing is traced before the start-up event: the trace writer itself is
  // started this way.

  if (_setThreadName) {
    Trace::Add(kTraceStateInfo, kTraceUtility, static_cast<int32_t>(_id),
               "Thread with name:%s started ", _name);
    platform::SetCurrentThreadName(_name);
  } else {
    Trace::Add(kTraceStateInfo, kTraceUtility, static_cast<int32_t>(_id),
               "Thread without name started");
  }

  // The test comes after the call, so a non-null function runs at least once even when Stop
  // arrives first.
  do {
    if (_runFunction == nullptr || !_runFunction(_obj)) {
      _alive = false;
      break;
    }
  } while (_alive);

  if (_setThreadName) {
    Trace::Add(kTraceStateInfo, kTraceUtility, static_cast<int32_t>(_id),
               "Thread with name:%s stopped", _name);
  } else {
    Trace::Add(kTraceStateInfo, kTraceUtility, static_cast<int32_t>(_id),
               "Thread without name stopped");
  }

  {
    // _dead must be set before _ended is signalled, because Stop reads it as soon as its wait
    // returns.
    CriticalSectionScoped cs(_critsectStop);
    _dead = true;
  }
  _ended->Set();
}

}  // namespace morva
