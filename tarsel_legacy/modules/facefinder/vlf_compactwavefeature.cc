/*
 * Stores, checks, evaluates and transforms a staged cascade of wave atoms. The atoms lie in one
 * flat array that the stage sizes cut into consecutive runs, and they share the grid side colsE,
 * so both must agree with the atoms before a patch is evaluated. evaluate() leaves the stage
 * decisions to vlf_runCascade(), which calls back into addAtoms() for a run of atoms, while
 * activity() walks the same runs without thresholds.
 */
#include "tarsel_legacy/modules/facefinder/vlf_compactwavefeature.h"

#include <cfloat>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"

namespace {

constexpr int32 vlfWaveFeatureVersion = 100;

}  // namespace

const ebs_ClassId& vlf_CompactWaveFeature::staticClassId() { return vlf_classIdArr[0x0B]; }

ebs_Object& vlf_CompactWaveFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_CompactWaveFeature>(
      objectA, "ebs_Object& vlf_CompactWaveFeature::operator=( const ebs_Object& objectA ) : "));
}

vlf_CompactWaveFeature& vlf_CompactWaveFeature::operator=(
    const vlf_CompactWaveFeature& featureA) {
  if (&featureA == this) return *this;
  // Covers the members shared by the compact features; the two set below belong to this class and
  // would be lost without their own lines. The copy constructor depends on this as well.
  copyCompact(featureA);
  colsE = featureA.colsE;
  accThrArrE = featureA.accThrArrE;
  return *this;
}

esm_OutStream& vlf_CompactWaveFeature::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vlfWaveFeatureVersion);
  // The order of the fields is the stored form and has to stay the same as in read().
  evc_writeField(outA, "patch width =    ", patchWidthE);
  evc_writeField(outA, "patch height =   ", patchHeightE);
  evc_writeField(outA, "min variance =   ", minVarianceE);
  evc_writeField(outA, "cols =           ", colsE);
  evc_writeField(outA, "stage size arr = ", stageSizeArrE);
  evc_writeField(outA, "acc thr arr =    ", accThrArrE);
  evc_writeField(outA, "rej thr arr =    ", rejThrArrE);
  evc_writeField(outA, "fpr arr = ", fprArrE);
  evc_writeField(outA, "specs =   ", specsE);
  writeAtoms(outA, "active stages = ");
  return outA;
}

esm_InStream& vlf_CompactWaveFeature::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vlf_CompactWaveFeature::read( esm_InStream& inA )";
  evc_readHeader(inA, *this, vlfWaveFeatureVersion);
  // Everything goes into a local feature first, so an exception on the way leaves this object
  // untouched.
  vlf_CompactWaveFeature readL;
  evc_readField(inA, "patch width =", readL.patchWidthE);
  evc_readField(inA, "patch height =", readL.patchHeightE);
  evc_readField(inA, "min variance =", readL.minVarianceE);
  evc_readField(inA, "cols =", readL.colsE);
  evc_readField(inA, "stage size arr =", readL.stageSizeArrE);
  evc_readField(inA, "acc thr arr =", readL.accThrArrE);
  evc_readField(inA, "rej thr arr =", readL.rejThrArrE);
  evc_readField(inA, "fpr arr =", readL.fprArrE);
  evc_readField(inA, "specs =", readL.specsE);
  // Has to come before the stage arrays are checked, since an empty acceptance array would fail
  // the test of one threshold per stage.
  if (readL.accThrArrE.sizeE == 0) {
    readL.accThrArrE.size(readL.rejThrArrE.sizeE);
    readL.accThrArrE.fill(FLT_MAX);
  }
  // Yields the number of atoms the stage sizes call for, so a damaged size is caught before
  // readAtoms() makes room for them.
  const int32 atomsL = vlf_checkStageArrays(inA, readL.stageSizeArrE,
                                            {&readL.rejThrArrE, &readL.accThrArrE}, signatureL);
  readL.readAtoms(inA, atomsL);
  readL.checkIntegrity();
  operator=(readL);
  return inA;
}

void vlf_CompactWaveFeature::checkIntegrity() const {
  const char* signatureL = "void vlf_CompactWaveFeature::checkIntegrity() const";
  // One acceptance threshold per stage as well.
  if (!layoutFits() || accThrArrE.sizeE != stages()) {
    throw ert_Error("%s:\nIntegrity test failed", signatureL);
  }
  for (int32 i = 0; i < atomArrE.sizeE; ++i) {
    // The grid side is tested here too, through the atoms: colsE = 0 fails at the first one.
    atomArrE[i].checkIntegrity(patchWidthE, patchHeightE, colsE);
  }
  if (activeStagesE > stages()) {
    throw ert_Error("%s:\nactiveStagesE > stageSizeArrE.size()", signatureL);
  }
}

void vlf_CompactWaveFeature::addAtoms(const vlf_Patch& patchA, int32 firstA, int32 countA,
                                     float& hA) const {
  // A default feature has colsE 0, and the guard avoids dividing by it. With 4 columns the factor
  // is 1 / 16.
  const float invN2L = colsE > 0 ? 1.0f / static_cast<float>(colsE * colsE) : 0.0f;
  for (int32 i = firstA; i < firstA + countA; ++i) {
    const vlf_CompactWaveData& aL = atomArrE[i];
    const float rL = aL.response(patchA.sumE, patchA.sqSumE, patchA.intWidthE, colsE, minVarianceE, invN2L);
    const int32 vL = vlf_roundedArg(rL, aL.argOffset, aL.argWeight);
    // Activations are fixed point with 16 fractional bits: a table entry of 3 with a shift of 16
    // is 196608, which adds 3.0.
    hA += static_cast<float>(vlf_activation(aL.actArr, vlf_thresholdIndex(aL.thrArr, vL),
                                            aL.actShift)) /
          65536.0f;
  }
}

int32 vlf_CompactWaveFeature::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  // The acceptance thresholds are what lets this cascade return 1 before its last stage.
  return vlf_runCascade(usedStages(), stageSizeArrE.dataE, rejThrArrE.dataE, accThrArrE.dataE, opinionA,
                        [&](int32 firstA, int32 sizeA, float& hA) {
                          addAtoms(patchA, firstA, sizeA, hA);
                        });
}

float vlf_CompactWaveFeature::activity(const vlf_Patch& patchA) const {
  float hL = 0.0f;
  int32 firstL = 0;
  for (int32 k = 0; k < usedStages(); ++k) {
    addAtoms(patchA, firstL, stageSizeArrE[k], hL);
    // The next stage's atoms begin right after this one's: sizes {1, 2, 1} start at 0, 1 and 3.
    firstL += stageSizeArrE[k];
  }
  return hL;
}

void vlf_CompactWaveFeature::transformAtom(vlf_CompactWaveData& atomA, int32 opA,
                                          int32 sideA) const {
  // The caller chooses |sideA| to suit the operation: the patch height for 0 and 3, the width for
  // 1 and 2.
  if (opA == 0) atomA.rotateRight(sideA, colsE);
  if (opA == 1) atomA.rotateLeft(sideA, colsE);
  if (opA == 2) atomA.mirrorX(sideA, colsE);
  if (opA == 3) atomA.mirrorY(sideA, colsE);
}

const char* vlf_CompactWaveFeature::rollSignature() const {
  return "void vlf_CompactWaveFeature::roll( float angleA )";
}

const char* vlf_CompactWaveFeature::mirrorSignature() const {
  return "void vlf_CompactWaveFeature::mirror( float angleA )";
}
