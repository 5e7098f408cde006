// Calls the periodic work of registered modules when they say they are due.
#ifndef MORVA_SYSTEM_PROCESSTHREAD_H_
#define MORVA_SYSTEM_PROCESSTHREAD_H_

#include <cstdint>

#include "morva/system/module.h"

namespace morva {

class ProcessThread {
 public:
  // A new process thread, not started, owned by the caller, who stops it
  // before deleting it.
  static ProcessThread* CreateProcessThread();

  // 0, or -1 when already started.
  virtual int32_t Start() = 0;
  // 0, or -1 when the thread did not end in time.
  virtual int32_t Stop() = 0;

  // 0, or -1 when the module is already registered (or, for DeRegisterModule,
  // not registered). Modules are not owned.
  virtual int32_t RegisterModule(Module* module) = 0;
  virtual int32_t DeRegisterModule(const Module* module) = 0;

  virtual ~ProcessThread() {}
};

}  // namespace morva

#endif  // MORVA_SYSTEM_PROCESSTHREAD_H_
