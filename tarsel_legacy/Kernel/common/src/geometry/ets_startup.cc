/*
 * Turns class ids into new objects and brings the library up. ets_create matches the whole id
 * against the creatable classes and passes what is left to ebs_refuseCreate together with the
 * library's class table, so that the error can name the class. ets_init prepares the object model
 * first and then registers this library with it. Code that creates objects through the class
 * records relies on that registration, so it calls ets_init beforehand, as the unit tests do.
 */
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_absphasevec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_complexvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_doublemat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dmatarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrectobj.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int2dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_int3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_normalizer.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_sparsealt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap2darr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormaparr.h"

// The light and the abstract classes, the polygons, the removed entry and
// the relation and operator classes are refused.
ebs_Object* ets_create(uint32 classIdA) {
  // The cases hold full ids, not table indices: 0x3013 does not match 0x1013 although both end in
  // 0x13. With std::nothrow a failed allocation yields null instead of std::bad_alloc, so a caller
  // has to test the result before using it.
  switch (classIdA) {
    case 0x1001:
      return new (std::nothrow) ets_AbsPhaseVec;
    case 0x1004:
      return new (std::nothrow) ets_ComplexVec;
    case 0x1009:
      return new (std::nothrow) ets_DoubleVec;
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
    case 0x1011:
      return new (std::nothrow) ets_FloatMat;
    case 0x1013:
      return new (std::nothrow) ets_FloatRect;
    case 0x1014:
      return new (std::nothrow) ets_FloatVec;
    case 0x1016:
      return new (std::nothrow) ets_Int2DVecArr;
    case 0x1018:
      return new (std::nothrow) ets_Int3DVecArr;
    case 0x101A:
      return new (std::nothrow) ets_IntRect;
    case 0x101B:
      return new (std::nothrow) ets_FloatAlt;
    case 0x101D:
      return new (std::nothrow) ets_FloatVecArr;
    case 0x101E:
      return new (std::nothrow) ets_FloatRectObj;
    case 0x101F:
      return new (std::nothrow) ets_Float2DAlt;
    case 0x1020:
      return new (std::nothrow) ets_Float3DAlt;
    case 0x1024:
      return new (std::nothrow) ets_SparseMat;
    case 0x1025:
      return new (std::nothrow) ets_SparseAlt;
    case 0x1026:
      return new (std::nothrow) ets_CompactVec;
    case 0x1027:
      return new (std::nothrow) ets_CompactMat;
    case 0x1028:
      return new (std::nothrow) ets_CompactAlt;
    case 0x102A:
      return new (std::nothrow) ets_Normalizer;
    case 0x102B:
      return new (std::nothrow) ets_VectorMapArr;
    case 0x102C:
      return new (std::nothrow) ets_VectorMap2DArr;
    case 0x102F:
      return new (std::nothrow) ets_DoubleVecArr;
    case 0x1030:
      return new (std::nothrow) ets_DoubleMat;
    default:
      break;
  }
  // Nothing is returned after this call because a refusal leaves by throwing ert_Error. The class
  // table and its count let the message name a known class, or report the bare number for an id
  // such as 0x1032 (4146).
  ebs_refuseCreate("ets", false, ets_classIdArr, ets_classCount, classIdA);
}

// A repeated call of ets_register must leave the number of registered libraries unchanged; the
// unit test checks this.
EBS_REGISTRATION_STEP(ets, ebs_registerLib)

void ets_init() {
  // The guard stands before both steps so that neither is repeated when several libraries or tests
  // call ets_init.
  EBS_RUN_ONCE();
  ebs_init();
  ets_register();
}
