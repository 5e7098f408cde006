#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"

ebs_Object* ets_create(uint32 classIdA) {
  ebs_refuseCreate("ets", false, ets_classIdArr, ets_classCount, classIdA);
}

EBS_REGISTRATION_STEP(ets, ebs_registerLib)

void ets_init() {
  EBS_RUN_ONCE();
  ebs_init();
  ets_register();
}
