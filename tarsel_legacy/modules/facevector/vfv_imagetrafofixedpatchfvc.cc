/*
 * Turns an image and its graph into one feature vector and a confidence. process lets the image
 * transform normalise the whole image, then has getData warp, mirror and map one patch per cue,
 * and joins the results in cue order. Both methods are const but rewrite the mutable work members,
 * so one object must not serve two threads at once. Results reach the caller's vector only as the
 * last step, so an exception leaves it as it was.
 */
#include "tarsel_legacy/modules/facevector/vfv_imagetrafofixedpatchfvc.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imagevecmap.h"
#include "tarsel_legacy/modules/detector/vde_imagetrafo.h"
#include "tarsel_legacy/modules/facevector/vfv_patchfvc.h"

namespace {

const char* const trafoPatchProcessSignature =
    "float vfv_ImageTrafoFixedPatchFvc::process( const eim_Image& imageA, const egp_SpatialGraph& "
    "graphA, ets_FloatVec& vecA ) const";
const char* const trafoPatchDataSignature =
    "void vfv_ImageTrafoFixedPatchFvc::getData( const vfv_CueInfo& infoA, const eim_ByteImage& "
    "imageA, ets_FloatVec& vecA ) const";

// The downcast relies on the class id handed to object().
const eim_ImageVecMap& trafoPatchImageMap(const ebs_ObjectRef& refA) {
  return static_cast<const eim_ImageVecMap&>(refA.object(eim_ImageVecMap::staticClassId()));
}

}  // namespace

const ebs_ClassId& vfv_ImageTrafoFixedPatchFvc::staticClassId() { return vfv_classIdArr[0x0A]; }

ebs_Object& vfv_ImageTrafoFixedPatchFvc::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vfv_ImageTrafoFixedPatchFvc>(
      objectA, "ebs_Object& vfv_ImageTrafoFixedPatchFvc::operator=( const ebs_Object& objectA ) : "));
}

vfv_ImageTrafoFixedPatchFvc& vfv_ImageTrafoFixedPatchFvc::operator=(
    const vfv_ImageTrafoFixedPatchFvc& creatorA) {
  if (&creatorA == this) return *this;
  // Only the references are copied; the mutable work members hold intermediate results of a call.
  imageTrafoE = creatorA.imageTrafoE;
  cueModelRefE = creatorA.cueModelRefE;
  localImgVecMapE = creatorA.localImgVecMapE;
  localVectorMapE = creatorA.localVectorMapE;
  confMapE = creatorA.confMapE;
  globalVectorMapE = creatorA.globalVectorMapE;
  return *this;
}

esm_OutStream& vfv_ImageTrafoFixedPatchFvc::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  // Labels are filled up to 20 characters, so "image trafo =" (13) gets seven blanks and the
  // values line up in text.
  evc_writeField(outA, vfr_paddedLabel("image trafo =", 20).c_str(), imageTrafoE);
  evc_writeField(outA, vfr_paddedLabel("cue model =", 20).c_str(), cueModelRefE);
  evc_writeField(outA, vfr_paddedLabel("local img vec map =", 20).c_str(), localImgVecMapE);
  evc_writeField(outA, vfr_paddedLabel("local vector map =", 20).c_str(), localVectorMapE);
  evc_writeField(outA, vfr_paddedLabel("conf map =", 20).c_str(), confMapE);
  evc_writeField(outA, vfr_paddedLabel("global vector map =", 20).c_str(), globalVectorMapE);
  return outA;
}

esm_InStream& vfv_ImageTrafoFixedPatchFvc::read(esm_InStream& inA) {
  // Fields go into a copy that is assigned only after the last one was read, so a failure midway
  // leaves this object unchanged. Starting from *this also means that an optional label absent
  // from the text keeps its present value.
  vfv_ImageTrafoFixedPatchFvc readL(*this);
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "image trafo =", readL.imageTrafoE);
  evc_readField(inA, "cue model =", readL.cueModelRefE);
  // The label is tested in text only; in binary the field is always read.
  if (!inA.ascii() || inA.match("local img vec map =")) readL.localImgVecMapE.read(inA);
  evc_readField(inA, "local vector map =", readL.localVectorMapE);
  if (!inA.ascii() || inA.match("conf map =")) readL.confMapE.read(inA);
  evc_readField(inA, "global vector map =", readL.globalVectorMapE);
  operator=(readL);
  return inA;
}

