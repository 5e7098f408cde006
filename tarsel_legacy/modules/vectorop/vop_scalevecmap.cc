/*
 * Multiplies the elements of a vector by one factor, and stores that factor behind the common
 * class and version header.
 */
#include "tarsel_legacy/modules/vectorop/vop_scalevecmap.h"

template <class Lib, int32 IndexA>
esm_OutStream& vop_ScaleVecMapOf<Lib, IndexA>::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  evc_writeField(outA, "factor = ", factorE);
  return outA;
}

template <class Lib, int32 IndexA>
esm_InStream& vop_ScaleVecMapOf<Lib, IndexA>::read(esm_InStream& inA) {
  // Reads into a copy, so a bad header or label throws before operator= and leaves this map as it
  // was.
  vop_ScaleVecMapOf readL(*this);
  vop_readHeader(inA, readL, 100);
  evc_readField(inA, "factor =", readL.factorE);
  operator=(readL);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_ScaleVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                         ets_FloatVec& outVecA) const {
  // Input and output may be the same vector; the copy is then skipped and the loop scales in
  // place.
  if (&inVecA != &outVecA) outVecA = inVecA;
  for (int32 i = 0; i < outVecA.sizeE; ++i) outVecA.dataE[i] *= factorE;
  return *this;
}

template <class Lib, int32 IndexA>
vop_ScaleVecMapOf<Lib, IndexA>& vop_ScaleVecMapOf<Lib, IndexA>::operator=(
    const vop_ScaleVecMapOf& mapA) {
  factorE = mapA.factorE;
  return *this;
}

template class vop_ScaleVecMapOf<vop_Lib, 0x0C>;
template class vop_ScaleVecMapOf<vqc_Lib, 0x0C>;
