/*
 * Adds a stored bias vector to the input and saves or loads that bias.
 */
#include "tarsel_legacy/modules/vectorop/vop_addvecmap.h"

template <class Lib, int32 IndexA>
esm_OutStream& vop_AddVecMapOf<Lib, IndexA>::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  evc_writeField(outA, "vec = ", vecE);
  return outA;
}

template <class Lib, int32 IndexA>
esm_InStream& vop_AddVecMapOf<Lib, IndexA>::read(esm_InStream& inA) {
  // Reading goes into a copy that is assigned at the end, so an exception on the way leaves this
  // map as it was.
  vop_AddVecMapOf readL(*this);
  vop_readHeader(inA, readL, 100);
  evc_readField(inA, "vec =", readL.vecE);
  operator=(readL);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_AddVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                       ets_FloatVec& outVecA) const {
  // The sum is built in a local vector, so outVecA is assigned only after the addition has
  // succeeded.
  ets_FloatVec sumL(inVecA);
  sumL += vecE;
  outVecA = sumL;
  return *this;
}

template <class Lib, int32 IndexA>
vop_AddVecMapOf<Lib, IndexA>& vop_AddVecMapOf<Lib, IndexA>::operator=(const vop_AddVecMapOf& mapA) {
  vecE = mapA.vecE;
  return *this;
}

// The member templates are defined in this source file, so each library variant in use needs its
// instantiation here.
template class vop_AddVecMapOf<vop_Lib, 0x0B>;
template class vop_AddVecMapOf<vqc_Lib, 0x0B>;
