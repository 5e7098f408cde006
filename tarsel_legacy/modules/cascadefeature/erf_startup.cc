#include "tarsel_legacy/modules/cascadefeature/erf_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/modules/cascadefeature/erf_dbfcentipede.h"
#include "tarsel_legacy/modules/cascadefeature/erf_dbfset.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scanparam.h"

ebs_Object* erf_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x1F004: return new (std::nothrow) erf_ScanParam;
    case 0x1F007: return new (std::nothrow) erf_DbfCentipede;
    case 0x1F009: return new (std::nothrow) erf_DbfSet;
    default: break;
  }
  ebs_refuseCreate("erf", false, erf_classIdArr, erf_classCount, classIdA);
}

EBS_REGISTRATION_STEP(erf, ebs_registerLib)

void erf_init() {
  EBS_RUN_ONCE();
  eim_init();
  ege_init();
  erf_register();
}
