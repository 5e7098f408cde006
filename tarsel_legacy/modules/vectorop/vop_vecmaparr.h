// What the two composite maps share: the owning array of member maps, its
// check (every element holds a vector map) and its stored form, after the
// version 1.00: "vec map arr = " and the array's own form; in text the maps
// may instead follow bare, as object references closed by "end_of_list".
#ifndef TARSEL_VECTOROP_VOP_VECMAPARR_H_
#define TARSEL_VECTOROP_VOP_VECMAPARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

// "element %i of vec map arr is no vector map" for an empty element or one
// of another class.
void vop_checkVecMapArr(const ebs_ObjectArr& arrA, const char* signatureA);
// Element |indexA| as a vector map; the array must have passed the check.
inline const ets_VectorMap& vop_vecMapAt(const ebs_ObjectArr& arrA, int32 indexA) {
  return static_cast<const ets_VectorMap&>(*arrA[indexA]);
}
void vop_writeVecMapArr(esm_OutStream& outA, const ebs_ObjectArr& arrA);
// Reads either text layout or the binary array into |arrA| and checks it.
void vop_readVecMapArr(esm_InStream& inA, ebs_ObjectArr& arrA, const char* signatureA);

#endif  // TARSEL_VECTOROP_VOP_VECMAPARR_H_
