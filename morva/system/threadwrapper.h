// A thread that calls a plain function again and again until the function
// returns false or the thread is stopped.
#ifndef MORVA_SYSTEM_THREADWRAPPER_H_
#define MORVA_SYSTEM_THREADWRAPPER_H_

#include <cstdint>

namespace morva {

// The object handed to the run function.
typedef void* ThreadObj;

// Returns true to be called again, false to end the thread.
typedef bool (*ThreadRunFunction)(ThreadObj);

// Any other value leaves the thread at the priority it was created with.
enum ThreadPriority : int {
  kLowPriority = 1,       // below normal
  kNormalPriority = 2,    // normal
  kHighPriority = 3,      // above normal
  kHighestPriority = 4,   // highest
  kRealtimePriority = 5,  // time critical
};

class ThreadWrapper {
 public:
  // Longest stored name, without the terminating zero. The operating system
  // is given only the first 15 characters; traces use the full stored name.
  enum { kThreadMaxNameLength = 63 };

  virtual ~ThreadWrapper() {}

  // Makes the thread object; nothing runs until Start. |threadName| may be
  // null.
  static ThreadWrapper* CreateThread(ThreadRunFunction func,
                                     ThreadObj obj = nullptr,
                                     ThreadPriority prio = kNormalPriority,
                                     const char* threadName = nullptr);

  // Asks the loop to end after the current call of the run function, without
  // waiting.
  virtual void SetNotAlive() = 0;

  // Starts the thread and waits until it runs; its system thread id goes to
  // |id|. False when the thread could not be created.
  virtual bool Start(unsigned int& id) = 0;

  // Binds the thread to the given processors (each number taken modulo 32).
  virtual bool SetAffinity(const int* /*processorNumbers*/,
                           const unsigned int /*amountOfProcessors*/) {
    return false;
  }

  // Ends the loop and waits up to 2000 ms for the thread to end. True when it
  // ended (or had ended before). When it returns false the thread is still
  // running: the object keeps it and waits for it when it is deleted, so what
  // the run function uses must outlive the object.
  virtual bool Stop() = 0;

  // Forced termination; see the implementation for what this platform can do.
  virtual bool Shutdown() { return false; }
};

}  // namespace morva

#endif  // MORVA_SYSTEM_THREADWRAPPER_H_
