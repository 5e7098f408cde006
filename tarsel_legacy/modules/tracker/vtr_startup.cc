#include "tarsel_legacy/modules/tracker/vtr_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"
#include "tarsel_legacy/modules/processing/epi_startup.h"

ebs_Object* vtr_create(uint32 classIdA) {
  switch (classIdA) {
    default:
      break;
  }
  ebs_refuseCreate("vtr", false, vtr_classIdArr, vtr_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vtr, vbs_registerLib)

void vtr_init() {
  EBS_RUN_ONCE();
  epi_init();
  egc_init();
  vde_init();
  vtr_register();
}
