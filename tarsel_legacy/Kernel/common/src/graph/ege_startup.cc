/*
 * Creates the cluster library's objects from class ids and brings the library up. ege_init starts
 * the geometry library before it registers this one, and its guard makes repeated calls harmless.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_ballcluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2darr.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3darr.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap3d.h"

ebs_Object* ege_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x3002:
      // The nothrow form gives null when memory runs out, so callers have to test the result.
      return new (std::nothrow) ege_Cluster2D;
    case 0x3004:
      return new (std::nothrow) ege_BallCluster2D;
    case 0x3006:
      return new (std::nothrow) ege_Cluster3D;
    case 0x300b:
      return new (std::nothrow) ege_RBFMap3D;
    case 0x300c:
      return static_cast<ebs_Object*>(new (std::nothrow) ege_Cluster3DArr);
    case 0x300d:
      return static_cast<ebs_Object*>(new (std::nothrow) ege_Cluster2DArr);
    case 0x300e:
      return new (std::nothrow) ege_RBFMap2D;
    default:
      break;
  }
  // Ids without a case above end here. The call has to throw, because no return follows it.
  ebs_refuseCreate("ege", false, ege_classIdArr, ege_classCount, classIdA);
}

EBS_REGISTRATION_STEP(ege, ebs_registerLib)

void ege_init() {
  EBS_RUN_ONCE();
  ets_init();
  ege_register();
}
