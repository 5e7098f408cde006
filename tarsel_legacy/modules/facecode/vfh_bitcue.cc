#include "tarsel_legacy/modules/facecode/vfh_bitcue.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"
#include "tarsel_legacy/modules/facefinder/vfr_hammingdistance.h"

namespace {

constexpr int32 bitCueVersion = 100;
constexpr size_t bitCueLabelWidth = 10;

}  // namespace

const ebs_ClassId& vfh_BitCue::staticClassId() { return vfh_classIdArr[0x04]; }

float vfh_bitSim(const int32* aA, const int32* bA, int32 bitsA) {
  // The share (bitsA - h) / bitsA of no bits would divide 0 by 0: it is 0.
  if (bitsA == 0) return 0.0f;
  // Whole words, bit-parallel counts; a negative count has no words.
  const int32 wordsL = bitsA > 0 ? vfh_BitCue::wordCount(bitsA) : 0;
  const int32 differingL = static_cast<int32>(hammingDistanceWords(
      reinterpret_cast<const uint32*>(aA), reinterpret_cast<const uint32*>(bA), wordsL));
  return static_cast<float>(bitsA - differingL) / static_cast<float>(bitsA);
}

ebs_Object& vfh_BitCue::operator=(const ebs_Object& objectA) {
  const ebs_ClassId& classL = objectA.classId();
  if (classL.isDerivedFrom(staticClassId())) {
    if (const auto* cueL = dynamic_cast<const vfh_BitCue*>(&objectA)) return operator=(*cueL);
  }
  if (classL.isDerivedFrom(ebs_FloatArr::staticClassId())) {
    if (const auto* arrL = dynamic_cast<const ebs_FloatArr*>(&objectA)) {
      binarize(arrL->dataE, arrL->sizeE);
      return *this;
    }
  }
  ebs_throwConversionError("ebs_Object& vfh_BitCue::operator=( const ebs_Object& objectA ) : ", objectA,
                           staticClassId());
}

evc_Cue& vfh_BitCue::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

vfh_BitCue& vfh_BitCue::operator=(const vfh_BitCue& cueA) {
  if (&cueA == this) return *this;
  sizeE = cueA.sizeE;
  bitArrE = cueA.bitArrE;
  return *this;
}

void vfh_BitCue::binarize(const float* valuesA, int32 countA) {
  bitArrE.size(wordCount(countA));
  bitArrE.fill(0);
  for (int32 j = 0; j < countA; ++j) {
    // NaN compares false.
    if (valuesA[j] > 0.0f) {
      bitArrE.dataE[j / 32] = static_cast<int32>(static_cast<uint32>(bitArrE.dataE[j / 32]) | (1u << (j % 32)));
    }
  }
  sizeE = countA;
}

void vfh_BitCue::free() {
  bitArrE.free();
  sizeE = 0;
}

float vfh_BitCue::sim(const evc_Cue& cueA) const {
  const vfh_BitCue* otherL = cueA.classId().isDerivedFrom(staticClassId())
                                 ? dynamic_cast<const vfh_BitCue*>(&cueA)
                                 : nullptr;
  // The argument is otherwise taken as a bit cue unchecked; another class
  // would have its memory read as size and words.
  if (otherL == nullptr) {
    throw ert_Error("float vfh_BitCue::sim( const evc_Cue& cueA ) const:\ncueA (%s) must be vfh_BitCue",
                    cueA.classId().nameE);
  }
  int32 bitsL = sizeE < otherL->sizeE ? sizeE : otherL->sizeE;
  // The size is used unchecked otherwise (read does not check it against
  // the words); a size beyond the words held would read past them, so it
  // counts only the bits of the words both cues hold.
  const int32 heldL = bitArrE.sizeE < otherL->bitArrE.sizeE ? bitArrE.sizeE : otherL->bitArrE.sizeE;
  if (bitsL > 32 * heldL) bitsL = 32 * heldL;
  return vfh_bitSim(bitArrE.dataE, otherL->bitArrE.dataE, bitsL);
}

esm_OutStream& vfh_BitCue::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, bitCueVersion);
  vfh_writeField(outA, "size =", bitCueLabelWidth, sizeE);
  vfh_writeField(outA, "bit arr =", bitCueLabelWidth, bitArrE);
  return outA;
}

esm_InStream& vfh_BitCue::read(esm_InStream& inA) {
  vfh_BitCue readL;
  evc_readHeader(inA, readL, bitCueVersion);
  evc_readField(inA, "size =", readL.sizeE);
  evc_readField(inA, "bit arr =", readL.bitArrE);
  operator=(readL);
  return inA;
}
