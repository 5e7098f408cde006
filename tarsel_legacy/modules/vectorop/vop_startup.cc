/*
 * Makes objects of the vector-operator classes from a numeric class id and registers the library.
 * Initialising runs the base and geometry libraries first and this library's own registration
 * last. The factory is a plain switch, so a new class needs a case here as well as an entry in the
 * class table.
 */
#include "tarsel_legacy/modules/vectorop/vop_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/modules/vectorop/vop_addvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_cubvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_fd2absvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_fourier32imgvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_identityvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_l2normvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_lininterpsclop.h"
#include "tarsel_legacy/modules/vectorop/vop_logitsclop.h"
#include "tarsel_legacy/modules/vectorop/vop_pairavgvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_prjvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_scalevecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_squvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_subvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_vecmaparrchnvecmap.h"
#include "tarsel_legacy/modules/vectorop/vop_vecmapprlarrvecmap.h"

// The caller owns the new object. A failed allocation gives null, since the nothrow form of new is
// used, whereas a refused id throws.
ebs_Object* vop_create(uint32 classIdA) {
  // Only the index counts, as in the registry's lookup.
  switch (classIdA & 0xFFFu) {
    // Each case number must be the index under which the class finds its own record:
    // vop_ScaleVecMap carries 0x0C and is made under 0x00C.
    case 0x001:
      return new (std::nothrow) vop_VecMapArrChnVecMap;
    case 0x002:
      return new (std::nothrow) vop_SubVecMap;
    case 0x003:
      return new (std::nothrow) vop_CubVecMap;
    case 0x004:
      return new (std::nothrow) vop_SquVecMap;
    case 0x005:
      return new (std::nothrow) vop_LinInterpSclOp;
    case 0x006:
      return new (std::nothrow) vop_LogitSclOp;
    case 0x007:
      return new (std::nothrow) vop_VecMapPrlArrVecMap;
    case 0x008:
      return new (std::nothrow) vop_PrjVecMap;
    case 0x009:
      return new (std::nothrow) vop_L2NormVecMap;
    case 0x00A:
      return new (std::nothrow) vop_PairAvgVecMap;
    case 0x00B:
      return new (std::nothrow) vop_AddVecMap;
    case 0x00C:
      return new (std::nothrow) vop_ScaleVecMap;
    case 0x00D:
      return new (std::nothrow) vop_IdentityVecMap;
    case 0x00E:
      return new (std::nothrow) vop_Fd2AbsVecMap;
    case 0x00F:
      return new (std::nothrow) vop_Fourier32ImgVecMap;
    default:
      break;
  }
  // Index 0 and those above 0x00F end up here. The call has to throw, as the function has no value
  // to return after it.
  ebs_refuseCreate("vop", false, vop_classIdArr, vop_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vop, vbs_registerLib)

void vop_init() {
  EBS_RUN_ONCE();
  vbs_init();
  ets_init();
  vop_register();
}
