/*
 * Turns a class id into a new object and initialises the library after the ones it depends on. The
 * ids in the factory have to agree with the class records: vqc_SubVecMap, for instance, is
 * declared with 0x07 and created for 0x423007.
 */
#include "tarsel_legacy/modules/quantcode/vqc_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/facefinder/vfr_startup.h"
#include "tarsel_legacy/modules/pretemplate/vpt_startup.h"
#include "tarsel_legacy/modules/vectorop/vop_startup.h"
#include "tarsel_legacy/modules/quantcode/vqc_converter.h"
#include "tarsel_legacy/modules/quantcode/vqc_addvecmap.h"
#include "tarsel_legacy/modules/quantcode/vqc_cue.h"
#include "tarsel_legacy/modules/quantcode/vqc_fd2absvecmap.h"
#include "tarsel_legacy/modules/quantcode/vqc_identityvecmap.h"
#include "tarsel_legacy/modules/quantcode/vqc_l2normvecmap.h"
#include "tarsel_legacy/modules/quantcode/vqc_pairavgvecmap.h"
#include "tarsel_legacy/modules/quantcode/vqc_prjvecmap.h"
#include "tarsel_legacy/modules/quantcode/vqc_quantizer.h"
#include "tarsel_legacy/modules/quantcode/vqc_relator.h"
#include "tarsel_legacy/modules/quantcode/vqc_scalevecmap.h"
#include "tarsel_legacy/modules/quantcode/vqc_subvecmap.h"
#include "tarsel_legacy/modules/quantcode/vqc_vecmaparrchnvecmap.h"
#include "tarsel_legacy/modules/quantcode/vqc_vecmapprlarrvecmap.h"

// The caller owns the new object. The non-throwing new gives a null pointer when memory runs out,
// so the result has to be tested.
ebs_Object* vqc_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x423001:
      return new (std::nothrow) vqc_Converter;
    case 0x423002:
      return new (std::nothrow) vqc_Cue;
    case 0x423003:
      return new (std::nothrow) vqc_Relator;
    case 0x423004:
      return new (std::nothrow) vqc_Quantizer;
    case 0x423005:
      return new (std::nothrow) vqc_VecMapArrChnVecMap;
    case 0x423006:
      return new (std::nothrow) vqc_VecMapPrlArrVecMap;
    case 0x423007:
      return new (std::nothrow) vqc_SubVecMap;
    case 0x423008:
      return new (std::nothrow) vqc_PrjVecMap;
    case 0x423009:
      return new (std::nothrow) vqc_L2NormVecMap;
    case 0x42300A:
      return new (std::nothrow) vqc_PairAvgVecMap;
    case 0x42300B:
      return new (std::nothrow) vqc_AddVecMap;
    case 0x42300C:
      return new (std::nothrow) vqc_ScaleVecMap;
    case 0x42300D:
      return new (std::nothrow) vqc_IdentityVecMap;
    case 0x42300E:
      return new (std::nothrow) vqc_Fd2AbsVecMap;
    default:
      break;
  }
  // Ids without a case end here. No return follows, so this call must leave by an exception;
  // coming back would run off the end of a function that has to return a pointer.
  ebs_refuseCreate("vqc", false, vqc_classIdArr, vqc_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vqc, vbs_registerLib)

void vqc_init() {
  // Has to stay ahead of the calls below, so that a repeated vqc_init() does not run them again.
  EBS_RUN_ONCE();
  vbs_init();
  vfr_init();
  vpt_init();
  vop_init();
  vqc_register();
}
