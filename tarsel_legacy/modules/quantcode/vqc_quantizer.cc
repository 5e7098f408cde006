/*
 * Reduces a float vector to a few bits per selected component and packs these into the words of a
 * cue. The mapped or copied input goes to workE, the sizes and indices are checked against it, and
 * then each component is searched in its own run of thresholds. Because workE is shared by calls
 * of the const method map, one object must not map on two threads at once.
 */
#include "tarsel_legacy/modules/quantcode/vqc_quantizer.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"
#include "tarsel_legacy/modules/quantcode/vqc_cue.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

namespace {

const char kQuantizerMapSignature[] =
    "void vqc_Quantizer::map( const ets_FloatVec& fVecA, vqc_Cue& cueA ) const";

}  // namespace

const ebs_ClassId& vqc_Quantizer::staticClassId() { return vqc_classIdArr[0x004]; }

ebs_Object& vqc_Quantizer::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vqc_Quantizer>(
      objectA, "ebs_Object& vqc_Quantizer::operator=( const ebs_Object& objectA ) : "));
}

// Only the class is compared, so quantisers with different thresholds still count as equal.
bool vqc_Quantizer::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

// workE is left out since map refills it before reading it.
vqc_Quantizer& vqc_Quantizer::operator=(const vqc_Quantizer& quantizerA) {
  if (&quantizerA == this) return *this;
  vecMapE = quantizerA.vecMapE;
  qtmExpE = quantizerA.qtmExpE;
  idxArrE = quantizerA.idxArrE;
  thrArrE = quantizerA.thrArrE;
  return *this;
}

esm_OutStream& vqc_Quantizer::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  evc_writeField(outA, "vec map = ", vecMapE);
  evc_writeField(outA, "qtm exp = ", qtmExpE);
  evc_writeField(outA, "idx arr = ", idxArrE);
  evc_writeField(outA, "thr arr = ", thrArrE);
  return outA;
}

esm_InStream& vqc_Quantizer::read(esm_InStream& inA) {
  // Fields are read into a local object and assigned at the end, so an exception part way leaves
  // this one unchanged.
  vqc_Quantizer readL;
  vop_readHeader(inA, readL, 100);
  evc_readField(inA, "vec map =", readL.vecMapE);
  evc_readField(inA, "qtm exp =", readL.qtmExpE);
  evc_readField(inA, "idx arr =", readL.idxArrE);
  evc_readField(inA, "thr arr =", readL.thrArrE);
  operator=(readL);
  return inA;
}

void vqc_Quantizer::map(const ets_FloatVec& fVecA, vqc_Cue& cueA) const {
  const int32 qL = qtmExpE;
  // The pack size 32 / q is otherwise taken unchecked: below 1 it divides
  // by zero, beyond 32 it is 0 and the packing divides by it.
  if (qL < 1 || qL > 32) throw ert_Error("%s:\nqtm exp %i out of range", kQuantizerMapSignature, qL);
  if (vecMapE.empty()) {
    workE = fVecA;
  } else {
    dynamic_cast<const ets_VectorMap&>(vecMapE.object(ets_VectorMap::staticClassId()))
        .map(fVecA, workE);
  }
  const int32 nL = idxArrE.sizeE;
  cueA.bitsE = qL;
  cueA.packSizeE = 32 / qL;
  cueA.size(nL);
  // The cue is already sized here, and the threshold and index checks below are skipped.
  if (workE.sizeE == 0) return;
  // Up to 2^32 - 1 levels: counted in 64 bits.
  const int64 levelsL = (int64{1} << qL) - 1;
  if (static_cast<int64>(thrArrE.sizeE) < static_cast<int64>(nL) * levelsL) {
    throw ert_Error("%s:\nthrArrE has incorrect size", kQuantizerMapSignature);
  }
  for (int32 j = 0; j < nL; ++j) {
    const int32 indexL = idxArrE.dataE[j];
    // The components are otherwise read at the indices unchecked; one
    // outside the mapped vector would be read past its end.
    if (indexL < 0 || indexL >= workE.sizeE) {
      throw ert_Error("%s:\nindex %i outside the mapped vector (%i values)", kQuantizerMapSignature,
                      indexL, workE.sizeE);
    }
  }
  uint32* wordsL = reinterpret_cast<uint32*>(cueA.dataE.dataE);
  for (int32 j = 0; j < nL; ++j) {
    const float xL = workE.dataE[idxArrE.dataE[j]];
    const float* thrL = thrArrE.dataE + static_cast<int64>(j) * levelsL;
    int64 levelL = levelsL;
    // Halving search from the top level, relying on ascending thresholds. With q = 2, thresholds
    // 10, 20, 30 and value 25, step 2 keeps level 3 (25 is not below 20), then step 1 lowers it to
    // 2 (25 is below 30).
    for (int64 stepL = int64{1} << (qL - 1); stepL >= 1; stepL >>= 1) {
      if (xL < thrL[levelL - stepL]) levelL -= stepL;
    }
    // ORing needs the words to start at zero. With q = 4, value 10 goes to word 1, shifted by 8
    // bits.
    wordsL[j / cueA.packSizeE] |= static_cast<uint32>(levelL) << ((j % cueA.packSizeE) * qL);
  }
}
