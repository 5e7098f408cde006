// The only implementation of CriticalSectionWrapper: a recursive pthread
// mutex. The condition variable waits on that mutex directly.
#ifndef MORVA_SYSTEM_CRITICALSECTIONLINUX_H_
#define MORVA_SYSTEM_CRITICALSECTIONLINUX_H_

#include <pthread.h>

#include "morva/system/criticalsectionwrapper.h"

namespace morva {

class CriticalSectionLinux : public CriticalSectionWrapper {
 public:
  CriticalSectionLinux();
  ~CriticalSectionLinux() override;

  void Enter() override;
  void Leave() override;

 private:
  friend class ConditionVariableLinux;

  pthread_mutex_t mutex_;
};

}  // namespace morva

#endif  // MORVA_SYSTEM_CRITICALSECTIONLINUX_H_
