#include "tarsel_legacy/modules/facefinder/vfr_fusedcue.h"

#include <algorithm>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& vfr_FusedCue::staticClassId() { return vfr_classIdArr[0x1E]; }

const vfr_FusedCue* vfr_asFusedCue(const ebs_Object& objectA) {
  return objectA.classId().isDerivedFrom(vfr_FusedCue::staticClassId())
             ? dynamic_cast<const vfr_FusedCue*>(&objectA)
             : nullptr;
}

ebs_Object& vfr_FusedCue::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_FusedCue>(
      objectA, "ebs_Object& vfr_FusedCue::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& vfr_FusedCue::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

vfr_FusedCue& vfr_FusedCue::operator=(const vfr_FusedCue& cueA) {
  if (&cueA != this) cueArrE = cueA.cueArrE;
  return *this;
}

esm_OutStream& vfr_FusedCue::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "cue arr = ", cueArrE);
  return outA;
}

esm_InStream& vfr_FusedCue::read(esm_InStream& inA) {
  vfr_FusedCue readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "cue arr =", readL.cueArrE);
  // The elements are otherwise taken as cues unchecked when compared or
  // exported; one of another class is refused here.
  for (int32 i = 0; i < readL.size(); ++i) readL.cue(i);
  operator=(readL);
  return inA;
}

// The elements are otherwise taken as cues unchecked; an index outside the
// array or an element of another class is refused rather than read.
const evc_Cue& vfr_FusedCue::cue(int32 indexA) const {
  const evc_Cue* cueL =
      indexA >= 0 && indexA < cueArrE.size() ? dynamic_cast<const evc_Cue*>(cueArrE[indexA]) : nullptr;
  if (cueL == nullptr) {
    throw ert_RangeError(
        "const evc_Cue& vfr_FusedCue::cue( int32 indexA ) const: no cue at index %i of %i", indexA,
        cueArrE.size());
  }
  return *cueL;
}

int32 vfr_FusedCue::exportArrSize() const {
  int64 sizeL = 5;
  for (int32 i = 0; i < size(); ++i) sizeL += cue(i).exportArrSize();
  // The size in bytes (word 0) is held in 32 bits; a larger export would
  // wrap it.
  if (sizeL > INT32_MAX / 4) {
    throw ert_Error("int32 vfr_FusedCue::exportArrSize() const: the export is too large");
  }
  return static_cast<int32>(sizeL);
}

int32 vfr_FusedCue::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 nL = exportArrSize();
  // A null buffer is refused as too small: it would be written through.
  if (arrA == nullptr || arrSizeA < nL) {
    throw ert_Error(
        "int32 vfr_FusedCue::exportArr( uint32* arrA, int32 arrSizeA ) const:\ninsufficient "
        "external cue-memory allocated\n%i bytes required\n%i bytes allocated\n",
        nL * 4, arrA == nullptr ? 0 : arrSizeA * 4);
  }
  std::fill(arrA, arrA + nL, 0u);
  arrA[0] = static_cast<uint32>(nL) * 4u;
  arrA[1] = staticClassId().idE;
  arrA[3] = static_cast<uint32>(size());
  int32 posL = 5;
  for (int32 i = 0; i < size(); ++i) {
    const evc_Cue& memberL = cue(i);
    memberL.exportArr(arrA + posL, arrSizeA - posL);
    posL += memberL.exportArrSize();
  }
  uint32 sumL = 0;
  for (int32 i = 0; i < nL; ++i) sumL += arrA[i];
  arrA[4] = ~sumL;
  return nL;
}

float vfr_FusedCue::sim(const evc_Cue& cueA) const {
  const vfr_FusedCue* otherL = vfr_asFusedCue(cueA);
  if (otherL == nullptr) {
    throw ert_Error("float vfr_FusedCue::sim( const evc_Cue& cueA ) const:\n cueA (%s) is not %s",
                    cueA.classId().nameE, staticClassId().nameE);
  }
  const int32 countL = std::min(size(), otherL->size());
  if (countL == 0) return 0.0f;
  float sumL = 0.0f;
  for (int32 i = 0; i < countL; ++i) sumL += cue(i).sim(otherL->cue(i));
  return sumL / static_cast<float>(countL);
}
