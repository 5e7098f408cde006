// The identity: the output is a copy of the input. Its stored form is the
// class id alone, without a version.
#ifndef TARSEL_VECTOROP_VOP_IDENTITYVECMAP_H_
#define TARSEL_VECTOROP_VOP_IDENTITYVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_twin.h"

template <class Lib, int32 IndexA>
class vop_IdentityVecMapOf : public vop_VectorMapOf<vop_IdentityVecMapOf<Lib, IndexA>, Lib, IndexA> {
 public:
  vop_IdentityVecMapOf() = default;
  vop_IdentityVecMapOf(const vop_IdentityVecMapOf& mapA) : ert_RefCounted(), vop_VectorMapOf<vop_IdentityVecMapOf, Lib, IndexA>() {
    operator=(mapA);
  }
  ~vop_IdentityVecMapOf() override = default;

  using vop_VectorMapOf<vop_IdentityVecMapOf, Lib, IndexA>::operator=;
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;
  // Nothing to copy.
  virtual vop_IdentityVecMapOf& operator=(const vop_IdentityVecMapOf& mapA);
};

using vop_IdentityVecMap = vop_IdentityVecMapOf<vop_Lib, 0x0D>;
extern template class vop_IdentityVecMapOf<vop_Lib, 0x0D>;
extern template class vop_IdentityVecMapOf<vqc_Lib, 0x0D>;

#endif  // TARSEL_VECTOROP_VOP_IDENTITYVECMAP_H_
