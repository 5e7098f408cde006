/*
 * Wraps a pthread in a caller-owned record. Construct fills it in, Start hands its address to the
 * trampoline, which sets the name and calls the body, and Join waits and clears the started flag.
 * The record must stay in place until Join returns, because the new thread reads its name, body
 * and user.
 */
#include "platform/dez/dezthread.h"

#include <cstring>

namespace platform {

namespace {
void* DezThreadTrampoline(void* arg) {
  DezThread* thread = static_cast<DezThread*>(arg);
  pthread_setname_np(pthread_self(), thread->name);
  thread->body(thread->user);
  return nullptr;
}
}  // namespace

DezThread* DezThreadConstruct(DezThread* thread, const char* name, int priority,
                              DezThreadBody body, void* user) {
  if (thread == nullptr || body == nullptr || priority < DezThreadGetMinPriority() ||
      priority > DezThreadGetMaxPriority()) {
    return nullptr;
  }
  std::memset(thread, 0, sizeof(*thread));
  // The zeroed record and the copy limit of 15 keep the name terminated; a longer one is cut.
  if (name != nullptr) std::strncpy(thread->name, name, sizeof(thread->name) - 1);
  thread->body = body;
  thread->user = user;
  thread->priority = priority;
  return thread;
}

bool DezThreadStart(DezThread* thread) {
  if (thread == nullptr || thread->started) return false;
  if (pthread_create(&thread->handle, nullptr, DezThreadTrampoline, thread) != 0) return false;
  thread->started = true;
  return true;
}

void DezThreadJoin(DezThread* thread) {
  if (thread == nullptr || !thread->started) return;
  pthread_join(thread->handle, nullptr);
  // Lets a second Join, or the one in Destruct, return without joining the same handle twice.
  thread->started = false;
}

void DezThreadDestruct(DezThread* thread) { DezThreadJoin(thread); }

}  // namespace platform
