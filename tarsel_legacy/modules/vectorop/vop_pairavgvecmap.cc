/*
 * Averages elements that lie a fixed offset apart, block by block, optionally treating them as
 * angles. map settles the offset and an upper bound on the pairs, fills a separate vector, trims
 * it and then assigns the output, so input and output may be the same object. Reading works on a
 * copy that is assigned at the end.
 */
#include "tarsel_legacy/modules/vectorop/vop_pairavgvecmap.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

template <class Lib, int32 IndexA>
esm_OutStream& vop_PairAvgVecMapOf<Lib, IndexA>::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 101);
  evc_writeField(outA, "offs = ", offsE);
  evc_writeField(outA, "phs avg = ", phsAvgE);
  return outA;
}

template <class Lib, int32 IndexA>
esm_InStream& vop_PairAvgVecMapOf<Lib, IndexA>::read(esm_InStream& inA) {
  vop_PairAvgVecMapOf readL(*this);
  const int32 versionL = vop_readHeader(inA, readL, 101);
  evc_readField(inA, "offs =", readL.offsE);
  // Version 1.00 data has no flag, so the copy keeps the one this object had.
  if (versionL >= 101) evc_readField(inA, "phs avg =", readL.phsAvgE);
  operator=(readL);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_PairAvgVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                           ets_FloatVec& outVecA) const {
  if (offsE == 0) throw ert_Error("%s:\noffsE == 0", vop_mapSignature(this->classId()).c_str());
  // The blocks of 2 · offs elements are otherwise taken until the output
  // is full; a negative offset other than -1 gives blocks without pairs,
  // and the pairing would never end.
  if (offsE < -1) {
    throw ert_Error("%s:\noffsE (%i) < -1", vop_mapSignature(this->classId()).c_str(), offsE);
  }
  const int64 nL = inVecA.sizeE;
  const int64 halfL = nL >> 1;
  const int64 offsL = offsE == -1 ? halfL : offsE;
  // An upper bound on the pairs. An offset beyond half the input leaves one partial block: 6
  // elements with offset 5 give 1 pair. An offset beyond the whole input would make it negative,
  // hence the clamp to 0.
  int64 countL = offsL <= halfL ? halfL : nL - offsL;
  if (countL < 0) countL = 0;
  ets_FloatVec outL;
  outL.size(static_cast<int32>(countL));
  const float* xL = inVecA.dataE;
  int64 kL = 0;
  // Pairs are taken block after block while both their elements exist.
  for (int64 blockL = 0; kL < countL && offsL > 0; blockL += 2 * offsL) {
    for (int64 j = 0; j < offsL && kL < countL; ++j) {
      const int64 secondL = blockL + j + offsL;
      // Lowering countL ends both loops. With 10 elements and offset 3 the bound is 5, but the
      // second block has just the pair (6, 9), so 4 remain.
      if (secondL >= nL) {
        countL = kL;
        break;
      }
      const float aL = xL[blockL + j];
      const float bL = xL[secondL];
      float avgL = (aL + bL) * 0.5f;
      // Angles more than pi apart have their plain mean on the far side of the circle, so it is
      // moved by pi towards zero and beyond. For -3 and 2 the mean -0.5 becomes 2.6416.
      if (phsAvgE && std::fabs(static_cast<double>(bL) - aL) > 3.141592653589793) {
        avgL += avgL < 0.0f ? 3.1415927f : -3.1415927f;
      }
      outL.dataE[kL++] = avgL;
    }
  }
  outL.size(static_cast<int32>(kL), true);
  outVecA = outL;
  return *this;
}

template <class Lib, int32 IndexA>
vop_PairAvgVecMapOf<Lib, IndexA>& vop_PairAvgVecMapOf<Lib, IndexA>::operator=(
    const vop_PairAvgVecMapOf& mapA) {
  offsE = mapA.offsE;
  phsAvgE = mapA.phsAvgE;
  return *this;
}

template class vop_PairAvgVecMapOf<vop_Lib, 0x0A>;
template class vop_PairAvgVecMapOf<vqc_Lib, 0x0A>;
