#include "tarsel_legacy/Kernel/common/src/graph/ege_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"

// The 3D clusters, ball clusters, cluster arrays and radial-basis-function
// maps of the table come with their classes; until then their ids are
// refused like those of the abstract classes.
ebs_Object* ege_create(uint32 classIdA) {
  if (classIdA == 0x3002) return new (std::nothrow) ege_Cluster2D;
  ebs_refuseCreate("ege", false, ege_classIdArr, ege_classCount, classIdA);
}

EBS_REGISTRATION_STEP(ege, ebs_registerLib)

void ege_init() {
  EBS_RUN_ONCE();
  ets_init();
  ege_register();
}
