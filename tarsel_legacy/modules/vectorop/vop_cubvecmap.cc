/*
 * Expands a vector into its products of up to three elements. The map has no parameters, so its
 * stored form is a bare header and assignment copies nothing.
 */
#include "tarsel_legacy/modules/vectorop/vop_cubvecmap.h"

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

int32 vop_expansionSize(int64 countA) {
  if (countA > INT32_MAX) {
    ert_throwAllocationError("void ert_TmplArr<Type>::size( int32 sizeA )", countA, sizeof(float));
  }
  return static_cast<int32>(countA);
}

template <class Lib, int32 IndexA>
esm_OutStream& vop_CubVecMapOf<Lib, IndexA>::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  return outA;
}

template <class Lib, int32 IndexA>
esm_InStream& vop_CubVecMapOf<Lib, IndexA>::read(esm_InStream& inA) {
  vop_readHeader(inA, *this, 100);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_CubVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                       ets_FloatVec& outVecA) const {
  // Two elements give 3 * 4 * 5 / 6 = 10 values and an empty input gives just the constant 1. The
  // largest input that fits an int32 count has 2342 elements; from 4096 on the product is skipped
  // and a count just past the limit makes vop_expansionSize throw.
  const int64 nL = inVecA.sizeE;
  // n is below 2^31: the count below stays within 64 bits.
  const int64 countL = nL < 4096 ? (nL + 1) * (nL + 2) * (nL + 3) / 6 : int64{INT32_MAX} + 1;
  ets_FloatVec outL;
  outL.size(vop_expansionSize(countL));
  const float* xL = inVecA.dataE;
  float* yL = outL.dataE;
  *yL++ = 1.0f;
  for (int64 i = 0; i < nL; ++i) {
    const float xiL = xL[i];
    *yL++ = xiL;
    // Starting j at i and k at j forms each product once: for two elements, x0·x1 appears but
    // x1·x0 does not.
    for (int64 j = i; j < nL; ++j) {
      const double pairL = static_cast<double>(xiL) * xL[j];
      *yL++ = static_cast<float>(pairL);
      for (int64 k = j; k < nL; ++k) *yL++ = static_cast<float>(pairL * xL[k]);
    }
  }
  outVecA = outL;
  return *this;
}

template <class Lib, int32 IndexA>
vop_CubVecMapOf<Lib, IndexA>& vop_CubVecMapOf<Lib, IndexA>::operator=(const vop_CubVecMapOf&) {
  return *this;
}

template class vop_CubVecMapOf<vop_Lib, 0x03>;
