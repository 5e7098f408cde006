/*
 * Maps a numeric class id to a new default-constructed object of the cascade-feature library, and
 * brings the library up after the two it builds on. The factory hands out a raw pointer and keeps
 * no record of it.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/modules/cascadefeature/erf_cascadefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_dbfcentipede.h"
#include "tarsel_legacy/modules/cascadefeature/erf_dbfset.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localfeatureset.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localtreefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scanparam.h"
#include "tarsel_legacy/modules/cascadefeature/erf_slantdetector.h"
#include "tarsel_legacy/modules/cascadefeature/erf_treefeature.h"

ebs_Object* erf_create(uint32 classIdA) {
  switch (classIdA) {
    // Each case uses the nothrow form of new, so running out of memory for the object gives a null
    // pointer instead of std::bad_alloc; callers have to allow for that.
    case 0x1F003: return new (std::nothrow) erf_CascadeFeature;
    case 0x1F004: return new (std::nothrow) erf_ScanParam;
    case 0x1F005: return new (std::nothrow) erf_LocalCascadeFeature;
    case 0x1F007: return new (std::nothrow) erf_DbfCentipede;
    case 0x1F008: return new (std::nothrow) erf_SlantDetector;
    case 0x1F009: return new (std::nothrow) erf_DbfSet;
    case 0x1F00A: return new (std::nothrow) erf_LocalFeatureSet;
    case 0x1F00B: return new (std::nothrow) erf_NodeFeature;
    case 0x1F00C: return new (std::nothrow) erf_TreeFeature;
    case 0x1F00D: return new (std::nothrow) erf_LocalTreeFeature;
    default: break;
  }
  // Ids without a case end here, for example 0x1F006. No return follows, so the function depends
  // on this call not coming back.
  ebs_refuseCreate("erf", false, erf_classIdArr, erf_classCount, classIdA);
}

EBS_REGISTRATION_STEP(erf, ebs_registerLib)

void erf_init() {
  EBS_RUN_ONCE();
  eim_init();
  ege_init();
  erf_register();
}
