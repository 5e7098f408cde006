#include "tarsel_legacy/modules/vectorop/vop_subvecmap.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

template <class Lib, int32 IndexA>
esm_OutStream& vop_SubVecMapOf<Lib, IndexA>::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  evc_writeField(outA, "offs = ", offsE);
  evc_writeField(outA, "size = ", sizeE);
  return outA;
}

template <class Lib, int32 IndexA>
esm_InStream& vop_SubVecMapOf<Lib, IndexA>::read(esm_InStream& inA) {
  vop_SubVecMapOf readL(*this);
  vop_readHeader(inA, readL, 100);
  evc_readField(inA, "offs =", readL.offsE);
  evc_readField(inA, "size =", readL.sizeE);
  operator=(readL);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_SubVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                       ets_FloatVec& outVecA) const {
  const std::string signatureL = vop_mapSignature(this->classId());
  // The elements from the offset on are otherwise read unchecked; a
  // negative offset would read before the input's first.
  if (offsE < 0) throw ert_Error("%s:\noffs (%i) < 0", signatureL.c_str(), offsE);
  const int64 nL = inVecA.sizeE;
  int64 startL = offsE;
  int64 countL = 0;
  if constexpr (Lib::quantisedE) {
    if (startL > nL) startL = nL;
    countL = sizeE == -1 ? nL : sizeE;
    if (countL > nL - startL) countL = nL - startL;
  } else {
    // To the end (size -1) is n - offs, which an offset beyond the end
    // would make a negative vector size; the window is then empty, and the
    // offset fails with the map's own message.
    countL = sizeE == -1 ? (nL > startL ? nL - startL : 0) : sizeE;
    if (nL < startL + countL) {
      throw ert_Error("%s:\noffs(%i) + size(%i) > inVecA.size()(%i)", signatureL.c_str(), offsE,
                      static_cast<int32>(countL), inVecA.sizeE);
    }
  }
  ets_FloatVec outL;
  outL.size(static_cast<int32>(countL));
  if (countL > 0) {
    std::memcpy(outL.dataE, inVecA.dataE + startL, static_cast<size_t>(countL) * sizeof(float));
  }
  outVecA = outL;
  return *this;
}

template <class Lib, int32 IndexA>
vop_SubVecMapOf<Lib, IndexA>& vop_SubVecMapOf<Lib, IndexA>::operator=(const vop_SubVecMapOf& mapA) {
  offsE = mapA.offsE;
  sizeE = mapA.sizeE;
  return *this;
}

template class vop_SubVecMapOf<vop_Lib, 0x02>;
template class vop_SubVecMapOf<vqc_Lib, 0x07>;
