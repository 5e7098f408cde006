// The input scaled to unit Euclidean length; a vector of norm 1e-30 or less
// is copied unchanged.
#ifndef TARSEL_VECTOROP_VOP_L2NORMVECMAP_H_
#define TARSEL_VECTOROP_VOP_L2NORMVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_twin.h"

template <class Lib, int32 IndexA>
class vop_L2NormVecMapOf : public vop_VectorMapOf<vop_L2NormVecMapOf<Lib, IndexA>, Lib, IndexA> {
 public:
  vop_L2NormVecMapOf() = default;
  vop_L2NormVecMapOf(const vop_L2NormVecMapOf& mapA) : ert_RefCounted(), vop_VectorMapOf<vop_L2NormVecMapOf, Lib, IndexA>() {
    operator=(mapA);
  }
  ~vop_L2NormVecMapOf() override = default;

  using vop_VectorMapOf<vop_L2NormVecMapOf, Lib, IndexA>::operator=;
  // Version 1.00 and no fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;
  // Nothing to copy.
  virtual vop_L2NormVecMapOf& operator=(const vop_L2NormVecMapOf& mapA);
};

using vop_L2NormVecMap = vop_L2NormVecMapOf<vop_Lib, 0x09>;
extern template class vop_L2NormVecMapOf<vop_Lib, 0x09>;
extern template class vop_L2NormVecMapOf<vqc_Lib, 0x09>;

#endif  // TARSEL_VECTOROP_VOP_L2NORMVECMAP_H_
