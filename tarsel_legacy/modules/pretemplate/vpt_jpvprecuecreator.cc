/*
 * Cuts a normalised face crop out of an image and codes it together with its landmarks.
 * createPreCue fits a model graph to the given landmarks, turns that fit into one map from image
 * to crop, and uses the map for the grey pixels, the chroma and the graph alike, which keeps them
 * aligned. The crops pass through mutable work images, so one creator serves one call at a time.
 * The parameters actually used for coding are stored in the result, because decoding depends on
 * them.
 */
#include "tarsel_legacy/modules/pretemplate/vpt_jpvprecuecreator.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/pretemplate/vpt_cropframe.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpv.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvprecue.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

namespace {

const char kJpvCreateSignature[] =
    "void vpt_JpvPreCueCreator::createPreCue( const eim_Image& imageA, const egp_SpatialGraph& graphA, "
    "int32 idA, evc_PreCue& preCueA ) const";

}  // namespace

// Offsets from the centre are doubled to stay whole, and rows are stretched by w / h in 24.8 fixed
// point so that the ellipse becomes a circle. For 200 by 240 at radius 100, gL is 40000 and fL is
// 213; row 0 gives kL = -200 and drops out entirely, while the middle row keeps x = 1 ... 199. At
// radius 50 gL is 10000 and the middle row keeps 51 ... 149.
float vpt_cropContrastFactor(const eim_ByteImage& imageA, int32 radiusA, float refContrastA) {
  const int64 wL = imageA.widthE;
  const int64 hL = imageA.heightE;
  if (wL <= 0 || hL <= 0) return 0.0f;
  const int64 rL = radiusA;
  const int64 fL = wL * 256 / hL;
  const int64 gL = wL * (rL * rL * wL / 10000);
  int64 countL = 0;
  int64 sumL = 0;
  int64 squaresL = 0;
  for (int64 y = 0; y < hL; ++y) {
    const int64 kL = ((2 * y - hL) * fL + 128) >> 8;
    for (int64 x = 0; x < wL; ++x) {
      if ((2 * x - wL) * (2 * x - wL) + kL * kL >= gL) continue;
      const int64 vL = imageA.dataE[y * wL + x];
      ++countL;
      sumL += vL;
      squaresL += vL * vL;
    }
  }
  if (countL == 0) return 0.0f;
  const double meanL = static_cast<double>(sumL) / countL;
  const double varL = static_cast<double>(squaresL) / countL - meanL * meanL;
  // Rounding can push the variance of a flat crop just below 0, where the root would be NaN.
  return static_cast<float>(std::sqrt(varL > 0.0 ? varL : 0.0) / refContrastA);
}

const ebs_ClassId& vpt_JpvPreCueCreator::staticClassId() { return vpt_classIdArr[0x006]; }

const ebs_ClassId& vpt_JpvPreCueCreator::preCueClassId() const { return vpt_JpvPreCue::staticClassId(); }

ebs_Object& vpt_JpvPreCueCreator::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpt_JpvPreCueCreator>(
      objectA, "ebs_Object& vpt_JpvPreCueCreator::operator=( const ebs_Object& objectA ) : "));
}

evc_PreCueCreator& vpt_JpvPreCueCreator::operator=(const evc_PreCueCreator& creatorA) {
  operator=(static_cast<const ebs_Object&>(creatorA));
  return *this;
}

vpt_JpvPreCueCreator& vpt_JpvPreCueCreator::operator=(const vpt_JpvPreCueCreator& creatorA) {
  // The work images are left out on purpose: they are scratch space that createPreCue fills before
  // it encodes from them.
  if (&creatorA == this) return *this;
  refGraphE = creatorA.refGraphE;
  uprightE = creatorA.uprightE;
  allowColorE = creatorA.allowColorE;
  refDistanceE = creatorA.refDistanceE;
  refCenterE = creatorA.refCenterE;
  refWidthE = creatorA.refWidthE;
  refHeightE = creatorA.refHeightE;
  uvScaleE = creatorA.uvScaleE;
  yParamE = creatorA.yParamE;
  uvParamE = creatorA.uvParamE;
  yRefContrastE = creatorA.yRefContrastE;
  return *this;
}

