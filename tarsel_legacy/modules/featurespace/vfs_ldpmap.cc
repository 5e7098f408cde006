#include "tarsel_legacy/modules/featurespace/vfs_ldpmap.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_dotproduct.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvecarr.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

namespace {

// The size of a basis element: a float vector's, a compact vector's
// unpacked one, -1 for any other element (skipped).
int32 ldpBasisSize(const ebs_Object* objectA) {
  if (const auto* vecL = dynamic_cast<const ets_FloatVec*>(objectA)) return vecL->sizeE;
  if (const auto* compactL = dynamic_cast<const ets_CompactVec*>(objectA)) return compactL->size();
  return -1;
}

// A basis whose vectors are no longer than the first, weights for none or
// at least all of them; a map with weights or a translation needs a basis.
// (These cases have no defined result; they are refused where the map is
// read or assigned. A translation of another size than the input is the
// vector addition's to refuse when mapping.)
void ldpCheck(const vfs_LdpMap& mapA, const char* signatureA) {
  const int32 countL = mapA.vecArrE.size();
  if (countL == 0 && (mapA.diagArrE.sizeE > 0 || mapA.vecE.sizeE > 0)) {
    throw ert_Error("%s:\nvec arr empty", signatureA);
  }
  if (mapA.diagArrE.sizeE != 0 && mapA.diagArrE.sizeE < countL) {
    throw ert_Error("%s:\ndiag arr has %i values for %i basis vectors", signatureA,
                    mapA.diagArrE.sizeE, countL);
  }
  int32 lengthL = -1;
  for (int32 i = 0; i < countL; ++i) {
    const int32 sizeL = ldpBasisSize(mapA.vecArrE[i]);
    if (sizeL < 0) continue;
    // The first vector sets the input length; shorter ones touch only
    // the leading elements.
    if (lengthL >= 0 && sizeL > lengthL) {
      throw ert_Error("%s:\nvec arr element %i has %i elements, at most %i expected", signatureA, i, sizeL,
                      lengthL);
    }
    if (lengthL < 0) lengthL = sizeL;
  }
}

}  // namespace

const ebs_ClassId& vfs_LdpMap::staticClassId() { return vfs_classIdArr[0x05]; }

ebs_Object& vfs_LdpMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_LdpMap>(
      objectA, "ebs_Object& vfs_LdpMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

ets_VectorMap& vfs_LdpMap::operator=(const ets_VectorMap& mapA) {
  operator=(static_cast<const ebs_Object&>(mapA));
  return *this;
}

vfs_LdpMap& vfs_LdpMap::operator=(const vfs_LdpMap& mapA) {
  if (&mapA == this) return *this;
  ldpCheck(mapA, "vfs_LdpMap& vfs_LdpMap::operator=( const vfs_LdpMap& mapA )");
  vecArrE = mapA.vecArrE;
  diagArrE = mapA.diagArrE;
  complementaryE = mapA.complementaryE;
  vecE = mapA.vecE;
  bijectiveE = mapA.bijectiveE;
  return *this;
}

esm_OutStream& vfs_LdpMap::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 103);
  evc_writeField(outA, "vec arr =   ", vecArrE);
  evc_writeField(outA, "diag arr =      ", diagArrE);
  evc_writeField(outA, "complementary = ", complementaryE);
  evc_writeField(outA, "vec = ", vecE);
  evc_writeField(outA, "bijective = ", bijectiveE);
  return outA;
}

esm_InStream& vfs_LdpMap::read(esm_InStream& inA) {
  vfs_LdpMap readL;
  readL = *this;
  const int32 versionL = evc_readHeader(inA, readL, 103);
  if (versionL <= 101) {
    ets_FloatVecArr rowsL;
    evc_readField(inA, "vec arr =", rowsL);
    readL.vecArrE.size(0);
    readL.vecArrE.size(rowsL.size());
    for (int32 i = 0; i < rowsL.size(); ++i) readL.vecArrE.set(i, rowsL[i]);
  } else {
    evc_readField(inA, "vec arr =", readL.vecArrE);
  }
  evc_readField(inA, "diag arr =", readL.diagArrE);
  evc_readField(inA, "complementary =", readL.complementaryE);
  if (versionL >= 101) evc_readField(inA, "vec =", readL.vecE);
  if (versionL >= 103) evc_readField(inA, "bijective =", readL.bijectiveE);
  ldpCheck(readL, "esm_InStream& vfs_LdpMap::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}

const ets_VectorMap& vfs_LdpMap::map(const ets_FloatVec& inVecA, ets_FloatVec& outVecA) const {
  if (vfs_mapInPlace(*this, inVecA, outVecA)) return *this;
  constexpr const char* signatureL =
      "const ets_VectorMap& vfs_LdpMap::map( const ets_FloatVec& inVecA, ets_FloatVec& outVecA ) const";
  const int32 nL = inVecA.sizeE;
  outVecA.size(nL);
  float* outL = outVecA.dataE;
  for (int32 j = 0; j < nL; ++j) outL[j] = 0.0f;
  const int32 dimensionL = vecArrE.size() > 0 ? ldpBasisSize(vecArrE[0]) : 0;
  if (nL != (dimensionL < 0 ? 0 : dimensionL)) {
    throw ert_Error("%s:\ninVecA.size() (%i) != inDimL (%i)", signatureL, nL,
                    dimensionL < 0 ? 0 : dimensionL);
  }
  // The weighted projection Σ d_i (v_i · x) v_i; bijective maps add what
  // x keeps outside the unweighted one, x − Σ (v_i · x) v_i.
  const bool remainderL = !complementaryE && bijectiveE;
  ets_FloatVec restL;
  if (remainderL) restL = inVecA;
  ets_FloatVec expandedL;
  for (int32 i = 0; i < vecArrE.size(); ++i) {
    const ebs_Object* elementL = vecArrE[i];
    const ets_FloatVec* basisL = dynamic_cast<const ets_FloatVec*>(elementL);
    if (basisL == nullptr) {
      const auto* compactL = dynamic_cast<const ets_CompactVec*>(elementL);
      if (compactL == nullptr) continue;
      compactL->expand(expandedL);
      basisL = &expandedL;
    }
    vfs_checkInput(inVecA, basisL->sizeE, signatureL);
    const float weightL = ets_dotProduct(basisL->dataE, inVecA.dataE, basisL->sizeE);
    const float factorL = diagArrE.sizeE > 0 ? diagArrE.dataE[i] * weightL : weightL;
    const float* vL = basisL->dataE;
    for (int32 j = 0; j < basisL->sizeE; ++j) outL[j] += factorL * vL[j];
    if (remainderL) {
      for (int32 j = 0; j < basisL->sizeE; ++j) restL.dataE[j] -= weightL * vL[j];
    }
  }
  if (complementaryE) {
    for (int32 j = 0; j < nL; ++j) outL[j] = inVecA.dataE[j] - outL[j];
  } else if (remainderL) {
    outVecA += restL;
  }
  if (vecE.sizeE > 0) outVecA += vecE;
  return *this;
}
