// The parallel array of vector maps: every member maps the same input and
// the outputs are concatenated in array order (no members: an empty
// output). A member's failure propagates; the output then holds what the
// members before it appended.
#ifndef TARSEL_VECTOROP_VOP_VECMAPPRLARRVECMAP_H_
#define TARSEL_VECTOROP_VOP_VECMAPPRLARRVECMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

template <class Lib, int32 IndexA>
class vop_VecMapPrlArrVecMapOf
    : public vop_VectorMapOf<vop_VecMapPrlArrVecMapOf<Lib, IndexA>, Lib, IndexA> {
 public:
  vop_VecMapPrlArrVecMapOf() = default;
  vop_VecMapPrlArrVecMapOf(const vop_VecMapPrlArrVecMapOf& mapA)
      : ert_RefCounted(), vop_VectorMapOf<vop_VecMapPrlArrVecMapOf, Lib, IndexA>() {
    operator=(mapA);
  }
  ~vop_VecMapPrlArrVecMapOf() override = default;

  using vop_VectorMapOf<vop_VecMapPrlArrVecMapOf, Lib, IndexA>::operator=;
  // Version 1.00 and the member maps (vop_vecmaparr.h).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;
  // Copies the members (each cloned); a member that is no vector map throws
  // and nothing changes.
  virtual vop_VecMapPrlArrVecMapOf& operator=(const vop_VecMapPrlArrVecMapOf& mapA);

  ebs_ObjectArr vecMapArrE;
};

using vop_VecMapPrlArrVecMap = vop_VecMapPrlArrVecMapOf<vop_Lib, 0x07>;
extern template class vop_VecMapPrlArrVecMapOf<vop_Lib, 0x07>;
extern template class vop_VecMapPrlArrVecMapOf<vqc_Lib, 0x06>;

#endif  // TARSEL_VECTOROP_VOP_VECMAPPRLARRVECMAP_H_
