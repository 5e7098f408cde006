// Every element of the input multiplied by a factor.
#ifndef TARSEL_VECTOROP_VOP_SCALEVECMAP_H_
#define TARSEL_VECTOROP_VOP_SCALEVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_twin.h"

// Scales a vector by factorE, under the class record that Lib and IndexA select. The base class
// checks the source's class on assignment from a general object and then calls the typed
// assignment here, which copies the factor.
template <class Lib, int32 IndexA>
class vop_ScaleVecMapOf : public vop_VectorMapOf<vop_ScaleVecMapOf<Lib, IndexA>, Lib, IndexA> {
 public:
  vop_ScaleVecMapOf() = default;
  // The bases start afresh and take nothing from mapA; the factor comes over through operator=.
  vop_ScaleVecMapOf(const vop_ScaleVecMapOf& mapA) : ert_RefCounted(), vop_VectorMapOf<vop_ScaleVecMapOf, Lib, IndexA>() {
    operator=(mapA);
  }
  ~vop_ScaleVecMapOf() override = default;

  using vop_VectorMapOf<vop_ScaleVecMapOf, Lib, IndexA>::operator=;
  // Version 1.00, then "factor = " and the float.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;
  // Copies the factor.
  virtual vop_ScaleVecMapOf& operator=(const vop_ScaleVecMapOf& mapA);

  // With the default of 1 the output equals the input.
  float factorE = 1.0f;
};

using vop_ScaleVecMap = vop_ScaleVecMapOf<vop_Lib, 0x0C>;
extern template class vop_ScaleVecMapOf<vop_Lib, 0x0C>;
extern template class vop_ScaleVecMapOf<vqc_Lib, 0x0C>;

#endif  // TARSEL_VECTOROP_VOP_SCALEVECMAP_H_
