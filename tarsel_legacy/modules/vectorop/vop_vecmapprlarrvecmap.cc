/*
 * Gives each member map the same input and joins the outputs in array order, and stores, reads and
 * copies the member array. Whether an element is a map is checked when map() reaches it, not when
 * it is read.
 */
#include "tarsel_legacy/modules/vectorop/vop_vecmapprlarrvecmap.h"

#include "tarsel_legacy/modules/vectorop/vop_vecmaparr.h"

template <class Lib, int32 IndexA>
esm_OutStream& vop_VecMapPrlArrVecMapOf<Lib, IndexA>::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  vop_writeVecMapArr(outA, vecMapArrE);
  return outA;
}

template <class Lib, int32 IndexA>
esm_InStream& vop_VecMapPrlArrVecMapOf<Lib, IndexA>::read(esm_InStream& inA) {
  // A temporary takes the stored data, so a failed read leaves the members unchanged.
  vop_VecMapPrlArrVecMapOf readL;
  vop_readHeader(inA, readL, 100);
  vop_readVecMapArr(inA, readL.vecMapArrE);
  vecMapArrE.assign(readL.vecMapArrE, 1);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_VecMapPrlArrVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                                ets_FloatVec& outVecA) const {
  // The copy lets inVecA and outVecA be one object: emptying the output would otherwise empty the
  // input before the first member reads it.
  const ets_FloatVec inL(inVecA);
  outVecA.size(0);
  for (int32 i = 0; i < vecMapArrE.size(); ++i) {
    outVecA.append(vop_vecMapAt(vecMapArrE, i, *this).map(inL));
  }
  return *this;
}

template <class Lib, int32 IndexA>
vop_VecMapPrlArrVecMapOf<Lib, IndexA>& vop_VecMapPrlArrVecMapOf<Lib, IndexA>::operator=(
    const vop_VecMapPrlArrVecMapOf& mapA) {
  if (&mapA == this) return *this;
  vecMapArrE = mapA.vecMapArrE;
  return *this;
}

template class vop_VecMapPrlArrVecMapOf<vop_Lib, 0x07>;
template class vop_VecMapPrlArrVecMapOf<vqc_Lib, 0x06>;
