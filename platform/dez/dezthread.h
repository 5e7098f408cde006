// The video-conferencing kit's named threads over pthreads. A thread is
// built stopped, runs its body once from DezThreadStart and is joined before
// it is destructed.
#ifndef PLATFORM_DEZ_DEZTHREAD_H_
#define PLATFORM_DEZ_DEZTHREAD_H_

#include <pthread.h>

#include "platform/dez/dezkit.h"

namespace platform {

typedef void (*DezThreadBody)(void* user);

struct DezThread {
  pthread_t handle;
  DezThreadBody body;
  void* user;
  char name[16];  // the system keeps 15 characters
  int priority;
  bool started;
};

// Null for a missing body or a priority outside the kit's range.
DezThread* DezThreadConstruct(DezThread* thread, const char* name, int priority,
                              DezThreadBody body, void* user);
bool DezThreadStart(DezThread* thread);
// Waits for the body to return; nothing when the thread never started.
void DezThreadJoin(DezThread* thread);
// Joins first.
void DezThreadDestruct(DezThread* thread);

}  // namespace platform

#endif  // PLATFORM_DEZ_DEZTHREAD_H_
