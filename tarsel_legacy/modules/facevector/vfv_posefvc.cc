/*
 * Holds the stored fields of the pose-normalised creators and the common path from image to
 * vector. processPairs checks its inputs, builds the frame, lets the derived class check the
 * model, then samples, weighs and appends each cue with its mirror. The frame is a mutable member
 * rebuilt by each call with a non-empty model, so copyFields leaves it out.
 */
#include "tarsel_legacy/modules/facevector/vfv_posefvc.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"

void vfv_PoseFvc::copyFields(const vfv_PoseFvc& creatorA) {
  if (&creatorA == this) return;
  refGraphE = creatorA.refGraphE;
  eyeDistanceE = creatorA.eyeDistanceE;
  borderE = creatorA.borderE;
  cueModelRefE = creatorA.cueModelRefE;
  histEqualizationE = creatorA.histEqualizationE;
  maxDepthAngleE = creatorA.maxDepthAngleE;
  weightExpE = creatorA.weightExpE;
  vectorMapE = creatorA.vectorMapE;
}

void vfv_PoseFvc::writeFields(esm_OutStream& outA, size_t widthA, const char* depthLabelA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, vfr_paddedLabel("ref graph =", widthA).c_str(), refGraphE);
  evc_writeField(outA, vfr_paddedLabel("eye distance =", widthA).c_str(), eyeDistanceE);
  evc_writeField(outA, vfr_paddedLabel("border =", widthA).c_str(), borderE);
  evc_writeField(outA, vfr_paddedLabel("cue model =", widthA).c_str(), cueModelRefE);
  evc_writeField(outA, vfr_paddedLabel("hist equalization =", widthA).c_str(), histEqualizationE);
  evc_writeField(outA, vfr_paddedLabel(depthLabelA, widthA).c_str(), maxDepthAngleE);
  evc_writeField(outA, vfr_paddedLabel("weight exp =", widthA).c_str(), weightExpE);
  evc_writeField(outA, vfr_paddedLabel("vector map =", widthA).c_str(), vectorMapE);
}

// Fields must be read in the order writeFields uses. They go straight into this object, so a throw
// halfway leaves it partly read; vfv_PatchFvc::read therefore reads into a temporary.
void vfv_PoseFvc::readFields(esm_InStream& inA, const char* depthLabelA) {
  evc_readHeader(inA, *this, 100);
  evc_readField(inA, "ref graph =", refGraphE);
  evc_readField(inA, "eye distance =", eyeDistanceE);
  evc_readField(inA, "border =", borderE);
  evc_readField(inA, "cue model =", cueModelRefE);
  evc_readField(inA, "hist equalization =", histEqualizationE);
  evc_readField(inA, depthLabelA, maxDepthAngleE);
  evc_readField(inA, "weight exp =", weightExpE);
  evc_readField(inA, "vector map =", vectorMapE);
}

float vfv_PoseFvc::processPairs(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                ets_FloatVec& vecA, const char* signatureA) const {
  const eim_ByteImage& imageL = vfr_byteImage(imageA, signatureA);
  const vfv_CueModel& modelL = vfv_cueModelOf(cueModelRefE, signatureA);
  vfv_SymCueModel symL;
  symL.baseModelE.ptrE = cueModelRefE.ptrE;
  const int32 countL = modelL.size();
  // Must come before the frame: without cues its bounding box would have no extent and build would
  // throw.
  if (countL == 0) {
    vecA.size(0);
    return 1.0f;
  }
  frameE.build(refGraphE, eyeDistanceE, borderE, symL, imageL, graphA, histEqualizationE, signatureA);
  checkModel(symL, signatureA);
  ets_FloatVec outL;
  outL.size(symL.dimension());
  outL.size(0);
  vfv_CueInfo aL;
  vfv_CueInfo bL;
  ets_FloatVec vecAL;
  ets_FloatVec vecBL;
  for (int32 j = 0; j < countL; ++j) {
    // The symmetric model interleaves the pairs: j = 1 reads entry 2 for the cue and entry 3 for
    // its mirror.
    symL.getCueInfo(2 * j, aL);
    symL.getCueInfo(2 * j + 1, bL);
    cueVector(aL, frameE, vecAL);
    cueVector(bL, frameE, vecBL);
    vfv_weighPair(frameE.poseE, aL.surfaceE, bL.surfaceE, weightExpE, vecAL, vecBL);
    outL.append(vecAL);
    outL.append(vecBL);
  }
  // Applied to the whole joined vector, after the pair weights.
  vfr_applyVectorMap(outL, vectorMapE);
  vecA = outL;
  return 1.0f;
}
