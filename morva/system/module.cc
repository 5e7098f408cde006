/*
 * Relies on Module's virtual destructor, so the derived part is destroyed too.
 */
#include "morva/system/module.h"

namespace morva {

void DestroyModule(Module* module) { delete module; }

}  // namespace morva
