/*
 * Turns the face in the carrier into one float vector and stores it there as a cue. A run calls
 * the landmarker, looks up the two optional maps and builds the patch frame; then it cuts,
 * normalises and appends one patch after another before the joined vector is mapped and
 * normalised. The frame, patch and result buffers are mutable members reused from run to run, so
 * one converter object must not process two carriers at the same time.
 */
#include "tarsel_legacy/modules/facecode/vfh_advancedconverter.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_vectormap.h"
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"
#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"

namespace {

constexpr int32 advancedConverterVersion = 100;
constexpr size_t advancedConverterLabelWidth = 15;
// The longest label, "global vec map =", has 16 characters and would not fit the width of the
// other fields.
constexpr size_t advancedConverterMapLabelWidth = 17;
constexpr const char* advancedConverterSignature = "void vfh_AdvancedConverter::inProcess() const";

}  // namespace

const ebs_ClassId& vfh_AdvancedConverter::staticClassId() { return vfh_classIdArr[0x12]; }

void vfh_zeroMeanUnit(ets_FloatVec& vecA) {
  // The mean has to go first, as subtracting it later would change the length again: 1 and 3
  // become −1 and 1, then about −0.71 and 0.71.
  vfh_subtractMean(vecA);
  vecA.normalize();
}

ebs_Object& vfh_AdvancedConverter::operator=(const ebs_Object& objectA) {
  const vfh_AdvancedConverter& sourceL = ebs_assignable<vfh_AdvancedConverter>(
      objectA, "ebs_Object& vfh_AdvancedConverter::operator=( const ebs_Object& objectA ) : ");
  if (this == &sourceL) return *this;
  // The qualified call matters: this class overrides the module assignment to forward to this
  // operator, so an unqualified one would recurse without end.
  epi_Module::operator=(static_cast<const epi_Module&>(sourceL));
  lmRefE = sourceL.lmRefE;
  refGraphE = sourceL.refGraphE;
  eyeDistanceE = sourceL.eyeDistanceE;
  patchWidthE = sourceL.patchWidthE;
  patchBitE = sourceL.patchBitE;
  warpImageE = sourceL.warpImageE;
  localVecMapE = sourceL.localVecMapE;
  globalVecMapE = sourceL.globalVecMapE;
  return *this;
}

void vfh_AdvancedConverter::inProcess() const {
  vfh_runLandmarker(*this, lmRefE, advancedConverterSignature);
  // A null pointer means that the map is not set and its step is skipped. Both lookups come before
  // the frame is built, so a reference of the wrong class ends the run early.
  const auto* localL = vfh_optionalRef<ets_VectorMap>(localVecMapE, "local vec map", advancedConverterSignature);
  const auto* globalL = vfh_optionalRef<ets_VectorMap>(globalVecMapE, "global vec map", advancedConverterSignature);
  frameE.build(dcrE, {&refGraphE, eyeDistanceE, patchWidthE, patchBitE, warpImageE}, advancedConverterSignature);
  const int32 halfL = patchWidthE >> 1;
  // The buffer still holds the previous run's vector, and the loop below appends to it.
  resultE.size(0);
  ets_FloatVec vecL;
  for (int32 i = 0; i < frameE.positionsE.sizeE; ++i) {
    frameE.patch(i, halfL, patchE);
    vecL.size(patchE.sizeE);
    for (int32 p = 0; p < patchE.sizeE; ++p) vecL.dataE[p] = patchE.dataE[p];
    vfh_zeroMeanUnit(vecL);
    if (localL != nullptr) {
      // The map writes into the vector it would otherwise be reading, so it gets a copy as input.
      const ets_FloatVec inL(vecL);
      localL->map(inL, vecL);
    }
    // A map's output need not have zero mean or unit length, so the block is normalised again to
    // give the patches equal weight.
    vfh_zeroMeanUnit(vecL);
    resultE.append(vecL);
  }
  if (globalL != nullptr) {
    const ets_FloatVec inL(resultE);
    globalL->map(inL, resultE);
  }
  // Without a global map, n unit blocks have a joint length of √n, so this scales each to 1/√n,
  // for example 0.5 with four patches.
  resultE.normalize();
  evc_FloatCue cueL;
  cueL.vecE = resultE;
  cueL.fermiCenterE = 0.0f;
  cueL.fermiFactorE = 4.0f;
  vfh_storeCue(*this, cueL);
}

esm_OutStream& vfh_AdvancedConverter::write(esm_OutStream& outA) const {
  epi_Module::write(outA);
  ebs_version(outA, staticClassId(), advancedConverterVersion, true);
  vfh_writeField(outA, "lm ref =", advancedConverterLabelWidth, lmRefE);
  vfh_writeField(outA, "ref graph =", advancedConverterLabelWidth, refGraphE);
  vfh_writeField(outA, "eye distance =", advancedConverterLabelWidth, eyeDistanceE);
  vfh_writeField(outA, "patch width =", advancedConverterLabelWidth, patchWidthE);
  vfh_writeField(outA, "patch bit =", advancedConverterLabelWidth, patchBitE);
  vfh_writeField(outA, "warp image =", advancedConverterLabelWidth, warpImageE);
  vfh_writeField(outA, "local vec map =", advancedConverterMapLabelWidth, localVecMapE);
  vfh_writeField(outA, "global vec map =", advancedConverterMapLabelWidth, globalVecMapE);
  return outA;
}

esm_InStream& vfh_AdvancedConverter::read(esm_InStream& inA) {
  // Reading into a local object keeps this converter's parameters unchanged if an exception ends
  // the read halfway.
  vfh_AdvancedConverter readL;
  readL.epi_Module::read(inA);
  ebs_version(inA, staticClassId(), advancedConverterVersion, true);
  evc_readField(inA, "lm ref =", readL.lmRefE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "eye distance =", readL.eyeDistanceE);
  evc_readField(inA, "patch width =", readL.patchWidthE);
  evc_readField(inA, "patch bit =", readL.patchBitE);
  evc_readField(inA, "warp image =", readL.warpImageE);
  evc_readField(inA, "local vec map =", readL.localVecMapE);
  evc_readField(inA, "global vec map =", readL.globalVecMapE);
  operator=(static_cast<const ebs_Object&>(readL));
  return inA;
}
