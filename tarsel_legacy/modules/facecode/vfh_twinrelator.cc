/*
 * Compares twin cues in two stages, either as objects or as exported word arrays, and lets
 * mappingE turn the similarities into the score. Both sim() overloads compare the first codes,
 * then choose between outside(), firstOnly() and withSecond() by the band test. They differ in
 * strictness and order: the object form falls back on the codes' own sim() and skips the second
 * stage outside the band, while the array form needs both relators and compares the second parts
 * before it tests the band.
 */
#include "tarsel_legacy/modules/facecode/vfh_twinrelator.h"

#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue.h"

namespace {

constexpr const char* twinRelatorCueSignature =
    "float vfh_TwinRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const";
constexpr const char* twinRelatorArrSignature =
    "float vfh_TwinRelator::sim( const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA ) "
    "const";

// A part of an exported twin array: its start, whether it is there (its
// byte length is not 0) and its word count, the byte length rounded down
// to whole words. Its sub-relator sees the words from the part to the
// array's end and bounds itself.
struct TwinPart {
  // Points into the caller's array and owns nothing, so it is valid just as long as that array.
  const uint32* wordsE = nullptr;
  bool presentE = false;
  int64 sizeE = 0;
};

TwinPart twinRelatorPart(const uint32* arrA, int32 sizeA, int64 atA) {
  // The part's first word is otherwise read where the words before it put
  // it; a part that starts beyond the array would be read past its end.
  if (atA >= sizeA) throw ert_Error("%s:\ninconsistent cue data", twinRelatorArrSignature);
  // A part begins with its own byte length, so this word gives both its presence and the distance
  // to the next part.
  const uint32 bytesL = arrA[atA];
  return {arrA + atA, bytesL != 0, static_cast<int64>(bytesL / 4)};
}

}  // namespace

const ebs_ClassId& vfh_TwinRelator::staticClassId() { return vfh_classIdArr[0x13]; }

ebs_Object& vfh_TwinRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfh_TwinRelator>(
      objectA, "ebs_Object& vfh_TwinRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& vfh_TwinRelator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfh_TwinRelator& vfh_TwinRelator::operator=(const vfh_TwinRelator& relatorA) {
  if (&relatorA == this) return *this;
  rel1RefE = relatorA.rel1RefE;
  rel2RefE = relatorA.rel2RefE;
  mappingE = relatorA.mappingE;
  return *this;
}

esm_OutStream& vfh_TwinRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "rel 1 ref =  ", rel1RefE);
  evc_writeField(outA, "rel 2 ref =  ", rel2RefE);
  // 13 is the length of the two reference labels above with their blanks, so the values line up
  // below them; the weights have a narrower column of their own.
  mappingE.write(outA, 13, 8);
  return outA;
}

esm_InStream& vfh_TwinRelator::read(esm_InStream& inA) {
  vfh_TwinRelator readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "rel 1 ref =", readL.rel1RefE);
  evc_readField(inA, "rel 2 ref =", readL.rel2RefE);
  readL.mappingE.read(inA);
  operator=(readL);
  return inA;
}

float vfh_TwinRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const vfh_TwinCue& twin1L = vfh_asTwinCue(cue1A, twinRelatorCueSignature, "cue1A");
  const vfh_TwinCue& twin2L = vfh_asTwinCue(cue2A, twinRelatorCueSignature, "cue2A");
  const evc_Cue* a1L = twin1L.cue1();
  const evc_Cue* b1L = twin2L.cue1();
  if (a1L == nullptr || b1L == nullptr) {
    throw ert_Error("%s:\ncue1 of either vfh_TwinCue is empty", twinRelatorCueSignature);
  }
  const evc_Relator* rel1L = vfh_optionalRef<evc_Relator>(rel1RefE, "rel 1 ref", twinRelatorCueSignature);
  const float s1L = rel1L != nullptr ? rel1L->sim(*a1L, *b1L) : a1L->sim(*b1L);
  // Outside the band the method ends here: the second codes are not fetched and rel2RefE is not
  // resolved.
  if (!mappingE.inBand(s1L)) return mappingE.outside(s1L);
  const evc_Cue* a2L = twin1L.cue2();
  const evc_Cue* b2L = twin2L.cue2();
  if (a2L == nullptr || b2L == nullptr) return mappingE.firstOnly(s1L);
  const evc_Relator* rel2L = vfh_optionalRef<evc_Relator>(rel2RefE, "rel 2 ref", twinRelatorCueSignature);
  return mappingE.withSecond(s1L, rel2L != nullptr ? rel2L->sim(*a2L, *b2L) : a2L->sim(*b2L));
}

