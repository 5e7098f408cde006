/*
 * Keeps users of the thread interface independent of pthreads: its factory picks ThreadLinux, and
 * the caller must delete the result.
 */
#include "morva/system/threadwrapper.h"

#include "morva/system/threadlinux.h"

namespace morva {

ThreadWrapper* ThreadWrapper::CreateThread(ThreadRunFunction func,
                                           ThreadObj obj, ThreadPriority prio,
                                           const char* threadName) {
  return new ThreadLinux(func, obj, prio, threadName);
}

}  // namespace morva
