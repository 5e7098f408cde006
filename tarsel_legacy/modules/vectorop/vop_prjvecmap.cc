#include "tarsel_legacy/modules/vectorop/vop_prjvecmap.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"

namespace {

// Calls |rowA| with each row of the sub-space in order, as a float vector
// of the input's length; anything but a float or compact matrix throws.
template <class Row>
void prjForEachRow(const ebs_ObjectRef& subSpaceA, int32 inSizeA, const std::string& signatureA,
                   Row rowA) {
  const ebs_Object* spaceL = subSpaceA.ptrE.get();
  // A row of another length than the input's has no defined result; the
  // products over it would read past the shorter of the two: refused.
  auto checkedL = [&](int32 indexA, const ets_FloatVec& vecA) {
    if (vecA.sizeE != inSizeA) {
      throw ert_Error("%s:\nrow %i has %i values, input %i", signatureA.c_str(), indexA,
                      vecA.sizeE, inSizeA);
    }
    rowA(vecA);
  };
  if (spaceL != nullptr && spaceL->isA(ets_FloatMat::staticClassId())) {
    const auto& matL = dynamic_cast<const ets_FloatMat&>(*spaceL);
    for (int32 i = 0; i < matL.height(); ++i) checkedL(i, matL[i]);
    return;
  }
  if (spaceL != nullptr && spaceL->isA(ets_CompactMat::staticClassId())) {
    const auto& matL = dynamic_cast<const ets_CompactMat&>(*spaceL);
    // The rows are otherwise taken from the vector array as many as the
    // height says, unchecked; a height beyond the array (or an empty row)
    // would read rows that are not there.
    if (matL.heightE < 0 || matL.heightE > matL.vecArrE.size()) {
      throw ert_Error("%s:\nsub-space has %i of its %i rows", signatureA.c_str(),
                      matL.vecArrE.size(), matL.heightE);
    }
    ets_FloatVec rowL;
    for (int32 i = 0; i < matL.heightE; ++i) {
      const ebs_Object* objectL = matL.vecArrE[i];
      if (objectL == nullptr) {
        throw ert_Error("%s:\nsub-space row %i is empty", signatureA.c_str(), i);
      }
      rowL = *objectL;
      checkedL(i, rowL);
    }
    return;
  }
  throw ert_Error("%s:\ninvalid sub-space object '%s'", signatureA.c_str(),
                  spaceL != nullptr ? spaceL->classId().nameE : "ebs_NoClass");
}

}  // namespace

template <class Lib, int32 IndexA>
esm_OutStream& vop_PrjVecMapOf<Lib, IndexA>::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 101);
  evc_writeField(outA, "sub space =      ", subSpaceE);
  evc_writeField(outA, "into sub space = ", intoSubSpaceE);
  evc_writeField(outA, "adj vec =        ", adjVecE);
  return outA;
}

template <class Lib, int32 IndexA>
esm_InStream& vop_PrjVecMapOf<Lib, IndexA>::read(esm_InStream& inA) {
  vop_PrjVecMapOf readL(*this);
  const int32 versionL = vop_readHeader(inA, readL, 101);
  evc_readField(inA, "sub space =", readL.subSpaceE);
  evc_readField(inA, "into sub space =", readL.intoSubSpaceE);
  evc_readField(inA, "adj vec =", readL.adjVecE);
  if (versionL < 101) {
    int32 dimL = 0;
    evc_readField(inA, "sub space dim =", dimL);
    if (dimL != -1) {
      throw ert_Error("%s:subSpaceDim != -1 no longer supported",
                      vop_readSignature(this->classId()).c_str());
    }
  }
  operator=(readL);
  return inA;
}

template <class Lib, int32 IndexA>
const ets_VectorMap& vop_PrjVecMapOf<Lib, IndexA>::map(const ets_FloatVec& inVecA,
                                                       ets_FloatVec& outVecA) const {
  const std::string signatureL = vop_mapSignature(this->classId());
  const int32 nL = inVecA.sizeE;
  ets_FloatVec outL;
  if (intoSubSpaceE) {
    // What the map computes into the sub-space is this library's choice
    // (the rows are not used otherwise): the coefficient r·x of each row.
    prjForEachRow(subSpaceE, nL, signatureL, [&](const ets_FloatVec& rowA) {
      outL.append(ets_dotProduct(rowA.dataE, inVecA.dataE, nL));
    });
  } else {
    outL = inVecA;
    prjForEachRow(subSpaceE, nL, signatureL, [&](const ets_FloatVec& rowA) {
      const float cL = ets_dotProduct(rowA.dataE, inVecA.dataE, nL);
      for (int32 k = 0; k < nL; ++k) outL.dataE[k] -= cL * rowA.dataE[k];
    });
  }
  if (adjVecE.sizeE > 0) outL += adjVecE;
  outVecA = outL;
  return *this;
}

template <class Lib, int32 IndexA>
vop_PrjVecMapOf<Lib, IndexA>& vop_PrjVecMapOf<Lib, IndexA>::operator=(const vop_PrjVecMapOf& mapA) {
  if (&mapA == this) return *this;
  subSpaceE = mapA.subSpaceE;
  intoSubSpaceE = mapA.intoSubSpaceE;
  adjVecE = mapA.adjVecE;
  return *this;
}

template class vop_PrjVecMapOf<vop_Lib, 0x08>;
template class vop_PrjVecMapOf<vqc_Lib, 0x08>;
