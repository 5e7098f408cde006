// The periodic work unit that a process thread drives.
#ifndef MORVA_SYSTEM_MODULE_H_
#define MORVA_SYSTEM_MODULE_H_

#include <cstdint>

namespace morva {

class Module {
 public:
  virtual int32_t ChangeUniqueId(const int32_t id) = 0;

  // Milliseconds until the module wants Process called; 0 or less: due now.
  virtual int32_t TimeUntilNextProcess() = 0;

  virtual int32_t Process() = 0;

  virtual ~Module() {}
};

// Deletes an engine module through its destructor; null does nothing.
void DestroyModule(Module* module);

}  // namespace morva

#endif  // MORVA_SYSTEM_MODULE_H_
