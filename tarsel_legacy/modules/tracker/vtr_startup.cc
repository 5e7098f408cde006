/*
 * Ties the tracker classes to the class system: vtr_create turns a numeric class id into a new
 * default-constructed object, and vtr_init starts the libraries listed in it before registering
 * this one.
 */
#include "tarsel_legacy/modules/tracker/vtr_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"
#include "tarsel_legacy/modules/processing/epi_startup.h"
#include "tarsel_legacy/modules/tracker/vtr_gaborflow.h"
#include "tarsel_legacy/modules/tracker/vtr_kalmanscalarfilter.h"
#include "tarsel_legacy/modules/tracker/vtr_multitracker.h"
#include "tarsel_legacy/modules/tracker/vtr_range.h"
#include "tarsel_legacy/modules/tracker/vtr_rigidfilter.h"
#include "tarsel_legacy/modules/tracker/vtr_rigidplanarfilter.h"
#include "tarsel_legacy/modules/tracker/vtr_scanrevisor.h"
#include "tarsel_legacy/modules/tracker/vtr_stdtrack.h"
#include "tarsel_legacy/modules/tracker/vtr_stdtracker.h"

// The new here does not throw, so a failed allocation comes back as a null pointer that the caller
// has to check.
ebs_Object* vtr_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x429003:
      return new (std::nothrow) vtr_StdTracker;
    case 0x429005:
      return new (std::nothrow) vtr_KalmanScalarFilter;
    case 0x429006:
      return new (std::nothrow) vtr_RigidFilter;
    case 0x429007:
      return new (std::nothrow) vtr_GaborFlow;
    case 0x42900A:
      return new (std::nothrow) vtr_ScanRevisor;
    case 0x42900B:
      return new (std::nothrow) vtr_Range;
    case 0x42900D:
      return new (std::nothrow) vtr_MultiTracker;
    case 0x42900E:
      return new (std::nothrow) vtr_StdTrack;
    case 0x42900F:
      return new (std::nothrow) vtr_RigidPlanarFilter;
    default:
      break;
  }
  // No return follows, so ebs_refuseCreate must not come back here: running off the end of a
  // function with a result is undefined.
  ebs_refuseCreate("vtr", false, vtr_classIdArr, vtr_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vtr, vbs_registerLib)

void vtr_init() {
  // The guard stands first so that a repeated call does not start and register everything again.
  EBS_RUN_ONCE();
  epi_init();
  egc_init();
  vde_init();
  vtr_register();
}
