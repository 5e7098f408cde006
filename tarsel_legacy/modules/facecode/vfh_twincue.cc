/*
 * Holds a pair of codes as one cue and passes comparison, export and storage on to them. Either
 * code may be absent, and each operation settles for itself what that means: export writes a
 * placeholder word, while comparison throws, falls back to the first code or returns -1. The free
 * functions at the start and end serve relators, which receive plain cues and need them checked
 * and split into parts.
 */
#include "tarsel_legacy/modules/facecode/vfh_twincue.h"

#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"

namespace {

constexpr const char* twinCueExportSignature = "int32 vfh_TwinCue::exportArr( uint32* arrA, int32 arrSizeA ) const";
constexpr const char* twinCueSimSignature = "float vfh_TwinCue::sim( const evc_Cue& cueA ) const";
constexpr const char* twinCueAccessSignature = "const evc_Cue* vfh_TwinCue::cue1() const";

// One part of the exported array: the code's own words, or one word 0.
int32 twinCuePart(const evc_Cue* cueA, uint32* arrA, int32 arrSizeA) {
  // The word 0 keeps the place of an absent code, so the second part can still be found after it.
  if (cueA == nullptr) {
    arrA[0] = 0;
    return 1;
  }
  const int32 sizeL = cueA->exportArrSize();
  cueA->exportArr(arrA, arrSizeA);
  return sizeL;
}

}  // namespace

const ebs_ClassId& vfh_TwinCue::staticClassId() { return vfh_classIdArr[0x14]; }

// The caller passes its own signature and argument name, so the error points to the method that
// was given the wrong cue.
const vfh_TwinCue& vfh_asTwinCue(const evc_Cue& cueA, const char* signatureA, const char* argumentA) {
  const vfh_TwinCue* twinL = cueA.classId().isDerivedFrom(vfh_TwinCue::staticClassId())
                                 ? dynamic_cast<const vfh_TwinCue*>(&cueA)
                                 : nullptr;
  if (twinL == nullptr) {
    throw ert_Error("%s:\n%s (%s) must be vfh_TwinCue", signatureA, argumentA, cueA.classId().nameE);
  }
  return *twinL;
}

ebs_Object& vfh_TwinCue::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfh_TwinCue>(objectA, "ebs_Object& vfh_TwinCue::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& vfh_TwinCue::operator=(const evc_Cue& cueA) {
  // Goes through the checked overload; without the cast this operator would call itself.
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

vfh_TwinCue& vfh_TwinCue::operator=(const vfh_TwinCue& cueA) {
  if (&cueA == this) return *this;
  cue1RefE = cueA.cue1RefE;
  cue2RefE = cueA.cue2RefE;
  return *this;
}

const evc_Cue* vfh_TwinCue::cue1() const {
  return vfh_optionalRef<evc_Cue>(cue1RefE, "cue 1 ref", twinCueAccessSignature);
}

const evc_Cue* vfh_TwinCue::cue2() const {
  return vfh_optionalRef<evc_Cue>(cue2RefE, "cue 2 ref", twinCueAccessSignature);
}

esm_OutStream& vfh_TwinCue::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "cue 1 ref = ", cue1RefE);
  evc_writeField(outA, "cue 2 ref = ", cue2RefE);
  return outA;
}

esm_InStream& vfh_TwinCue::read(esm_InStream& inA) {
  vfh_TwinCue readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "cue 1 ref =", readL.cue1RefE);
  evc_readField(inA, "cue 2 ref =", readL.cue2RefE);
  operator=(readL);
  return inA;
}

int32 vfh_TwinCue::exportArrSize() const {
  const evc_Cue* cue1L = cue1();
  const evc_Cue* cue2L = cue2();
  // The first part is counted with the two leading words, the second with the check word. A first
  // code of 5 words and no second give 7 + 2 = 9 words; with neither code the array has 3 + 2 = 5.
  return (cue1L != nullptr ? cue1L->exportArrSize() + 2 : 3) + (cue2L != nullptr ? cue2L->exportArrSize() + 1 : 2);
}

