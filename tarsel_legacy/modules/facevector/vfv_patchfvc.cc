/*
 * Turns each cue into a square patch resampled from the pose-normalised work image, and the patch
 * into a zero-mean vector of unit length. process only passes its signature to processPairs of the
 * base class, which builds the frame, calls checkModel once and then reaches getData through
 * cueVector for each cue and its mirror. The patch image and its buffer are mutable members that
 * every getData call overwrites, so calls on one creator must not overlap.
 */
#include "tarsel_legacy/modules/facevector/vfv_patchfvc.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"

namespace {

const char* const patchProcessSignature =
    "float vfv_PatchFvc::process( const eim_Image& imageA, const egp_SpatialGraph& graphA, "
    "ets_FloatVec& vecA ) const";

}  // namespace

void vfv_unitLength(ets_FloatVec& vecA) {
  double sumL = 0.0;
  for (int32 i = 0; i < vecA.sizeE; ++i) sumL += static_cast<double>(vecA.dataE[i]) * vecA.dataE[i];
  // Written as a negation so that a NaN sum returns too; an empty or all-zero vector stays as it
  // is. For {3, 4} the sum is 25, the factor 0.2 and the result {0.6, 0.8}.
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
  // patchE and patchBufferE stay behind, since getData refills them before use.
  copyFields(creatorA);
  return *this;
}

esm_OutStream& vfv_PatchFvc::write(esm_OutStream& outA) const {
  writeFields(outA, 20, "max depth angle =");
  return outA;
}

esm_InStream& vfv_PatchFvc::read(esm_InStream& inA) {
  // Reading into a local keeps the present fields intact if the stream throws halfway.
  vfv_PatchFvc readL;
  readL.readFields(inA, "max depth angle =");
  operator=(readL);
  return inA;
}

void vfv_PatchFvc::getData(const vfv_CueInfo& infoA, const eim_ByteImage& workImageA,
                           const ets_Float3DAlt& poseA, const ets_VectorMap2D& warpA,
                           ets_FloatVec& vecA) const {
  const char* signatureL = "void vfv_PatchFvc::getData(....)";
  if (!(infoA.radiusE >= 1.0f)) throw ert_Error("%s:\nradius < 1", signatureL);
  // Only a radius below 1 is refused otherwise; a huge stored one would
  // make a patch whose side overflows int32 or exhausts the memory.
  if (infoA.radiusE > vfv_maxRadius) throw ert_Error("%s:\nradius %g too large", signatureL, infoA.radiusE);
  ets_Float3DMat sL = poseA.matE * vfv_surfaceRotation(infoA.surfaceE);
  vfv_limitDepth(sL, maxDepthAngleE);
  // Dropping the third row and column leaves the map from the patch plane to the image; its
  // inverse leads from image to patch. The depth limit must come first because it changes this
  // block.
  ets_Float2DMat mL(sL.a11E, sL.a12E, sL.a21E, sL.a22E);
  mL.invert();
  const ets_Float2DVec posL = warpA.map((poseA * infoA.positionE).xy());
  // Radius 4 gives side 8, 64 values and centre 3.5, midway between pixels 3 and 4.
  const int32 sideL = static_cast<int32>(std::nearbyint(2.0f * infoA.radiusE));
  const float centreL = (sideL - 1) / 2.0f;
  // The translation is chosen so that posL lands exactly on the patch centre.
  const ets_Float2DAlt altL(ets_Float2DVec(centreL, centreL) - mL * posL, mL);
  eim_filterWarp(patchE, workImageA, altL, sideL, sideL, patchBufferE, 3.0f, true);
  if (infoA.spinE < 0) patchE.mirrorX();
  ets_FloatVec vecL;
  vfv_patchVector(patchE, vecL);
  vfr_applyVectorMap(vecL, infoA.mapE);
  vecA = vecL;
}

void vfv_PatchFvc::checkModel(const vfv_SymCueModel& modelA, const char* signatureA) const {
  vfv_CueInfo infoL;
  // Needs at least one cue; processPairs returns earlier for an empty model.
  modelA.getCueInfo(0, infoL);
  const float radiusL = infoL.radiusE;
  for (int32 i = 1; i < modelA.size(); ++i) {
    modelA.getCueInfo(i, infoL);
    if (infoL.radiusE != radiusL) throw ert_Error("%s:\nradius mismatch", signatureA);
  }
}

float vfv_PatchFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                            ets_FloatVec& vecA) const {
  return processPairs(imageA, graphA, vecA, patchProcessSignature);
}
