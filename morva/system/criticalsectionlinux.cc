/*
 * Implements the lock as a recursive pthread mutex, set up through an attribute object needed only
 * during creation.
 */
#include "morva/system/criticalsectionlinux.h"

namespace morva {

CriticalSectionWrapper* CriticalSectionWrapper::CreateCriticalSection() {
  return new CriticalSectionLinux();
}

CriticalSectionLinux::CriticalSectionLinux() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // A default mutex gives no guarantee when its holder enters again.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

CriticalSectionLinux::~CriticalSectionLinux() { pthread_mutex_destroy(&mutex_); }

void CriticalSectionLinux::Enter() { pthread_mutex_lock(&mutex_); }

void CriticalSectionLinux::Leave() { pthread_mutex_unlock(&mutex_); }

}  // namespace morva