esm_OutStream& vpt_JpvPreCueCreator::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 101);
  evc_writeField(outA, "ref graph =    ", refGraphE);
  evc_writeField(outA, "upright =      ", uprightE);
  evc_writeField(outA, "allow color =  ", allowColorE);
  evc_writeField(outA, "ref distance = ", refDistanceE);
  evc_writeField(outA, "ref center =   ", refCenterE);
  evc_writeField(outA, "ref width =    ", refWidthE);
  evc_writeField(outA, "ref height =   ", refHeightE);
  evc_writeField(outA, "uv scale = ", uvScaleE);
  evc_writeField(outA, "y param =  ", yParamE);
  evc_writeField(outA, "uv param = ", uvParamE);
  evc_writeField(outA, "y ref contrast = ", yRefContrastE);
  return outA;
}

esm_InStream& vpt_JpvPreCueCreator::read(esm_InStream& inA) {
  vpt_JpvPreCueCreator readL;
  const int32 versionL = vop_readHeader(inA, readL, 101);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  evc_readField(inA, "upright =", readL.uprightE);
  evc_readField(inA, "allow color =", readL.allowColorE);
  // The version decides how the distance is parsed; the fields around it are read the same way for
  // both versions.
  if (versionL >= 101) {
    evc_readField(inA, "ref distance =", readL.refDistanceE);
  } else {
    float distanceL = 0.0f;
    evc_readField(inA, "ref distance =", distanceL);
    readL.refDistanceE.set(0, 1, distanceL);
  }
  evc_readField(inA, "ref center =", readL.refCenterE);
  evc_readField(inA, "ref width =", readL.refWidthE);
  evc_readField(inA, "ref height =", readL.refHeightE);
  evc_readField(inA, "uv scale =", readL.uvScaleE);
  evc_readField(inA, "y param =", readL.yParamE);
  evc_readField(inA, "uv param =", readL.uvParamE);
  evc_readField(inA, "y ref contrast =", readL.yRefContrastE);
  operator=(readL);
  return inA;
}

