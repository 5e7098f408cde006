#include "tarsel_legacy/modules/facefinder/vfr_startup.h"

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/bitfeature/vbf_startup.h"
#include "tarsel_legacy/modules/cascadefeature/erf_startup.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"
#include "tarsel_legacy/modules/featurespace/vfs_startup.h"
#include "tarsel_legacy/modules/processing/epi_startup.h"
#include "tarsel_legacy/modules/scanfeature/vpf_startup.h"

ebs_Object* vfr_create(uint32 classIdA) {
  ebs_refuseCreate("vfr", false, vfr_classIdArr, vfr_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vfr, vbs_registerLib)

void vfr_init() {
  EBS_RUN_ONCE();
  vbs_init();
  vfs_init();
  vde_init();
  epi_init();
  erf_init();
  vbf_init();
  vpf_init();
  vfr_register();
}
