// The monomials of degree up to three: 1, then for each i the element
// x[i], then for each j >= i the product x[i]·x[j] followed by
// x[i]·x[j]·x[k] for k = j ... n-1; (n + 1)(n + 2)(n + 3)/6 values. Each
// x[i]·x[j] is formed once in double precision and its unrounded value
// multiplied by x[k].
#ifndef TARSEL_VECTOROP_VOP_CUBVECMAP_H_
#define TARSEL_VECTOROP_VOP_CUBVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_twin.h"

template <class Lib, int32 IndexA>
class vop_CubVecMapOf : public vop_VectorMapOf<vop_CubVecMapOf<Lib, IndexA>, Lib, IndexA> {
 public:
  vop_CubVecMapOf() = default;
  vop_CubVecMapOf(const vop_CubVecMapOf& mapA) : ert_RefCounted(), vop_VectorMapOf<vop_CubVecMapOf, Lib, IndexA>() {
    operator=(mapA);
  }
  ~vop_CubVecMapOf() override = default;

  using vop_VectorMapOf<vop_CubVecMapOf, Lib, IndexA>::operator=;
  // Version 1.00 and no fields.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // An input whose expansion would not fit one array throws the array's
  // allocation error.
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;
  // Nothing to copy.
  virtual vop_CubVecMapOf& operator=(const vop_CubVecMapOf& mapA);
};

// |countA| as an array size; beyond int32 the array's allocation error.
int32 vop_expansionSize(int64 countA);

using vop_CubVecMap = vop_CubVecMapOf<vop_Lib, 0x03>;
extern template class vop_CubVecMapOf<vop_Lib, 0x03>;

#endif  // TARSEL_VECTOROP_VOP_CUBVECMAP_H_
