/*
 * Expands a vector into 1, its elements and their pairwise products, a fixed formula with no
 * fields to store or copy.
 */
#include "tarsel_legacy/modules/vectorop/vop_squvecmap.h"

#include "tarsel_legacy/modules/vectorop/vop_cubvecmap.h"

template <class Lib, int32 IndexA>
esm_OutStream& vop_SquVecMapOf<Lib, IndexA>::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  return outA;
}

template <class Lib, int32 IndexA>
esm_InStream& vop_SquVecMapOf<Lib, IndexA>::read(esm_InStream& inA) {
  vop_readHeader(inA, *this, 100);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_SquVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                       ets_FloatVec& outVecA) const {
  const int64 nL = inVecA.sizeE;
  ets_FloatVec outL;
  // The 64-bit nL keeps the product from overflowing before the size is checked. Two elements give
  // 3·4/2 = 6 values.
  outL.size(vop_expansionSize((nL + 1) * (nL + 2) / 2));
  const float* xL = inVecA.dataE;
  float* yL = outL.dataE;
  *yL++ = 1.0f;
  for (int64 i = 0; i < nL; ++i) {
    *yL++ = xL[i];
    // Starting at i takes each product once: (2, 3) gives 1, 2, 4, 6, 3, 9.
    for (int64 j = i; j < nL; ++j) *yL++ = xL[i] * xL[j];
  }
  // Assigned last, so inVecA and outVecA may be the same vector.
  outVecA = outL;
  return *this;
}

template <class Lib, int32 IndexA>
vop_SquVecMapOf<Lib, IndexA>& vop_SquVecMapOf<Lib, IndexA>::operator=(const vop_SquVecMapOf&) {
  return *this;
}

template class vop_SquVecMapOf<vop_Lib, 0x04>;
