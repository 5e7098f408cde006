/*
 * Registers the library once, after the geometry library, with a factory that refuses every
 * creation.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_startup.h"

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"

EBS_REFUSING_FACTORY(egr, false)

EBS_REGISTRATION_STEP(egr, ebs_registerLib)

void egr_init() {
  EBS_RUN_ONCE();
  ets_init();
  egr_register();
}
