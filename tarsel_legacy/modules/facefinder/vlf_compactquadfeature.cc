/*
 * Reads, writes and evaluates a staged feature built from quad atoms. evaluate() hands addAtoms()
 * to the shared cascade loop, while activity() sums the same atoms without thresholds. Both index
 * the arrays unchecked, relying on the layout that checkIntegrity() enforces and read() applies
 * before assigning. The base class does the turns and calls back transformAtom() for each atom.
 */
#include "tarsel_legacy/modules/facefinder/vlf_compactquadfeature.h"

#include <cfloat>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vlf_atomkernels.h"

namespace {

constexpr int32 vlfQuadFeatureVersion = 100;

}  // namespace

const ebs_ClassId& vlf_CompactQuadFeature::staticClassId() { return vlf_classIdArr[0x09]; }

ebs_Object& vlf_CompactQuadFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vlf_CompactQuadFeature>(
      objectA, "ebs_Object& vlf_CompactQuadFeature::operator=( const ebs_Object& objectA ) : "));
}

vlf_CompactQuadFeature& vlf_CompactQuadFeature::operator=(
    const vlf_CompactQuadFeature& featureA) {
  if (&featureA == this) return *this;
  copyCompact(featureA);
  return *this;
}

esm_OutStream& vlf_CompactQuadFeature::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vlfQuadFeatureVersion);
  evc_writeField(outA, "patch width =    ", patchWidthE);
  evc_writeField(outA, "patch height =   ", patchHeightE);
  evc_writeField(outA, "min variance =   ", minVarianceE);
  evc_writeField(outA, "stage size arr = ", stageSizeArrE);
  evc_writeField(outA, "rej thr arr =    ", rejThrArrE);
  evc_writeField(outA, "fpr arr =        ", fprArrE);
  evc_writeField(outA, "specs =          ", specsE);
  writeAtoms(outA, "active stages = ");
  return outA;
}

// Fields go into a temporary and are assigned only after the checks pass, so a throw on the way
// leaves this feature's fields as they were, though the stream has moved on.
esm_InStream& vlf_CompactQuadFeature::read(esm_InStream& inA) {
  const char* signatureL = "esm_InStream& vlf_CompactQuadFeature::read( esm_InStream& inA )";
  evc_readHeader(inA, *this, vlfQuadFeatureVersion);
  vlf_CompactQuadFeature readL;
  evc_readField(inA, "patch width =", readL.patchWidthE);
  evc_readField(inA, "patch height =", readL.patchHeightE);
  evc_readField(inA, "min variance =", readL.minVarianceE);
  evc_readField(inA, "stage size arr =", readL.stageSizeArrE);
  evc_readField(inA, "rej thr arr =", readL.rejThrArrE);
  evc_readField(inA, "fpr arr =", readL.fprArrE);
  evc_readField(inA, "specs =", readL.specsE);
  // Must come after the arrays and before the atoms: sizes 3, 5 and 8 give the 16 atoms to read.
  // fprArrE is left out because evaluation does not index it.
  const int32 atomsL = vlf_checkStageArrays(inA, readL.stageSizeArrE,
                                            {&readL.rejThrArrE}, signatureL);
  readL.readAtoms(inA, atomsL);
  readL.checkIntegrity();
  operator=(readL);
  return inA;
}

void vlf_CompactQuadFeature::checkIntegrity() const {
  const char* signatureL = "void vlf_CompactQuadFeature::checkIntegrity() const";
  if (!layoutFits()) {
    throw ert_Error("%s:\nIntegrity test failed", signatureL);
  }
  for (int32 i = 0; i < atomArrE.sizeE; ++i) {
    atomArrE[i].checkIntegrity(patchWidthE, patchHeightE);
  }
  // A negative count passes here; usedStages() raises it to 0, so no stage runs.
  if (activeStagesE > stages()) {
    throw ert_Error("%s:\nactiveStagesE > stageSizeArrE.size()", signatureL);
  }
}

// Adds to hA without resetting it, so activity carries over from stage to stage. Each response is
// rounded to an integer, whose place among the 15 thresholds picks one of 16 activations. These
// count in units of 1/65536, so 32768 adds 0.5; the cast to float keeps that fraction.
void vlf_CompactQuadFeature::addAtoms(const vlf_Patch& patchA, int32 firstA, int32 countA,
                                     float& hA) const {
  for (int32 i = firstA; i < firstA + countA; ++i) {
    const vlf_CompactQuadData& aL = atomArrE[i];
    const float rL = aL.response(patchA.sumE, patchA.sqSumE, patchA.intWidthE, minVarianceE);
    const int32 vL = vlf_roundedArg(rL, aL.argOffset, aL.argWeight);
    hA += static_cast<float>(vlf_activation(aL.actArr, vlf_thresholdIndex(aL.thrArr, vL),
                                            aL.actShift)) /
          65536.0f;
  }
}

int32 vlf_CompactQuadFeature::evaluate(const vlf_Patch& patchA, vlf_Opinion& opinionA) const {
  return vlf_runCascade(usedStages(), stageSizeArrE.dataE, rejThrArrE.dataE, nullptr, opinionA,
                        [&](int32 firstA, int32 sizeA, float& hA) {
                          addAtoms(patchA, firstA, sizeA, hA);
                        });
}

float vlf_CompactQuadFeature::activity(const vlf_Patch& patchA) const {
  float hL = 0.0f;
  int32 firstL = 0;
  // Runs on past a stage that evaluate() would reject, so the two activities can differ.
  for (int32 k = 0; k < usedStages(); ++k) {
    addAtoms(patchA, firstL, stageSizeArrE[k], hL);
    firstL += stageSizeArrE[k];
  }
  return hL;
}

// sideA is the patch side before the turn: the height for 0 and 3, the width for 1 and 2.
void vlf_CompactQuadFeature::transformAtom(vlf_CompactQuadData& atomA, int32 opA,
                                          int32 sideA) const {
  if (opA == 0) atomA.rotateRight(sideA);
  if (opA == 1) atomA.rotateLeft(sideA);
  if (opA == 2) atomA.mirrorX(sideA);
  if (opA == 3) atomA.mirrorY(sideA);
}

const char* vlf_CompactQuadFeature::rollSignature() const {
  return "void vlf_CompactQuadFeature::roll( float angleA )";
}

const char* vlf_CompactQuadFeature::mirrorSignature() const {
  return "void vlf_CompactQuadFeature::mirror( float angleA )";
}