void vpt_JpvPreCueCreator::createPreCue(const eim_Image& imageA, const egp_SpatialGraph& graphA,
                                        int32 idA, evc_PreCue& preCueA) const {
  auto* preCueL = preCueA.classId().isDerivedFrom(vpt_JpvPreCue::staticClassId())
                      ? dynamic_cast<vpt_JpvPreCue*>(&preCueA)
                      : nullptr;
  if (preCueL == nullptr) {
    throw ert_Error("%s:\nincorrect preCueA (%s)", kJpvCreateSignature, preCueA.classId().nameE);
  }
  const eim_SegmLCByteImage* colourL = nullptr;
  const eim_ByteImage& greyL = vpt_greyOf(imageA, kJpvCreateSignature, &colourL);
  const eim_UVByteImage* uvL = nullptr;
  if (colourL != nullptr && allowColorE) {
    uvL = &colourL->uvImage();
    // One map serves both planes, so a chroma pixel must lie at the same coordinates as its grey
    // pixel. With colour disallowed uvL stays null and these checks do not apply.
    if (uvL->widthE != greyL.widthE || uvL->heightE != greyL.heightE) {
      throw ert_Error("%s:\nLuminance and crominance images differ in size.", kJpvCreateSignature);
    }
    if (colourL->uvOffsetXE != 0 || colourL->uvOffsetYE != 0) {
      throw ert_Error("%s:\nOffset between luminance and crominance image.", kJpvCreateSignature);
    }
  }
  // The model: the reference graph at the reference distance, its mean at
  // minus the crop centre, so that the crop centre is the origin.
  egp_SpatialGraph modelL;
  if (!refGraphE.empty()) modelL = dynamic_cast<const egp_SpatialGraph&>(refGraphE.object(egp_SpatialGraph::staticClassId()));
  // Without a reference graph the model is empty and this call throws, before the division below.
  const float distanceL = vpt_referenceDistance(refDistanceE.distance(modelL), kJpvCreateSignature);
  // Scaling comes before the shift because refCenterE is measured at the reference distance. With
  // the default centre (0, -24, 12) the model's mean ends at (0, 24, -12).
  modelL.scale(refDistanceE.valueE / distanceL, ets_Float3DVec(0.0f, 0.0f, 0.0f));
  modelL.translate(-(modelL.center() + refCenterE));
  const ets_Float3DAlt t0L = vde_rigidAltOfGraphs(modelL, graphA);
  ets_Float3DAlt mapL;
  float wL = refWidthE;
  float hL = refHeightE;
  if (uprightE) {
    // Two components of the pose are zeroed, so the inverse leaves them in the crop and undoes the
    // rest, roll and scale included. The translation sends t0L.vecE, where the model's origin lies
    // in the image, to the middle of the crop.
    ets_FloatVec rigidL = vde_rigidVec(t0L.matE, vde_EULER_ROLL_TILT_PAN);
    rigidL[0] = 0.0f;
    rigidL[1] = 0.0f;
    const ets_Float3DMat inverseL = vde_rigidMat(rigidL, vde_EULER_ROLL_TILT_PAN).inverted();
    mapL.set(ets_Float3DVec(wL / 2, hL / 2, 0.0f) - inverseL * t0L.vecE, inverseL);
  } else {
    // The determinant of a scaled rotation is the cube of its scale. If the eyes are 60 apart in
    // the model and 30 in the image, the determinant is 0.125, scaleL 0.5 and the crop enlarges by
    // 2. The face keeps its roll, so only the crop's size responds to it.
    const float scaleL = std::cbrt(t0L.matE.det());
    vpt_rollCropSize(t0L.matE, refWidthE, refHeightE, wL, hL);
    ets_Float3DMat matL;
    matL.setIdentity();
    matL *= 1.0f / scaleL;
    mapL.set(ets_Float3DVec(wL / 2, hL / 2, 0.0f) - matL * t0L.vecE, matL);
  }
  if (uvL != nullptr) {
    // Scaling offset and matrix together makes the chroma crop cover the same part of the face
    // with fewer or more pixels.
    ets_Float3DAlt uvMapL(mapL.vecE * uvScaleE, mapL.matE * uvScaleE);
    eim_filterWarp(uvWorkE, *uvL, ets_Float2DAlt(uvMapL), vpt_cropPixels(wL * uvScaleE),
                   vpt_cropPixels(hL * uvScaleE), 3.0f, true);
  }
  eim_filterWarp(greyWorkE, greyL, ets_Float2DAlt(mapL), vpt_cropPixels(wL), vpt_cropPixels(hL), 3.0f, true);
  egp_SpatialGraph mappedL(graphA);
  mappedL.mapNodes(mapL);

  float contrastL = 1.0f;
  // A reference contrast of 0 or less, as in the default, turns the scaling off. A flat crop gives
  // 0, which leaves floorE alone as the step of every coefficient.
  if (yRefContrastE > 0.0f) contrastL = vpt_cropContrastFactor(greyWorkE, yParamE.radiusE, yRefContrastE);
  const vpt_JpvParam yParamL = yParamE.scaled(contrastL);
  // Nothing has been written to preCueA up to here, so a failed check or warp leaves it as it was.
  vpt_Jpv(yParamL).encode(greyWorkE, preCueL->yDataE);
  if (uvL != nullptr) {
    vpt_Jpv(uvParamE).encode(uvWorkE, preCueL->uvDataE);
  } else {
    // Clears the chroma of an earlier use, since hasUVByteImage goes by this size.
    preCueL->uvDataE.size(0);
  }
  preCueL->idE = idA;
  vpt_graphEncode(mappedL, preCueL->graphDataE);
  preCueL->widthE = greyWorkE.widthE;
  preCueL->heightE = greyWorkE.heightE;
  preCueL->uvScaleE = uvScaleE;
  preCueL->yParamE = yParamL;
  preCueL->uvParamE = uvParamE;
  // The size field is part of the form being measured, so it gets a fixed value first and the
  // measured length afterwards.
  preCueL->binarySizeE = 0;
  ebs_ByteArr formL;
  preCueL->writeToByteArr(formL, esm_IO_BINARY);
  preCueL->binarySizeE = formL.sizeE;
}
