/*
 * Creates the library's objects from numeric class ids and brings the library up. The initialiser
 * first runs those of the two libraries it builds on and then its own registration, so they are in
 * place before this one is added. The factory does not depend on any state in this file; it maps
 * an id straight to a default-constructed object.
 */
#include "tarsel_legacy/modules/processing/epi_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/cascadefeature/erf_startup.h"
#include "tarsel_legacy/modules/processing/epi_altcnv.h"
#include "tarsel_legacy/modules/processing/epi_bcksupcnv.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"
#include "tarsel_legacy/modules/processing/epi_copycnv.h"
#include "tarsel_legacy/modules/processing/epi_crprszcnv.h"
#include "tarsel_legacy/modules/processing/epi_datachannel.h"
#include "tarsel_legacy/modules/processing/epi_detectortest.h"
#include "tarsel_legacy/modules/processing/epi_generalmodule.h"
#include "tarsel_legacy/modules/processing/epi_hstequcnv.h"
#include "tarsel_legacy/modules/processing/epi_modulelist.h"
#include "tarsel_legacy/modules/processing/epi_motioncor.h"
#include "tarsel_legacy/modules/processing/epi_poscorcnv.h"
#include "tarsel_legacy/modules/processing/epi_poseest.h"
#include "tarsel_legacy/modules/processing/epi_rflandmarker.h"
#include "tarsel_legacy/modules/processing/epi_rfobjectfinder.h"
#include "tarsel_legacy/modules/processing/epi_shareditemmanager.h"
#include "tarsel_legacy/modules/processing/epi_spcgrpcnv.h"
#include "tarsel_legacy/modules/processing/epi_statuscnv.h"
#include "tarsel_legacy/modules/processing/epi_visualcuecnv.h"

// The low part of an id is the index of the class in epi_classIdArr: 0xB016 belongs to entry 0x16,
// which epi_SpcGrpCnv::staticClassId returns. The two must stay in step when a class is added.
ebs_Object* epi_create(uint32 classIdA) {
  switch (classIdA) {
    // With std::nothrow a failed allocation of the object itself gives null instead of
    // std::bad_alloc, so callers have to expect null. An exception from a constructor still passes
    // through.
    case 0xB001: return new (std::nothrow) epi_BckSupCnv;
    case 0xB002: return new (std::nothrow) epi_CommonDCR;
    case 0xB003: return new (std::nothrow) epi_CopyCnv;
    case 0xB004: return new (std::nothrow) epi_CrpRszCnv;
    case 0xB005: return new (std::nothrow) epi_DataChannel;
    case 0xB009: return new (std::nothrow) epi_GeneralModule;
    case 0xB00A: return new (std::nothrow) epi_VisualCueCnv;
    case 0xB00B: return new (std::nothrow) epi_HstEquCnv;
    case 0xB010: return new (std::nothrow) epi_ModuleList;
    case 0xB011: return new (std::nothrow) epi_MotionCor;
    case 0xB013: return new (std::nothrow) epi_PosCorCnv;
    case 0xB014: return new (std::nothrow) epi_PoseEst;
    case 0xB015: return new (std::nothrow) epi_RFObjectFinder;
    case 0xB016: return new (std::nothrow) epi_SpcGrpCnv;
    case 0xB017: return new (std::nothrow) epi_StatusCnv;
    case 0xB01D: return new (std::nothrow) epi_AltCnv;
    case 0xB021: return new (std::nothrow) epi_MotionCorState;
    case 0xB022: return new (std::nothrow) epi_SharedItem;
    case 0xB023: return new (std::nothrow) epi_SharedItemManager;
    case 0xB024: return new (std::nothrow) epi_RFLandmarker;
    case 0xB025: return new (std::nothrow) epi_DetectorTest;
    default: break;
  }
  // Ids without a case, such as 0xB006, end up here. No return statement follows, so this call
  // must not come back.
  ebs_refuseCreate("epi", false, epi_classIdArr, epi_classCount, classIdA);
}

EBS_REGISTRATION_STEP(epi, ebs_registerLib)

void epi_init() {
  // Once a run has completed, later calls do nothing. A run that throws does not count, and the
  // next call starts again from egc_init.
  EBS_RUN_ONCE();
  egc_init();
  erf_init();
  epi_register();
}