void vfv_ImageTrafoFixedPatchFvc::getData(const vfv_CueInfo& infoA, const eim_ByteImage& imageA,
                                          ets_FloatVec& vecA) const {
  // Written as a negation so that a radius that is not a number is refused too.
  if (!(infoA.radiusE >= 1.0f)) throw ert_Error("%s:\nradius < 1", trafoPatchDataSignature);
  // Only a radius below 1 is refused otherwise; a huge stored one would
  // make a patch whose side overflows int32 or exhausts the memory.
  if (infoA.radiusE > vfv_maxRadius) {
    throw ert_Error("%s:\nradius %g too large", trafoPatchDataSignature, infoA.radiusE);
  }
  if (!localImgVecMapE.empty() && !infoA.ivmapE.empty()) {
    throw ert_Error(
        "%s:\nlocalImgVecMapE and ivmap in cue info cannot both be specified at the same time",
        trafoPatchDataSignature);
  }
  const ets_Float3DMat rL = vfv_surfaceRotation(infoA.surfaceE);
  // The upper-left 2x2 part is the surface rotation's effect within the image plane. Its inverse
  // is applied first, then the turn by -ang.
  ets_Float2DMat inverseL(rL.a11E, rL.a12E, rL.a21E, rL.a22E);
  inverseL.invert();
  ets_Float2DMat turnL;
  turnL.setRotation(static_cast<float>(-infoA.angE * M_PI / 180.0));
  const ets_Float2DMat mL = turnL * inverseL;
  // Ties round to even: radius 4.3 gives side 9 and centre 4, radius 1.25 gives side 2 and centre
  // 0.5.
  const int32 sideL = static_cast<int32>(std::nearbyint(2.0f * infoA.radiusE));
  const float centreL = (sideL - 1) / 2.0f;
  // The offset c - M·p sends the cue position p to the patch centre, since M·p + c - M·p = c.
  const ets_Float2DAlt altL(ets_Float2DVec(centreL, centreL) - mL * infoA.positionE.xy(), mL);
  eim_filterWarp(patchE, imageA, altL, sideL, sideL, bufferE, 3.0f, true);
  // Flips the finished patch, so the mirror axis belongs to the turned patch and not to the image.
  // It must precede the mapping, which fixes the pixel order.
  if (infoA.spinE < 0) patchE.mirrorX();
  ets_FloatVec vecL;
  // At most one of the two maps is set at this point; with neither, the pixels themselves form the
  // vector.
  if (!localImgVecMapE.empty()) {
    trafoPatchImageMap(localImgVecMapE).map(patchE, vecL);
  } else if (!infoA.ivmapE.empty()) {
    trafoPatchImageMap(infoA.ivmapE).map(patchE, vecL);
  } else {
    vfv_patchVector(patchE, vecL);
  }
  vfr_applyVectorMap(vecL, infoA.mapE);
  vecA = vecL;
}

float vfv_ImageTrafoFixedPatchFvc::process(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                           ets_FloatVec& vecA) const {
  if (imageTrafoE.empty()) throw ert_Error("%s:\nimage trafo missing", trafoPatchProcessSignature);
  const auto* trafoL = dynamic_cast<const vde_ImageTrafo*>(imageTrafoE.ptrE.get());
  if (trafoL == nullptr || !trafoL->isA(vde_ImageTrafo::staticClassId())) {
    throw ert_Error("%s:\nInvalid image trafo (%s). vde_ImageTrafo expected",
                    trafoPatchProcessSignature, imageTrafoE.ptrE->classId().nameE);
  }
  // The graph is used only here; from now on cue positions refer to the normalised image.
  trafoL->process(imageA, graphA, normalizedE);
  const vfv_CueModel& modelL = vfv_cueModelOf(cueModelRefE, trafoPatchProcessSignature);
  // Drops the entries of the previous call; an empty model therefore gives an empty vector.
  accumulatedE.size(0);
  ets_FloatVec vecL;
  for (int32 i = 0; i < modelL.size(); ++i) {
    getData(modelL.cueInfo(i), normalizedE, vecL);
    // Runs after the cue's own map, which getData has applied, and before joining, so it sees one
    // cue at a time.
    vfr_applyVectorMap(vecL, localVectorMapE);
    accumulatedE.append(vecL);
  }
  float confidenceL = 1.0f;
  // The confidence is taken from the joined vector before the global map changes it; swapping the
  // two steps would feed the conf map other values.
  if (!confMapE.empty()) {
    confidenceL = static_cast<const ets_ScalarMap&>(confMapE.object(ets_ScalarMap::staticClassId()))
                      .map(accumulatedE);
  }
  vfr_applyVectorMap(accumulatedE, globalVectorMapE);
  vecA = accumulatedE;
  return confidenceL;
}