int32 vfh_TwinCue::exportArr(uint32* arrA, int32 arrSizeA) const {
  const int32 sizeL = exportArrSize();
  // Thrown before a word is written, so a buffer that is too small stays untouched.
  if (arrSizeA < sizeL) throw ert_Error("%s:\narrSizeA < exportArrSize()", twinCueExportSignature);
  const evc_Cue* cue1L = cue1();
  const evc_Cue* cue2L = cue2();
  arrA[0] = static_cast<uint32>(4 * sizeL);
  arrA[1] = staticClassId().idE;
  int32 atL = 2;
  // The room passed on leaves out the final check word. With 9 words in total and a first code of
  // 5, that code is offered 9 - 1 - 2 = 6 words, and the second part starts at word 7 with 1 left.
  atL += twinCuePart(cue1L, arrA + atL, sizeL - 1 - atL);
  atL += twinCuePart(cue2L, arrA + atL, sizeL - 1 - atL);
  const uint32 presentL = (cue1L != nullptr ? 1u : 0u) + (cue2L != nullptr ? 1u : 0u);
  // atL has reached the last word here. The sum is unsigned and may wrap; with no codes it is ~(20
  // + 0x415014 - 0) = 0xFFBEAFD7.
  arrA[atL] = ~(arrA[0] + arrA[1] - presentL);
  return sizeL;
}

float vfh_TwinCue::sim(const evc_Cue& cueA) const {
  const vfh_TwinCue& otherL = vfh_asTwinCue(cueA, twinCueSimSignature, "cueA");
  const evc_Cue* cue1L = cue1();
  const evc_Cue* otherCue1L = otherL.cue1();
  if (cue1L == nullptr || otherCue1L == nullptr) throw ert_Error("%s:\ncue1 is empty", twinCueSimSignature);
  const evc_Cue* cue2L = cue2();
  // This cue decides whether second codes count, so the order matters: without one here the
  // other's is ignored, while the reverse case throws below. With both, similarities of 0.8 and
  // 0.4 give 0.6.
  if (cue2L == nullptr) return cue1L->sim(*otherCue1L);
  const evc_Cue* otherCue2L = otherL.cue2();
  if (otherCue2L == nullptr) throw ert_Error("%s:\ncue2 of cueA is empty", twinCueSimSignature);
  return (cue1L->sim(*otherCue1L) + cue2L->sim(*otherCue2L)) / 2.0f;
}

float vfh_twinPartSim(const ebs_ObjectRef& relatorA, const evc_Cue& cue1A, const evc_Cue& cue2A, int32 partA,
                      const char* signatureA) {
  const vfh_TwinCue& twin1L = vfh_asTwinCue(cue1A, signatureA, "cue1A");
  const vfh_TwinCue& twin2L = vfh_asTwinCue(cue2A, signatureA, "cue2A");
  // A |partA| other than 1 selects the second codes.
  const evc_Cue* aL = partA == 1 ? twin1L.cue1() : twin1L.cue2();
  const evc_Cue* bL = partA == 1 ? twin2L.cue1() : twin2L.cue2();
  if (aL == nullptr || bL == nullptr) {
    // The first codes are otherwise compared unchecked; a missing one would
    // be compared as a cue that is not there.
    if (partA == 1) throw ert_Error("%s:\ncue1 is empty", signatureA);
    // Tells the caller that there is no second score, which vfh_TwinArrRelator::sim answers by
    // using the first score alone.
    return -1.0f;
  }
  // Looked up after both codes are known to be there, so an unsuitable relator goes unnoticed for
  // pairs that lack a second code.
  const evc_Relator* relatorL = vfh_optionalRef<evc_Relator>(relatorA, "relator", signatureA);
  return relatorL != nullptr ? relatorL->sim(*aL, *bL) : aL->sim(*bL);
}
