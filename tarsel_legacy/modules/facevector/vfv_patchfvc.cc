#include "tarsel_legacy/modules/facevector/vfv_patchfvc.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/modules/facevector/vfv_symcuemodel.h"

namespace {

const char* const patchProcessSignature =
    "float vfv_PatchFvc::process( const eim_Image& imageA, const egp_SpatialGraph& graphA, "
    "ets_FloatVec& vecA ) const";

}  // namespace

void vfv_unitLength(ets_FloatVec& vecA) {
  double sumL = 0.0;
  for (int32 i = 0; i < vecA.sizeE; ++i) sumL += static_cast<double>(vecA.dataE[i]) * vecA.dataE[i];
  if (!(sumL > 0.0)) return;
  const float factorL = static_cast<float>(1.0 / std::sqrt(sumL));
  for (int32 i = 0; i < vecA.sizeE; ++i) vecA.dataE[i] *= factorL;
}

void vfv_patchVector(const eim_ByteImage& patchA, ets_FloatVec& vecA) {
  const int32 countL = patchA.width() * patchA.height();
  vecA.size(countL);
  double sumL = 0.0;
  for (int32 i = 0; i < countL; ++i) sumL += patchA.dataE[i];
  const float meanL = countL > 0 ? static_cast<float>(sumL / countL) : 0.0f;
  for (int32 i = 0; i < countL; ++i) vecA.dataE[i] = patchA.dataE[i] - meanL;
  vfv_unitLength(vecA);
}

const ebs_ClassId& vfv_PatchFvc::staticClassId() { return vfv_classIdArr[0x09]; }

ebs_Object& vfv_PatchFvc::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vfv_PatchFvc>(
      objectA, "ebs_Object& vfv_PatchFvc::operator=( const ebs_Object& objectA ) : "));
}

vfv_PatchFvc& vfv_PatchFvc::operator=(const vfv_PatchFvc& creatorA) {
  if (&creatorA == this) return *this;
  refGraphE = creatorA.refGraphE;
  eyeDistanceE = creatorA.eyeDistanceE;
  borderE = creatorA.borderE;
  cueModelRefE = creatorA.cueModelRefE;
  histEqualizationE = creatorA.histEqualizationE;
  maxDepthAngleE = creatorA.maxDepthAngleE;
  weightExpE = creatorA.weightExpE;
  vectorMapE = creatorA.vectorMapE;
  return *this;
}

esm_OutStream& vfv_PatchFvc::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100, true);
  evc_writeField(outA, vfr_paddedLabel("ref graph =", 20).c_str(), refGraphE);
  evc_writeField(outA, vfr_paddedLabel("eye distance =", 20).c_str(), eyeDistanceE);
  evc_writeField(outA, vfr_paddedLabel("border =", 20).c_str(), borderE);
  evc_writeField(outA, vfr_paddedLabel("cue model =", 20).c_str(), cueModelRefE);
  evc_writeField(outA, vfr_paddedLabel("hist equalization =", 20).c_str(), histEqualizationE);
  evc_writeField(outA, vfr_paddedLabel("max depth angle =", 20).c_str(), maxDepthAngleE);
  evc_writeField(outA, vfr_paddedLabel("weight exp =", 20).c_str(), weightExpE);
  evc_writeField(outA, vfr_paddedLabel("vector map =", 20).c_str(), vectorMapE);
  return outA;
}

esm_InStream& vfv_PatchFvc::read(esm_InStream& inA) {
  vfv_PatchFvc readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "eye distance =", readL.eyeDistanceE);
  evc_readField(inA, "border =", readL.borderE);
  evc_readField(inA, "cue model =", readL.cueModelRefE);
  evc_readField(inA, "hist equalization =", readL.histEqualizationE);
  evc_readField(inA, "max depth angle =", readL.maxDepthAngleE);
  evc_readField(inA, "weight exp =", readL.weightExpE);
  evc_readField(inA, "vector map =", readL.vectorMapE);
  operator=(readL);
  return inA;
}

void vfv_PatchFvc::getData(const vfv_CueInfo& infoA, const eim_ByteImage& workImageA,
                           const ets_Float3DAlt& poseA, const ets_VectorMap2D& warpA,
                           ets_FloatVec& vecA) const {
  const char* signatureL = "void vfv_PatchFvc::getData(....)";
  if (!(infoA.radiusE >= 1.0f)) throw ert_Error("%s:\nradius < 1", signatureL);
  if (infoA.radiusE > vfv_maxRadius) throw ert_Error("%s:\nradius %g too large", signatureL, infoA.radiusE);
  ets_Float3DMat sL = poseA.matE * vfv_surfaceRotation(infoA.surfaceE);
  vfv_limitDepth(sL, maxDepthAngleE);
  ets_Float2DMat mL(sL.a11E, sL.a12E, sL.a21E, sL.a22E);
  mL.invert();
  const ets_Float2DVec posL = warpA.map((poseA * infoA.positionE).xy());
  const int32 sideL = static_cast<int32>(std::nearbyint(2.0f * infoA.radiusE));
  const float centreL = (sideL - 1) / 2.0f;
  const ets_Float2DAlt altL(ets_Float2DVec(centreL, centreL) - mL * posL, mL);
  eim_filterWarp(patchE, workImageA, altL, sideL, sideL, patchBufferE, 3.0f, true);
  if (infoA.spinE < 0) patchE.mirrorX();
  ets_FloatVec vecL;
  vfv_patchVector(patchE, vecL);
  vfr_applyVectorMap(vecL, infoA.mapE);
  vecA = vecL;
}

float vfv_PatchFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                            ets_FloatVec& vecA) const {
  const eim_ByteImage& imageL = vfr_byteImage(imageA, patchProcessSignature);
  const vfv_CueModel& modelL = vfv_cueModelOf(cueModelRefE, patchProcessSignature);
  vfv_SymCueModel symL;
  symL.baseModelE.ptrE = cueModelRefE.ptrE;
  const int32 countL = modelL.size();
  if (countL == 0) {
    vecA.size(0);
    return 1.0f;
  }
  vfv_CueInfo aL;
  vfv_CueInfo bL;
  symL.getCueInfo(0, aL);
  const float radiusL = aL.radiusE;
  for (int32 i = 1; i < 2 * countL; ++i) {
    symL.getCueInfo(i, bL);
    if (bL.radiusE != radiusL) throw ert_Error("%s:\nradius mismatch", patchProcessSignature);
  }
  frameE.build(refGraphE, eyeDistanceE, borderE, symL, imageL, graphA, histEqualizationE,
               patchProcessSignature);
  ets_FloatVec outL;
  ets_FloatVec patchAL;
  ets_FloatVec patchBL;
  for (int32 j = 0; j < countL; ++j) {
    symL.getCueInfo(2 * j, aL);
    symL.getCueInfo(2 * j + 1, bL);
    getData(aL, frameE.workImageE, frameE.poseE, frameE.warpE, patchAL);
    getData(bL, frameE.workImageE, frameE.poseE, frameE.warpE, patchBL);
    vfv_weighPair(frameE.poseE, aL.surfaceE, bL.surfaceE, weightExpE, patchAL, patchBL);
    outL.append(patchAL);
    outL.append(patchBL);
  }
  vfr_applyVectorMap(outL, vectorMapE);
  vecA = outL;
  return 1.0f;
}
