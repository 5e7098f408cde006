/*
 * Evaluates a staged cascade of rectangle atoms on a patch's sum tables. evaluate() and test()
 * derive one integer contrast factor, from the patch's variance or from the caller's inverse
 * deviation, and pass it to run(). That gives vlf_runCascade() a callback which adds one stage's
 * stageSum() to the running activation. activity() sums the same stages without rejecting. read()
 * fills a separate feature and assigns it only after the integrity check.
 */
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"

namespace {

constexpr int32 vlfRectFeatureVersion = 100;

// round(valueA) as an int32, saturated: a factor beyond int32 (a patch of
// tiny variance) would otherwise convert undefined.
int32 vlfRectRounded(float valueA) { return vlf_saturatedInt(std::nearbyint(valueA)); }

}  // namespace

const ebs_ClassId& vlf_CompactRectFeature::staticClassId() { return vlf_classIdArr[0x07]; }

ebs_Object& vlf_CompactRectFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_CompactRectFeature>(
      objectA, "ebs_Object& vlf_CompactRectFeature::operator=( const ebs_Object& objectA ) : "));
}

vlf_CompactRectFeature& vlf_CompactRectFeature::operator=(
    const vlf_CompactRectFeature& featureA) {
  if (&featureA == this) return *this;
  copyCompact(featureA);
  // Declared in this class rather than in the shared base, so it is copied beside copyCompact(); a
  // field added here needs the same.
  invAreaE = featureA.invAreaE;
  return *this;
}

// read() expects these labels in this order, so the two functions must change together.
esm_OutStream& vlf_CompactRectFeature::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vlfRectFeatureVersion);
  evc_writeField(outA, "patch width =    ", patchWidthE);
  evc_writeField(outA, "patch height =   ", patchHeightE);
  evc_writeField(outA, "inv area =       ", invAreaE);
  evc_writeField(outA, "min variance =   ", minVarianceE);
  evc_writeField(outA, "stage size arr = ", stageSizeArrE);
  evc_writeField(outA, "rej thr arr =    ", rejThrArrE);
  evc_writeField(outA, "fpr arr = ", fprArrE);
  evc_writeField(outA, "specs =   ", specsE);
  writeAtoms(outA, "active stages = ");
  return outA;
}

esm_InStream& vlf_CompactRectFeature::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vlf_CompactRectFeature::read( esm_InStream& inA )";
  evc_readHeader(inA, *this, vlfRectFeatureVersion);
  vlf_CompactRectFeature readL;
  evc_readField(inA, "patch width =", readL.patchWidthE);
  evc_readField(inA, "patch height =", readL.patchHeightE);
  evc_readField(inA, "inv area =", readL.invAreaE);
  evc_readField(inA, "min variance =", readL.minVarianceE);
  evc_readField(inA, "stage size arr =", readL.stageSizeArrE);
  evc_readField(inA, "rej thr arr =", readL.rejThrArrE);
  evc_readField(inA, "fpr arr =", readL.fprArrE);
  evc_readField(inA, "specs =", readL.specsE);
  // Must follow the array fields: it checks them against each other and yields the number of atoms
  // that readAtoms() is to read.
  const int32 atomsL = vlf_checkStageArrays(inA, readL.stageSizeArrE,
                                            {&readL.rejThrArrE}, signatureL);
  readL.readAtoms(inA, atomsL);
  // Throws before the assignment, which is what keeps this object unchanged on bad input.
  readL.checkIntegrity();
  operator=(readL);
  return inA;
}

void vlf_CompactRectFeature::checkIntegrity() const {
  const char* signatureL = "void vlf_CompactRectFeature::checkIntegrity() const";
  if (!layoutFits()) {
    throw ert_Error("%s:\nIntegrity test failed", signatureL);
  }
  for (int32 i = 0; i < atomArrE.sizeE; ++i) atomArrE[i].checkIntegrity(patchWidthE, patchHeightE);
  // A negative activeStagesE passes; activity() takes it to mean all stages.
  if (activeStagesE > stages()) {
    throw ert_Error("%s:\nactiveStagesE > stageSizeArrE.size()", signatureL);
  }
}

// 0x05FFFFFF gives 5. A negative argument gives 0, and 0x10000000, one past 28 bits, would give 16
// and is held at 15.
int32 vlf_CompactRectFeature::index(int32 vA) { return std::clamp(vA >> 24, 0, 15); }

// Mean of squares minus square of the mean. Pixels 10 and 20 with invAreaE 0.5 give 250 − 225 =
// 25. invAreaE is used as stored, not recomputed from the sides, so it has to match them; rounding
// can push a flat patch slightly below 0.
float vlf_CompactRectFeature::variance(const vlf_Patch& patchA) const {
  const double sL = vlf_boxSum<1>(patchA.sumE, patchA.intWidthE, 0, 0, patchWidthE, patchHeightE);
  const double qL =
      vlf_boxSum<1>(patchA.sqSumE, patchA.intWidthE, 0, 0, patchWidthE, patchHeightE);
  const float meanL = static_cast<float>(sL) * invAreaE;
  return static_cast<float>(qL) * invAreaE - meanL * meanL;
}

