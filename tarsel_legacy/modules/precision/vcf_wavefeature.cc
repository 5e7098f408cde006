/*
 * Scores a colour patch with stages of wave atoms and streams, copies and checks the cascade that
 * holds them. Both evaluate() and activity() hand addAtoms() to a stage loop as a callback: the
 * loop picks the atom range, addAtoms() adds that range's activations to the running sum.
 * Evaluation also supplies rejection and acceptance thresholds, while activity only sums. Reading
 * builds a local feature, and checkIntegrity() has to pass before it replaces this one.
 */
#include "tarsel_legacy/modules/precision/vcf_wavefeature.h"

#include <cfloat>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"

const ebs_ClassId& vcf_WaveFeature::staticClassId() { return vcf_classIdArr[0x0B]; }

ebs_Object& vcf_WaveFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcf_WaveFeature>(
      objectA, "ebs_Object& vcf_WaveFeature::operator=( const ebs_Object& objectA ) : "));
}

vcf_WaveFeature& vcf_WaveFeature::operator=(const vcf_WaveFeature& featureA) {
  if (&featureA == this) return *this;
  // Copies what the cascade base holds; the grid size and acceptance thresholds belong to this
  // class and must be copied separately, as must any field added later.
  copyCascade(featureA);
  colsE = featureA.colsE;
  accThrArrE = featureA.accThrArrE;
  return *this;
}

esm_OutStream& vcf_WaveFeature::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "patch width =    ", patchWidthE);
  evc_writeField(outA, "patch height =   ", patchHeightE);
  evc_writeField(outA, "min variance =   ", minVarianceE);
  evc_writeField(outA, "cols =           ", colsE);
  evc_writeField(outA, "stage size arr = ", stageSizeArrE);
  evc_writeField(outA, "acc thr arr =    ", accThrArrE);
  evc_writeField(outA, "rej thr arr =    ", rejThrArrE);
  evc_writeField(outA, "fpr arr =        ", fprArrE);
  evc_writeField(outA, "specs =          ", specsE);
  vlf_writeStagedAtoms(outA, "active stages =  ", activeStagesE, dataArrE);
  return outA;
}

esm_InStream& vcf_WaveFeature::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vcf_WaveFeature::read( esm_InStream& inA )";
  evc_readHeader(inA, *this, 100);
  vcf_WaveFeature readL;
  evc_readField(inA, "patch width =", readL.patchWidthE);
  evc_readField(inA, "patch height =", readL.patchHeightE);
  evc_readField(inA, "min variance =", readL.minVarianceE);
  evc_readField(inA, "cols =", readL.colsE);
  evc_readField(inA, "stage size arr =", readL.stageSizeArrE);
  evc_readField(inA, "acc thr arr =", readL.accThrArrE);
  evc_readField(inA, "rej thr arr =", readL.rejThrArrE);
  evc_readField(inA, "fpr arr =", readL.fprArrE);
  evc_readField(inA, "specs =", readL.specsE);
  // Missing acceptance thresholds are filled in, one per stage: 5 stages with 5 rejection
  // thresholds get 5 entries of FLT_MAX, which no finite sum exceeds. If the rejection array does
  // not match the stage count either, nothing is filled and the arrays go to the check below as
  // read.
  if (readL.accThrArrE.sizeE == 0 && readL.rejThrArrE.sizeE == readL.stageSizeArrE.sizeE) {
    readL.accThrArrE.size(readL.rejThrArrE.sizeE);
    readL.accThrArrE.fill(FLT_MAX);
  }
  // Yields the number of atoms the stage sizes call for, so it has to run before the atoms are
  // read.
  const int32 atomsL = vlf_checkStageArrays(
      inA, readL.stageSizeArrE, {&readL.rejThrArrE, &readL.accThrArrE},
      signatureL);
  vlf_readStagedAtoms(inA, atomsL, readL.activeStagesE, readL.dataArrE);
  readL.checkIntegrity();
  operator=(readL);
  return inA;
}

void vcf_WaveFeature::checkIntegrity() const {
  const char* signatureL = "void vcf_WaveFeature::checkIntegrity() const";
  checkCascade(signatureL);
  // The base check is shared with cascades that have no acceptance thresholds, so their count is
  // compared with the stages here.
  if (accThrArrE.sizeE != stages()) throw ert_Error("%s:\nIntegrity test failed", signatureL);
  for (int32 i = 0; i < dataArrE.sizeE; ++i) {
    // Each atom is checked against this patch size and grid, so changing patchWidthE, patchHeightE
    // or colsE can invalidate atoms that passed before.
    dataArrE[i].checkIntegrity(patchWidthE, patchHeightE, colsE);
  }
}

// Each atom's response becomes a rounded integer argument, the 15 thresholds turn that into an
// index, and the index selects one of 16 activations. The result is added to hA without resetting
// it, so the caller sets the starting value.
void vcf_WaveFeature::addAtoms(const vcf_Patch& patchA, int32 firstA, int32 countA,
                               float& hA) const {
  // Computed once for the whole range; 8 columns give 1 / 64 = 0.015625. A feature without a grid
  // gets 0 instead of a division by zero.
  const float invN2L = colsE > 0 ? 1.0f / static_cast<float>(colsE * colsE) : 0.0f;
  for (int32 i = firstA; i < firstA + countA; ++i) {
    const vcf_WaveData& aL = dataArrE[i];
    // The tables are passed from the patch's first channel; the atom moves to its own colour
    // channel itself.
    const float rL = aL.response(patchA.sumE, patchA.sqrSumE, patchA.intWidthE, colsE,
                                 minVarianceE, invN2L);
    const int32 vL = vlf_roundedArg(rL, aL.argOffset, aL.argWeight);
    // Activations are integers in units of 1 / 65536, so 32768 adds 0.5 to the sum.
    hA += static_cast<float>(
              vlf_activation(aL.actArr, vlf_thresholdIndex(aL.thrArr, vL), aL.actShift)) /
          65536.0f;
  }
}

int32 vcf_WaveFeature::evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const {
  const int32 stagesL = usedStages();
  // A feature filled in by hand may hold fewer acceptance thresholds than stages in use. The array
  // is then withheld as null, so that the loop does not read past its end: 4 used stages with an
  // empty array run without early acceptance.
  return vlf_runCascade(stagesL, stageSizeArrE.dataE, rejThrArrE.dataE,
                        accThrArrE.sizeE >= stagesL ? accThrArrE.dataE : nullptr, opinionA,
                        [&](int32 firstA, int32 sizeA, float& hA) {
                          addAtoms(patchA, firstA, sizeA, hA);
                        });
}

// Uses the same addAtoms() as evaluate(), so a change to atom scoring reaches both.
float vcf_WaveFeature::activity(const vcf_Patch& patchA) const {
  return stagesActivity(usedStages(), [&](int32 firstA, int32 sizeA, float& hA) {
    addAtoms(patchA, firstA, sizeA, hA);
  });
}

const char* vcf_WaveFeature::rollSignature() const {
  return "void vcf_WaveFeature::roll( float angleA )";
}

const char* vcf_WaveFeature::mirrorSignature() const {
  return "void vcf_WaveFeature::mirror( float angleA )";
}
