#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_absphasevec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_complexvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmatarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrectobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"

// The n-dimensional vectors, matrices and maps of the table come with their
// classes; until then their ids are refused like those of the light and the
// abstract classes.
ebs_Object* ets_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x1001:
      return new (std::nothrow) ets_AbsPhaseVec;
    case 0x1004:
      return new (std::nothrow) ets_ComplexVec;
    case 0x100A:
      return new (std::nothrow) ets_Float2DMat;
    case 0x100C:
      return new (std::nothrow) ets_Float2DVecArr;
    case 0x100D:
      return new (std::nothrow) ets_Float3DMat;
    case 0x100E:
      return new (std::nothrow) ets_Float3DMatArr;
    case 0x1010:
      return new (std::nothrow) ets_Float3DVecArr;
    case 0x1013:
      return new (std::nothrow) ets_FloatRect;
    case 0x1016:
      return new (std::nothrow) ets_Int2DVecArr;
    case 0x1018:
      return new (std::nothrow) ets_Int3DVecArr;
    case 0x101A:
      return new (std::nothrow) ets_IntRect;
    case 0x101E:
      return new (std::nothrow) ets_FloatRectObj;
    case 0x101F:
      return new (std::nothrow) ets_Float2DAlt;
    case 0x1020:
      return new (std::nothrow) ets_Float3DAlt;
    default:
      break;
  }
  ebs_refuseCreate("ets", false, ets_classIdArr, ets_classCount, classIdA);
}

EBS_REGISTRATION_STEP(ets, ebs_registerLib)

void ets_init() {
  EBS_RUN_ONCE();
  ebs_init();
  ets_register();
}
