/*
 * Makes a default-constructed object of this library from a numeric class id, and registers the
 * library under the name vfv.
 */
#include "tarsel_legacy/modules/facevector/vfv_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/facevector/vfv_advancedfvc.h"
#include "tarsel_legacy/modules/facevector/vfv_compactfvc.h"
#include "tarsel_legacy/modules/facevector/vfv_cueinfolist.h"
#include "tarsel_legacy/modules/facevector/vfv_gabor.h"
#include "tarsel_legacy/modules/facevector/vfv_imagetrafofixedpatchfvc.h"
#include "tarsel_legacy/modules/facevector/vfv_patchfvc.h"
#include "tarsel_legacy/modules/facevector/vfv_symcuemodel.h"

// The caller owns the new object and must expect null when memory runs out, because the
// allocations do not throw. Each id has to agree with the class's own record: vfv_PatchFvc answers
// to 0x428009 and takes entry 0x09 of vfv_classIdArr. Ids without a case, such as 0x428002, go to
// ebs_refuseCreate.
ebs_Object* vfv_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x428001:
      return new (std::nothrow) vfv_CueInfo;
    case 0x428003:
      return new (std::nothrow) vfv_CueInfoList;
    case 0x428005:
      return new (std::nothrow) vfv_SymCueModel;
    case 0x428006:
      return new (std::nothrow) vfv_CompactFvc;
    case 0x428007:
      return new (std::nothrow) vfv_Gabor;
    case 0x428008:
      return new (std::nothrow) vfv_AdvancedFvc;
    case 0x428009:
      return new (std::nothrow) vfv_PatchFvc;
    case 0x42800A:
      return new (std::nothrow) vfv_ImageTrafoFixedPatchFvc;
    default:
      break;
  }
  ebs_refuseCreate("vfv", false, vfv_classIdArr, vfv_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vfv, vbs_registerLib)
