/*
 * Scores a patch with a cascade of rectangle atoms after normalising for contrast. The variance of
 * the whole patch, or an inverse deviation supplied by the caller, becomes one integer factor that
 * all atoms share. stageSum() applies it and adds the activations in integers, and run() passes
 * the stage totals to the cascade runner. The entry points differ mainly in where the factor comes
 * from and in how they treat a patch of low variance.
 */
#include "tarsel_legacy/modules/precision/vcf_rectfeature.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"

namespace {

constexpr int32 vcfRectFeatureVersion = 100;

// A factor beyond int32 (a patch of tiny variance) would otherwise convert
// undefined: saturated.
int32 vcfRectNorm(float valueA) { return vlf_saturatedInt(std::nearbyint(valueA)); }

}  // namespace

const ebs_ClassId& vcf_RectFeature::staticClassId() { return vcf_classIdArr[0x09]; }

// The cast result selects the typed overload below, which keeps this function from calling itself.
ebs_Object& vcf_RectFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_RectFeature>(
      objectA, "ebs_Object& vcf_RectFeature::operator=( const ebs_Object& objectA ) : "));
}

vcf_RectFeature& vcf_RectFeature::operator=(const vcf_RectFeature& featureA) {
  if (&featureA == this) return *this;
  copyCascade(featureA);
  // copyCascade() covers the shared cascade members; invAreaE is this class's own and has to be
  // copied here, or variance() would scale by a stale area.
  invAreaE = featureA.invAreaE;
  return *this;
}

esm_OutStream& vcf_RectFeature::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vcfRectFeatureVersion);
  evc_writeField(outA, "patch width =    ", patchWidthE);
  evc_writeField(outA, "patch height =   ", patchHeightE);
  evc_writeField(outA, "inv area =       ", invAreaE);
  evc_writeField(outA, "min variance =   ", minVarianceE);
  evc_writeField(outA, "stage size arr = ", stageSizeArrE);
  evc_writeField(outA, "rej thr arr =    ", rejThrArrE);
  evc_writeField(outA, "fpr arr = ", fprArrE);
  evc_writeField(outA, "specs =   ", specsE);
  vlf_writeStagedAtoms(outA, "active stages = ", activeStagesE, dataArrE);
  return outA;
}

// Parsing fills a local feature that must pass checkIntegrity() before it is assigned, so this one
// is never left half loaded. The field order is that of write().
esm_InStream& vcf_RectFeature::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vcf_RectFeature::read( esm_InStream& inA )";
  evc_readHeader(inA, *this, vcfRectFeatureVersion);
  vcf_RectFeature readL;
  evc_readField(inA, "patch width =", readL.patchWidthE);
  evc_readField(inA, "patch height =", readL.patchHeightE);
  evc_readField(inA, "inv area =", readL.invAreaE);
  evc_readField(inA, "min variance =", readL.minVarianceE);
  evc_readField(inA, "stage size arr =", readL.stageSizeArrE);
  evc_readField(inA, "rej thr arr =", readL.rejThrArrE);
  evc_readField(inA, "fpr arr =", readL.fprArrE);
  evc_readField(inA, "specs =", readL.specsE);
  // The stage sizes are validated first because the number of atoms to read is derived from them.
  const int32 atomsL = vlf_checkStageArrays(inA, readL.stageSizeArrE,
                                            {&readL.rejThrArrE}, signatureL);
  vlf_readStagedAtoms(inA, atomsL, readL.activeStagesE, readL.dataArrE);
  readL.checkIntegrity();
  operator=(readL);
  return inA;
}

void vcf_RectFeature::checkIntegrity() const {
  const char* signatureL = "void vcf_RectFeature::checkIntegrity() const";
  checkCascade(signatureL);
  for (int32 i = 0; i < dataArrE.sizeE; ++i) dataArrE[i].checkIntegrity(patchWidthE, patchHeightE);
}

// Mean of the squares minus square of the mean, taken over the full patch on channel 0, whatever
// channels the atoms use. Pixels 1 and 3 with an inverse area of 0.5 give 10 · 0.5 − 2 · 2 = 1.
// The result relies on invAreaE matching the patch size, and rounding can push it slightly below 0
// on a flat patch.
float vcf_RectFeature::variance(const vcf_Patch& patchA) const {
  const double sL = vlf_boxSum<4>(patchA.sumE, patchA.intWidthE, 0, 0, patchWidthE, patchHeightE);
  const double qL =
      vlf_boxSum<4>(patchA.sqrSumE, patchA.intWidthE, 0, 0, patchWidthE, patchHeightE);
  const float meanL = static_cast<float>(sL) * invAreaE;
  return static_cast<float>(qL) * invAreaE - meanL * meanL;
}

