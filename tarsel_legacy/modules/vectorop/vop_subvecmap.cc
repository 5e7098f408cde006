#include "tarsel_legacy/modules/vectorop/vop_subvecmap.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

template <class Lib, int32 IndexA>
void vop_SubVecMapOf<Lib, IndexA>::check(const char* signatureA) const {
  if (offsE < 0) throw ert_Error("%s:\noffs (%i) < 0", signatureA, offsE);
  if (sizeE < -1) throw ert_Error("%s:\nsize (%i) < -1", signatureA, sizeE);
}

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
  readL.check(vop_readSignature(this->classId()).c_str());
  operator=(readL);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_SubVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                       ets_FloatVec& outVecA) const {
  const std::string signatureL = vop_mapSignature(this->classId());
  check(signatureL.c_str());
  const int64 nL = inVecA.sizeE;
  int64 startL = offsE;
  int64 countL = 0;
  if constexpr (Lib::quantisedE) {
    if (startL > nL) startL = nL;
    countL = sizeE == -1 ? nL : sizeE;
    if (countL > nL - startL) countL = nL - startL;
  } else {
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
  mapA.check(vop_typedAssignSignature(this->classId()).c_str());
  offsE = mapA.offsE;
  sizeE = mapA.sizeE;
  return *this;
}

template class vop_SubVecMapOf<vop_Lib, 0x02>;
template class vop_SubVecMapOf<vqc_Lib, 0x07>;
