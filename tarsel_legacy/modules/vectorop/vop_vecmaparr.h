// What the two composite maps share: the owning array of member maps, the
// access to a member as a map and the array's stored form, after the
// version 1.00: "vec map arr = " and the array's own form; in text the maps
// may instead follow bare, as object references closed by "end_of_list".
#ifndef TARSEL_VECTOROP_VOP_VECMAPARR_H_
#define TARSEL_VECTOROP_VOP_VECMAPARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"

// Element |indexA| as a vector map; "%s:\nelement %i of vec map arr is no
// vector map" (with |mapA|'s map signature) for an empty element or one of
// another class.
const ets_VectorMap& vop_vecMapAt(const ebs_ObjectArr& arrA, int32 indexA, const ets_VectorMap& mapA);
void vop_writeVecMapArr(esm_OutStream& outA, const ebs_ObjectArr& arrA);
// Reads either text layout or the binary array into |arrA|, the elements as
// they stand.
void vop_readVecMapArr(esm_InStream& inA, ebs_ObjectArr& arrA);

#endif  // TARSEL_VECTOROP_VOP_VECMAPARR_H_
