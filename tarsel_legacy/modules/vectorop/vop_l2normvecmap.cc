/*
 * Scales a vector to unit length: map copies the input to the output, then measures and scales
 * that copy in place. The stored form is a version header with no fields after it.
 */
#include "tarsel_legacy/modules/vectorop/vop_l2normvecmap.h"

#include <cmath>

template <class Lib, int32 IndexA>
esm_OutStream& vop_L2NormVecMapOf<Lib, IndexA>::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  return outA;
}

template <class Lib, int32 IndexA>
esm_InStream& vop_L2NormVecMapOf<Lib, IndexA>::read(esm_InStream& inA) {
  vop_readHeader(inA, *this, 100);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_L2NormVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                          ets_FloatVec& outVecA) const {
  if (&inVecA != &outVecA) outVecA = inVecA;
  // Summing in double keeps the squares of large floats from overflowing.
  double sumL = 0.0;
  for (int32 i = 0; i < outVecA.sizeE; ++i) {
    sumL += static_cast<double>(outVecA.dataE[i]) * outVecA.dataE[i];
  }
  const double normL = std::sqrt(sumL);
  // Avoids dividing by zero and keeps the factor within float range. For (3, 4) the norm is 5, the
  // factor 0.2 and the result (0.6, 0.8).
  if (normL > 1e-30) {
    const float factorL = static_cast<float>(1.0 / normL);
    for (int32 i = 0; i < outVecA.sizeE; ++i) outVecA.dataE[i] *= factorL;
  }
  return *this;
}

template <class Lib, int32 IndexA>
vop_L2NormVecMapOf<Lib, IndexA>& vop_L2NormVecMapOf<Lib, IndexA>::operator=(
    const vop_L2NormVecMapOf&) {
  return *this;
}

template class vop_L2NormVecMapOf<vop_Lib, 0x09>;
template class vop_L2NormVecMapOf<vqc_Lib, 0x09>;
