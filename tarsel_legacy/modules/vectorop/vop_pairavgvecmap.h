// Averages of element pairs: with o = offsE (-1: half the input size), in
// blocks of 2·o elements element j of a block is paired with element j + o.
// With phsAvgE the elements are angles and each average is taken the short
// way round the circle. Only pairs whose both elements lie inside the input
// are averaged: an input that ends inside a block gives a shorter output.
#ifndef TARSEL_VECTOROP_VOP_PAIRAVGVECMAP_H_
#define TARSEL_VECTOROP_VOP_PAIRAVGVECMAP_H_

#include "tarsel_legacy/modules/vectorop/vop_twin.h"

template <class Lib, int32 IndexA>
class vop_PairAvgVecMapOf : public vop_VectorMapOf<vop_PairAvgVecMapOf<Lib, IndexA>, Lib, IndexA> {
 public:
  vop_PairAvgVecMapOf() = default;
  vop_PairAvgVecMapOf(const vop_PairAvgVecMapOf& mapA) : ert_RefCounted(), vop_VectorMapOf<vop_PairAvgVecMapOf, Lib, IndexA>() {
    operator=(mapA);
  }
  ~vop_PairAvgVecMapOf() override = default;

  using vop_VectorMapOf<vop_PairAvgVecMapOf, Lib, IndexA>::operator=;
  // Version 1.01, then "offs = " and "phs avg = "; version 1.00 ends
  // after the offset (the flag keeps its value).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // offsE 0 throws "offsE == 0", below -1 "offsE (%i) < -1".
  const ets_VectorMap& map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const override;
  using ets_VectorMap::map;
  // Copies both fields.
  virtual vop_PairAvgVecMapOf& operator=(const vop_PairAvgVecMapOf& mapA);

  int32 offsE = -1;
  bool phsAvgE = false;
};

using vop_PairAvgVecMap = vop_PairAvgVecMapOf<vop_Lib, 0x0A>;
extern template class vop_PairAvgVecMapOf<vop_Lib, 0x0A>;
extern template class vop_PairAvgVecMapOf<vqc_Lib, 0x0A>;

#endif  // TARSEL_VECTOROP_VOP_PAIRAVGVECMAP_H_
