/*
 * Creates the two searchers by class id and registers their library once, after the cue library
 * has been brought up.
 */
#include "tarsel_legacy/modules/search/vcs_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/search/vcs_exhaustive.h"
#include "tarsel_legacy/modules/search/vcs_randomflatcluster.h"

ebs_Object* vcs_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x426001:
      // With nothrow a failed allocation yields null instead of an exception, so callers have to
      // expect it.
      return new (std::nothrow) vcs_Exhaustive;
    case 0x426002:
      return new (std::nothrow) vcs_RandomFlatCluster;
    default:
      break;
  }
  ebs_refuseCreate("vcs", false, vcs_classIdArr, vcs_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vcs, vbs_registerLib)

void vcs_init() {
  EBS_RUN_ONCE();
  evc_init();
  vcs_register();
}
