#include "tarsel_legacy/modules/vectorop/vop_vecmaparr.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ets_VectorMap& vop_vecMapAt(const ebs_ObjectArr& arrA, int32 indexA, const ets_VectorMap& mapA) {
  // The members are otherwise called as maps without a class check; an
  // empty element or one of another class would be called as a map it is
  // not.
  const ebs_Object* objectL = arrA[indexA];
  const auto* mapL = objectL != nullptr && objectL->isA(ets_VectorMap::staticClassId())
                         ? dynamic_cast<const ets_VectorMap*>(objectL)
                         : nullptr;
  if (mapL == nullptr) {
    throw ert_Error("%s:\nelement %i of vec map arr is no vector map", vop_mapSignature(mapA.classId()).c_str(),
                    indexA);
  }
  return *mapL;
}

void vop_writeVecMapArr(esm_OutStream& outA, const ebs_ObjectArr& arrA) {
  evc_writeField(outA, "vec map arr = ", arrA);
}

void vop_readVecMapArr(esm_InStream& inA, ebs_ObjectArr& arrA) {
  ebs_ObjectArr readL;
  if (!inA.ascii() || inA.match("vec map arr =")) {
    readL.read(inA);
  } else {
    ebs_ObjectList listL;
    while (!inA.match("end_of_list")) listL.append().read(inA);
    readL.assign(listL, 1);
  }
  arrA.assign(readL, 1);
}
