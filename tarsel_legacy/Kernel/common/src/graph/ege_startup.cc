#include "tarsel_legacy/Kernel/common/src/graph/ege_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"

ebs_Object* ege_create(uint32 classIdA) {
  ebs_refuseCreate("ege", false, ege_classIdArr, ege_classCount, classIdA);
}

EBS_REGISTRATION_STEP(ege, ebs_registerLib)

void ege_init() {
  EBS_RUN_ONCE();
  ets_init();
  ege_register();
}
