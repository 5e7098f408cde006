// The monomials of degree up to two: 1, then for each i the element x[i]
// followed by x[i]·x[j] for j = i ... n-1; (n + 1)(n + 2)/2 values.
#ifndef TARSEL_VECTOROP_VOP_SQUVECMAP_H_
#define TARSEL_VECTOROP_VOP_SQUVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_twin.h"

template <class Lib, int32 IndexA>
class vop_SquVecMapOf : public vop_VectorMapOf<vop_SquVecMapOf<Lib, IndexA>, Lib, IndexA> {
 public:
  vop_SquVecMapOf() = default;
  vop_SquVecMapOf(const vop_SquVecMapOf& mapA) : ert_RefCounted(), vop_VectorMapOf<vop_SquVecMapOf, Lib, IndexA>() {
    operator=(mapA);
  }
  ~vop_SquVecMapOf() override = default;

  using vop_VectorMapOf<vop_SquVecMapOf, Lib, IndexA>::operator=;
  // Version 1.00 and no fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // An input whose expansion would not fit one array throws the array's
  // allocation error.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;
  // Nothing to copy.
  virtual vop_SquVecMapOf& operator=(const vop_SquVecMapOf& mapA);
};

using vop_SquVecMap = vop_SquVecMapOf<vop_Lib, 0x04>;
extern template class vop_SquVecMapOf<vop_Lib, 0x04>;

#endif  // TARSEL_VECTOROP_VOP_SQUVECMAP_H_
