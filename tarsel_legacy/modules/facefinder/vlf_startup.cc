#include "tarsel_legacy/modules/facefinder/vlf_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/detector/vlf_anglemap.h"
#include "tarsel_legacy/modules/detector/vlf_opinion.h"
#include "tarsel_legacy/modules/detector/vlf_patch.h"
#include "tarsel_legacy/modules/detector/vlf_patchsize.h"
#include "tarsel_legacy/modules/detector/vlf_specs.h"

ebs_Object* vlf_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x425002:
      return new (std::nothrow) vlf_Patch;
    case 0x425003:
      return new (std::nothrow) vlf_Opinion;
    case 0x425005:
      return new (std::nothrow) vlf_PatchSize;
    case 0x42500C:
      return new (std::nothrow) vlf_Specs;
    case 0x42500E:
      return new (std::nothrow) vlf_AngleMap;
    default:
      break;
  }
  ebs_refuseCreate("vlf", false, vlf_classIdArr, vlf_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vlf, vbs_registerLib)