int32 vlf_CompactRectFeature::stageSum(const vlf_Patch& patchA, int32 normA, int32 firstA,
                                       int32 countA) const {
  uint32 mL = 0;
  for (int32 i = firstA; i < firstA + countA; ++i) {
    const vlf_CompactRectData& aL = atomArrE[i];
    // Multiplies and adds unsigned, because a large factor can exceed int32 and signed overflow is
    // undefined. Factor 512, response 40000 and offset 0x08000000 give 154697728, which is index
    // 9.
    const uint32 vL = static_cast<uint32>(normA) *
                          static_cast<uint32>(aL.response(patchA.sumE, patchA.intWidthE)) +
                      static_cast<uint32>(aL.argOffset);
    mL += static_cast<uint32>(vlf_activation(aL.actArr, index(static_cast<int32>(vL)), aL.actShift));
  }
  return static_cast<int32>(mL);
}

int32 vlf_CompactRectFeature::run(const vlf_Patch& patchA, int32 normA,
                                  vlf_Opinion& opinionA) const {
  // activeStagesE, bounded for a feature set up outside the reader
  // (usedStages).
  return vlf_runCascade(usedStages(), stageSizeArrE.dataE, rejThrArrE.dataE, nullptr, opinionA,
                        [&](int32 firstA, int32 sizeA, float& hA) {
                          // Stage sums are fixed point with 16 fraction bits: 98304 adds 1.5.
                          hA += static_cast<float>(stageSum(patchA, normA, firstA, sizeA)) /
                                65536.0f;
                        });
}

int32 vlf_CompactRectFeature::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  // The test below is written as a negated >=, so a NaN variance is rejected too.
  const float varL = variance(patchA);
  // A flat patch has no contrast to normalise by, and 16384 / sqrt of a
  // variance of 0 or less divides by zero: rejected like a dull one.
  if (!(varL >= minVarianceE) || varL <= 0.0f) {
    opinionA.statusE = -1;
    return -1;
  }
  // Variance 400 means deviation 20 and a factor of 819.2, rounded to 819.
  return run(patchA, vlfRectRounded(16384.0f / std::sqrt(varL)), opinionA);
}

int32 vlf_CompactRectFeature::evaluate(const vlf_Patch& patchA, float invDevA,
                                       vlf_Opinion& opinionA) const {
  // An inverse deviation of 0.05 gives the same factor, 819, as variance 400 does above.
  return run(patchA, vlfRectRounded(invDevA * 16384.0f), opinionA);
}

int32 vlf_CompactRectFeature::test(const vlf_Patch& patchA, float invDevA) const {
  vlf_Opinion opinionL;
  // Reduces the cascade's result to −1 or 0 and drops the opinion.
  return run(patchA, vlfRectRounded(invDevA * 16384.0f), opinionL) < 0 ? -1 : 0;
}

int32 vlf_CompactRectFeature::test(const vlf_Patch& patchA) const {
  vlf_Opinion opinionL;
  return evaluate(patchA, opinionL) < 0 ? -1 : 0;
}

float vlf_CompactRectFeature::activity(const vlf_Patch& patchA) const {
  // Unlike evaluate(), a dull patch is not rejected but scored as if it had the minimum variance.
  // A NaN passes through std::max and is caught by the next test.
  const float varL = std::max(variance(patchA), minVarianceE);
  // 16384 / sqrt of a variance of 0 or less divides by zero: no activity.
  if (!(varL > 0.0f)) return 0.0f;
  const int32 normL = vlfRectRounded(16384.0f / std::sqrt(varL));
  // Negative means all stages; a count above stages() is cut so that stageSizeArrE is not read
  // past its end.
  const int32 countL = activeStagesE < 0 ? stages() : std::min(activeStagesE, stages());
  float hL = 0.0f;
  int32 firstL = 0;
  for (int32 k = 0; k < countL; ++k) {
    hL += static_cast<float>(stageSum(patchA, normL, firstL, stageSizeArrE[k])) / 65536.0f;
    // Stages lie one after another in the atom array: with sizes 3 and 5 the second starts at atom
    // 3.
    firstL += stageSizeArrE[k];
  }
  return hL;
}

// sideA has to be the patch height for operations 0 and 3 and the width for 1 and 2. Another code
// leaves the atom unchanged.
void vlf_CompactRectFeature::transformAtom(vlf_CompactRectData& atomA, int32 opA,
                                           int32 sideA) const {
  if (opA == 0) atomA.rotateRight(sideA);
  if (opA == 1) atomA.rotateLeft(sideA);
  if (opA == 2) atomA.mirrorX(sideA);
  if (opA == 3) atomA.mirrorY(sideA);
}

const char* vlf_CompactRectFeature::rollSignature() const {
  return "void vlf_CompactRectFeature::roll( float angleA )";
}

const char* vlf_CompactRectFeature::mirrorSignature() const {
  return "void vlf_CompactRectFeature::mirror( float angleA )";
}
