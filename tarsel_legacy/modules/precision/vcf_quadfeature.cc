/*
 * Scores a patch with a cascade of quad atoms and stores that cascade as a stream. Each atom's
 * response is scaled, sorted into one of 16 intervals and replaced by that interval's activation.
 * evaluate() hands these sums stage by stage to the cascade runner together with the rejection
 * thresholds, whereas activity() only adds them up. Both go through addAtoms(), so their scores
 * are built alike.
 */
#include "tarsel_legacy/modules/precision/vcf_quadfeature.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"

const ebs_ClassId& vcf_QuadFeature::staticClassId() { return vcf_classIdArr[0x0A]; }

// The checked cast yields a vcf_QuadFeature, which selects the typed overload below; passing
// objectA on directly would call this function again without end.
ebs_Object& vcf_QuadFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_QuadFeature>(
      objectA, "ebs_Object& vcf_QuadFeature::operator=( const ebs_Object& objectA ) : "));
}

vcf_QuadFeature& vcf_QuadFeature::operator=(const vcf_QuadFeature& featureA) {
  if (&featureA == this) return *this;
  copyCascade(featureA);
  return *this;
}

esm_OutStream& vcf_QuadFeature::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "patch width =    ", patchWidthE);
  evc_writeField(outA, "patch height =   ", patchHeightE);
  evc_writeField(outA, "min variance =   ", minVarianceE);
  evc_writeField(outA, "stage size arr = ", stageSizeArrE);
  evc_writeField(outA, "rej thr arr =    ", rejThrArrE);
  evc_writeField(outA, "fpr arr =        ", fprArrE);
  evc_writeField(outA, "specs =          ", specsE);
  vlf_writeStagedAtoms(outA, "active stages = ", activeStagesE, dataArrE);
  return outA;
}

// Everything after the header goes into a local feature, and the assignment at the end is the
// first change to this one. The stream itself is not wound back when a check throws.
esm_InStream& vcf_QuadFeature::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vcf_QuadFeature::read( esm_InStream& inA )";
  evc_readHeader(inA, *this, 100);
  vcf_QuadFeature readL;
  evc_readField(inA, "patch width =", readL.patchWidthE);
  evc_readField(inA, "patch height =", readL.patchHeightE);
  evc_readField(inA, "min variance =", readL.minVarianceE);
  evc_readField(inA, "stage size arr =", readL.stageSizeArrE);
  evc_readField(inA, "rej thr arr =", readL.rejThrArrE);
  evc_readField(inA, "fpr arr =", readL.fprArrE);
  evc_readField(inA, "specs =", readL.specsE);
  // Has to precede the atoms: the count it returns from the stage sizes tells
  // vlf_readStagedAtoms() how many to read.
  const int32 atomsL = vlf_checkStageArrays(inA, readL.stageSizeArrE,
                                            {&readL.rejThrArrE}, signatureL);
  vlf_readStagedAtoms(inA, atomsL, readL.activeStagesE, readL.dataArrE);
  readL.checkIntegrity();
  operator=(readL);
  return inA;
}

void vcf_QuadFeature::checkIntegrity() const {
  checkCascade("void vcf_QuadFeature::checkIntegrity() const");
  // Atoms are measured against this feature's patch size, so a change of patchWidthE or
  // patchHeightE calls for a new check.
  for (int32 i = 0; i < dataArrE.sizeE; ++i) dataArrE[i].checkIntegrity(patchWidthE, patchHeightE);
}

void vcf_QuadFeature::addAtoms(const vcf_Patch& patchA, int32 firstA, int32 countA,
                               float& hA) const {
  for (int32 i = firstA; i < firstA + countA; ++i) {
    const vcf_QuadData& aL = dataArrE[i];
    const float rL = aL.response(patchA.sumE, patchA.sqrSumE, patchA.intWidthE, minVarianceE);
    const int32 vL = vlf_roundedArg(rL, aL.argOffset, aL.argWeight);
    // The 15 thresholds separate 16 intervals, one for each entry of actArr. Activations are in
    // units of 1/65536: a value of 32768 adds 0.5 to the score.
    hA += static_cast<float>(
              vlf_activation(aL.actArr, vlf_thresholdIndex(aL.thrArr, vL), aL.actShift)) /
          65536.0f;
  }
}

int32 vcf_QuadFeature::evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const {
  // The runner chooses the atom range of each stage; the callback must add to hA rather than
  // overwrite it.
  return vlf_runCascade(usedStages(), stageSizeArrE.dataE, rejThrArrE.dataE, nullptr, opinionA,
                        [&](int32 firstA, int32 sizeA, float& hA) {
                          addAtoms(patchA, firstA, sizeA, hA);
                        });
}

// No rejection threshold is passed here, so a patch that evaluate() would turn down early still
// gets its full sum.
float vcf_QuadFeature::activity(const vcf_Patch& patchA) const {
  return stagesActivity(usedStages(), [&](int32 firstA, int32 sizeA, float& hA) {
    addAtoms(patchA, firstA, sizeA, hA);
  });
}

const char* vcf_QuadFeature::rollSignature() const {
  return "void vcf_QuadFeature::roll( float angleA )";
}

const char* vcf_QuadFeature::mirrorSignature() const {
  return "void vcf_QuadFeature::mirror( float angleA )";
}
