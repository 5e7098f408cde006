#include "tarsel_legacy/modules/vectorop/vop_vecmaparr.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

void vop_checkVecMapArr(const ebs_ObjectArr& arrA, const char* signatureA) {
  for (int32 i = 0; i < arrA.size(); ++i) {
    const ebs_Object* objectL = arrA[i];
    if (objectL == nullptr || !objectL->isA(ets_VectorMap::staticClassId()) ||
        dynamic_cast<const ets_VectorMap*>(objectL) == nullptr) {
      throw ert_Error("%s:\nelement %i of vec map arr is no vector map", signatureA, i);
    }
  }
}

void vop_writeVecMapArr(esm_OutStream& outA, const ebs_ObjectArr& arrA) {
  evc_writeField(outA, "vec map arr = ", arrA);
}

void vop_readVecMapArr(esm_InStream& inA, ebs_ObjectArr& arrA, const char* signatureA) {
  ebs_ObjectArr readL;
  if (!inA.ascii() || inA.match("vec map arr =")) {
    readL.read(inA);
  } else {
    ebs_ObjectList listL;
    while (!inA.match("end_of_list")) {
      if (inA.eof()) throw ert_Error("%s:\nlist of maps ends without end_of_list", signatureA);
      listL.append().read(inA);
    }
    readL.assign(listL, 1);
  }
  vop_checkVecMapArr(readL, signatureA);
  arrA.assign(readL, 1);
}