float vfh_TwinRelator::sim(const uint32* arr1A, int32 arr1SizeA, const uint32* arr2A, int32 arr2SizeA) const {
  // Word 1 holds the class id, so two words must exist before it is read. An array of exactly two
  // words passes here and is refused by twinRelatorPart, with the same text.
  if (arr1SizeA < 2 || arr2SizeA < 2) throw ert_Error("%s:\ninconsistent cue data", twinRelatorArrSignature);
  if (arr1A[1] != vfh_TwinCue::staticClassId().idE) throw ert_Error("%s:\ncues have incorrect class id", twinRelatorArrSignature);
  // The first id is already known to be the twin's, so equality proves the second array too.
  if (arr1A[1] != arr2A[1]) throw ert_Error("%s:\ncues have different class ids", twinRelatorArrSignature);
  const TwinPart a1L = twinRelatorPart(arr1A, arr1SizeA, 2);
  const TwinPart b1L = twinRelatorPart(arr2A, arr2SizeA, 2);
  if (!a1L.presentE || !b1L.presentE) {
    throw ert_Error("%s:\ncue1 of either twin cue is empty", twinRelatorArrSignature);
  }
  const evc_Relator* rel1L = vfh_optionalRef<evc_Relator>(rel1RefE, "rel 1 ref", twinRelatorArrSignature);
  // Raw words have no sim() of their own to fall back on, unlike the cue objects in the other
  // overload.
  if (rel1L == nullptr) throw ert_Error("%s:\nno relator 1 assigned", twinRelatorArrSignature);
  const evc_Relator* rel2L = vfh_optionalRef<evc_Relator>(rel2RefE, "rel 2 ref", twinRelatorArrSignature);
  if (rel2L == nullptr) throw ert_Error("%s:\nno relator 2 assigned", twinRelatorArrSignature);
  // Each sub-relator sees the words from its part on to the end of the array.
  const float s1L = rel1L->sim(a1L.wordsE, arr1SizeA - 2, b1L.wordsE, arr2SizeA - 2);
  // Two header words plus the first part: a byte length of 20 is 5 words, so the second part
  // starts at word 7.
  const int64 at1L = 2 + a1L.sizeE;
  const int64 at2L = 2 + b1L.sizeE;
  const TwinPart a2L = twinRelatorPart(arr1A, arr1SizeA, at1L);
  const TwinPart b2L = twinRelatorPart(arr2A, arr2SizeA, at2L);
  if (!a2L.presentE || !b2L.presentE) {
    return mappingE.inBand(s1L) ? mappingE.firstOnly(s1L) : mappingE.outside(s1L);
  }
  // The remaining counts are at least 1, as twinRelatorPart refused a start at or past the end.
  // This runs even when s1 alone decides, so an exception from the second relator reaches the
  // caller in that case too.
  const float s2L = rel2L->sim(a2L.wordsE, static_cast<int32>(arr1SizeA - at1L), b2L.wordsE,
                               static_cast<int32>(arr2SizeA - at2L));
  return mappingE.inBand(s1L) ? mappingE.withSecond(s1L, s2L) : mappingE.outside(s1L);
}
