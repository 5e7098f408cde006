/*
 * Turns class ids into new default-built objects and starts the library. vde_init runs the
 * initialisers of the other libraries before it registers this one, and does so once.
 */
#include "tarsel_legacy/modules/detector/vde_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/modules/detector/vde_detectormodule.h"
#include "tarsel_legacy/modules/detector/vde_detinfo.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/detector/vde_linearposeestimator.h"
#include "tarsel_legacy/modules/detector/vde_localdetectorprlarr.h"
#include "tarsel_legacy/modules/detector/vde_localdetectorsequence.h"
#include "tarsel_legacy/modules/detector/vde_localposedetector.h"
#include "tarsel_legacy/modules/detector/vde_refdistance.h"
#include "tarsel_legacy/modules/detector/vde_stdgraphmerger.h"
#include "tarsel_legacy/modules/detector/vde_trackermodule.h"
#include "tarsel_legacy/modules/detector/vde_trackinfoarr.h"
#include "tarsel_legacy/modules/processing/epi_startup.h"

// The new object belongs to the caller. The allocations do not throw, so the result is null when
// memory runs out and has to be tested. A class that should be creatable by id needs its own case
// here, with an id that matches its entry in the class table.
ebs_Object* vde_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x41F002:
      return new (std::nothrow) vde_DetInfo;
    case 0x41F003:
      return new (std::nothrow) vde_DetInfoArr;
    case 0x41F006:
      return new (std::nothrow) vde_LocalDetectorSequence;
    case 0x41F007:
      return new (std::nothrow) vde_LocalDetectorPrlArr;
    case 0x41F008:
      return new (std::nothrow) vde_LocalPoseDetector;
    case 0x41F00A:
      return new (std::nothrow) vde_LinearPoseEstimator;
    case 0x41F00B:
      return new (std::nothrow) vde_DetectorModule;
    case 0x41F00C:
      return new (std::nothrow) vde_BoxParam;
    case 0x41F00E:
      return new (std::nothrow) vde_TrackerModule;
    case 0x41F010:
      return new (std::nothrow) vde_TrackInfoArr;
    case 0x41F012:
      return new (std::nothrow) vde_RefDistance;
    case 0x41F013:
      return new (std::nothrow) vde_StdGraphMerger;
    // Also reached by ids that the class table does hold, such as 0x41F009, the pose estimator
    // base.
    default:
      break;
  }
  // Refuses by throwing, which is why no return follows.
  ebs_refuseCreate("vde", false, vde_classIdArr, vde_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vde, vbs_registerLib)

void vde_init() {
  // Must stay ahead of the calls below, which are meant to run only once.
  EBS_RUN_ONCE();
  egp_init();
  eim_init();
  epi_init();
  vbs_init();
  vde_register();
}
