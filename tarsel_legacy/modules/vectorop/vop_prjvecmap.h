// Projection onto the rows of a sub-space matrix (an ets_FloatMat, or an
// ets_CompactMat whose row vectors are expanded one after another). Out of
// the sub-space (intoSubSpaceE false) the output is the residual
// x - Σ (r·x) r over the rows r; into it, the output holds the coefficient
// r·x of each row, one value per row. The adjustment vector, when not
// empty, is then added. Every row must have as many values as the input
// ("row %i has %i values, input %i").
#ifndef TARSEL_VECTOROP_VOP_PRJVECMAP_H_
#define TARSEL_VECTOROP_VOP_PRJVECMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

template <class Lib, int32 IndexA>
class vop_PrjVecMapOf : public vop_VectorMapOf<vop_PrjVecMapOf<Lib, IndexA>, Lib, IndexA> {
 public:
  vop_PrjVecMapOf() = default;
  vop_PrjVecMapOf(const vop_PrjVecMapOf& mapA)
      : ert_RefCounted(), vop_VectorMapOf<vop_PrjVecMapOf, Lib, IndexA>() {
    operator=(mapA);
  }
  ~vop_PrjVecMapOf() override = default;

  using vop_VectorMapOf<vop_PrjVecMapOf, Lib, IndexA>::operator=;
  // Version 1.01: "sub space = " (the reference), "into sub space = " and
  // "adj vec = ", labels 17 characters wide. Version 1.00 has a last field
  // "sub space dim =" that must be -1 ("subSpaceDim != -1 no longer
  // supported").
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // A sub-space of another class, or none, throws "invalid sub-space object
  // '%s'"; a failure leaves |outVecA|.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;
  // Copies the fields; the sub-space object is cloned.
  virtual vop_PrjVecMapOf& operator=(const vop_PrjVecMapOf& mapA);

  ebs_ObjectRef subSpaceE;
  bool intoSubSpaceE = true;
  ets_FloatVec adjVecE;
};

using vop_PrjVecMap = vop_PrjVecMapOf<vop_Lib, 0x08>;
extern template class vop_PrjVecMapOf<vop_Lib, 0x08>;
extern template class vop_PrjVecMapOf<vqc_Lib, 0x08>;

#endif  // TARSEL_VECTOROP_VOP_PRJVECMAP_H_