// Works in uint32 so that a large factor or a long stage wraps instead of overflowing a signed
// integer, which would be undefined. Negative activations still add up correctly: −3 is held as
// 4294967293, adding 5 wraps to 2, and the final cast restores the sign of a negative total.
int32 vcf_RectFeature::stageSum(const vcf_Patch& patchA, int32 normA, int32 firstA,
                                int32 countA) const {
  uint32 mL = 0;
  for (int32 i = firstA; i < firstA + countA; ++i) {
    const vcf_RectData& aL = dataArrE[i];
    const uint32 vL = static_cast<uint32>(normA) *
                          static_cast<uint32>(aL.response(patchA.sumE, patchA.intWidthE)) +
                      static_cast<uint32>(aL.argOffset);
    mL += static_cast<uint32>(vlf_activation(
        aL.actArr, vlf_CompactRectFeature::index(static_cast<int32>(vL)), aL.actShift));
  }
  return static_cast<int32>(mL);
}

int32 vcf_RectFeature::run(const vcf_Patch& patchA, int32 normA, vcf_Opinion& opinionA) const {
  return vlf_runCascade(usedStages(), stageSizeArrE.dataE, rejThrArrE.dataE, nullptr, opinionA,
                        [&](int32 firstA, int32 sizeA, float& hA) {
                          // The stage is summed as an integer and converted once: a total of 98304
                          // adds 1.5 to the running score.
                          hA += static_cast<float>(stageSum(patchA, normA, firstA, sizeA)) /
                                65536.0f;
                        });
}

int32 vcf_RectFeature::evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const {
  const float varL = variance(patchA);
  // A flat patch has no contrast to normalise by, and 16384 / sqrt of a
  // variance of 0 or less divides by zero: rejected like a dull one.
  if (!(varL >= minVarianceE) || varL <= 0.0f) {
    opinionA.statusE = -1;
    return -1;
  }
  // A variance of 4 gives 16384 / 2 = 8192; the float is rounded to the nearest integer and held
  // within int32.
  return run(patchA, vcfRectNorm(16384.0f / std::sqrt(varL)), opinionA);
}

// Takes the contrast from the caller and skips both variance() and the minVarianceE test. An
// inverse deviation of 0.5 gives 8192, the same factor as a variance of 4 above.
int32 vcf_RectFeature::evaluate(const vcf_Patch& patchA, float invStdA,
                                vcf_Opinion& opinionA) const {
  return run(patchA, vcfRectNorm(invStdA * 16384.0f), opinionA);
}

// Reduces the cascade's result to −1 for rejected and 0 for anything else; the opinion is needed
// for the call and then dropped.
int32 vcf_RectFeature::test(const vcf_Patch& patchA, float invStdA) const {
  vcf_Opinion opinionL;
  return run(patchA, vcfRectNorm(invStdA * 16384.0f), opinionL) < 0 ? -1 : 0;
}

int32 vcf_RectFeature::test(const vcf_Patch& patchA) const {
  vcf_Opinion opinionL;
  return evaluate(patchA, opinionL) < 0 ? -1 : 0;
}

float vcf_RectFeature::activity(const vcf_Patch& patchA) const {
  // A dull patch is not rejected here: its variance is raised to minVarianceE, which limits the
  // factor. With a minimum of 4 the factor cannot exceed 8192.
  const float varL = std::max(variance(patchA), minVarianceE);
  // 16384 / sqrt of a variance of 0 or less divides by zero: no activity.
  if (!(varL > 0.0f)) return 0.0f;
  const int32 normL = vcfRectNorm(16384.0f / std::sqrt(varL));
  // A negative activeStagesE selects the count from stages() in place of usedStages().
  const int32 countL = activeStagesE < 0 ? stages() : usedStages();
  return stagesActivity(countL, [&](int32 firstA, int32 sizeA, float& hA) {
    hA += static_cast<float>(stageSum(patchA, normL, firstA, sizeA)) / 65536.0f;
  });
}

const char* vcf_RectFeature::rollSignature() const {
  return "void vcf_RectFeature::roll( float angleA )";
}

const char* vcf_RectFeature::mirrorSignature() const {
  return "void vcf_RectFeature::mirror( float angleA )";
}
