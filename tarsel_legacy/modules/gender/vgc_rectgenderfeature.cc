#include "tarsel_legacy/modules/gender/vgc_rectgenderfeature.h"

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/gender/vgc_bipolarsigmoid.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satscanner.h"

namespace {

constexpr const char* vgcRectReadSignature =
    "esm_InStream& vgc_RectGenderFeature::read( esm_InStream& inA )";

}  // namespace

const ebs_ClassId& vgc_RectGenderFeature::staticClassId() { return vgc_classIdArr[0x02]; }

ebs_Object& vgc_RectGenderFeature::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vgc_RectGenderFeature>(
      objectA, "ebs_Object& vgc_RectGenderFeature::operator=( const ebs_Object& objectA ) : "));
}

vgc_RectGenderFeature& vgc_RectGenderFeature::operator=(const vgc_RectGenderFeature& featureA) {
  if (&featureA == this) return *this;
  featureArrE = featureA.featureArrE;
  patchWidthE = featureA.patchWidthE;
  patchHeightE = featureA.patchHeightE;
  scaleStepE = featureA.scaleStepE;
  borderWidthE = featureA.borderWidthE;
  borderHeightE = featureA.borderHeightE;
  refGraphE = featureA.refGraphE;
  useSubimageE = featureA.useSubimageE;
  return *this;
}

esm_OutStream& vgc_RectGenderFeature::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 101);
  evc_writeField(outA, "feature arr = ", featureArrE);
  evc_writeField(outA, "patch width = ", patchWidthE);
  evc_writeField(outA, "patch height = ", patchHeightE);
  evc_writeField(outA, "scale step = ", scaleStepE);
  evc_writeField(outA, "border width = ", borderWidthE);
  evc_writeField(outA, "border height = ", borderHeightE);
  evc_writeField(outA, "ref graph = ", refGraphE);
  evc_writeField(outA, "use subimage = ", useSubimageE);
  return outA;
}

esm_InStream& vgc_RectGenderFeature::read(esm_InStream& inA) {
  vgc_RectGenderFeature readL;
  const int32 versionL = evc_readHeader(inA, readL, 101);
  evc_readField(inA, "feature arr =", readL.featureArrE);
  evc_readField(inA, "patch width =", readL.patchWidthE);
  evc_readField(inA, "patch height =", readL.patchHeightE);
  evc_readField(inA, "scale step =", readL.scaleStepE);
  evc_readField(inA, "border width =", readL.borderWidthE);
  evc_readField(inA, "border height =", readL.borderHeightE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  if (versionL >= 101) evc_readField(inA, "use subimage =", readL.useSubimageE);
  // The sides and borders are otherwise taken as they come, while they size
  // the section and the scanner's images as multiples of the face's scale:
  // a side below 1 or huge, or a negative or huge border, would size them
  // wrong or convert beyond int32 (undefined). The bounds are the
  // scanner's: a border height below 32, a border width up to its limit.
  if (readL.patchWidthE < 1 || readL.patchWidthE > 1024 || readL.patchHeightE < 1 ||
      readL.patchHeightE > 1024 || readL.borderWidthE < 0 || readL.borderWidthE > vpf_maxBorderWidth ||
      readL.borderHeightE < 0 || readL.borderHeightE > 31) {
    throw ert_Error("%s:\ninvalid patch layout", vgcRectReadSignature);
  }
  operator=(readL);
  return inA;
}

float vgc_RectGenderFeature::score(const eim_ByteImage& imageA,
                                   const egp_SpatialGraph& graphA) const {
  const char* signatureL =
      "float vgc_RectGenderFeature::score( const eim_ByteImage& imageA, const egp_SpatialGraph& "
      "graphA ) const";
  // Without a feature there is nothing to rate (an empty array would be
  // read past its end), and one larger than the patch would read beyond
  // the window.
  const auto* featureL =
      featureArrE.size() > 0 ? dynamic_cast<const vpf_Feature*>(featureArrE[0]) : nullptr;
  if (featureL == nullptr || featureL->patchWidth() > patchWidthE ||
      featureL->patchHeight() > patchHeightE) {
    throw ert_Error("%s:\nfeature missing", signatureL);
  }
  egp_SpatialGraph facePointsL;
  for (int32 i = 0; i < graphA.size(); ++i) {
    const int32 idL = graphA.spatialNode(i).idE;
    if (idL == 0 || idL == 1 || idL == 45) vde_appendNode(facePointsL, idL, graphA.position(i));
  }
  const ets_Float2DAlt altL = egp_float2DAlt(refGraphE, facePointsL, ets_RIGID);
  const ets_Float2DMat& mL = altL.matE;
  const float thetaL = std::atan2(mL.a12E, mL.a11E);
  const float sL = std::sqrt(std::fabs(mL.det()));
  if (!(sL >= 1.0f)) return 0.0f;

  vpf_SatScanner scannerL;
  scannerL.patchWidthE = patchWidthE;
  scannerL.patchHeightE = patchHeightE;
  scannerL.minScaleE = 1.0f;
  scannerL.maxScaleE = -1.0f;
  scannerL.scaleStepE = scaleStepE;
  scannerL.borderWidthE = borderWidthE;
  scannerL.borderHeightE = borderHeightE;
  const ets_Float2DVec cL = altL * ets_Float2DVec(patchWidthE / 2.0f, patchHeightE / 2.0f);
  const ets_Float2DVec dL = altL * ets_Float2DVec(0.0f, 0.0f) - cL;
  const float cosL = std::cos(thetaL);
  const float sinL = std::sin(thetaL);
  ets_Float2DVec qL(cL.xE + cosL * dL.xE - sinL * dL.yE, cL.yE + sinL * dL.xE + cosL * dL.yE);
  eim_ByteImage sectionL;
  const eim_ByteImage* scannedL = &imageA;
  if (useSubimageE) {
    const int32 tL = static_cast<int32>(borderHeightE * sL);
    const int32 uL = static_cast<int32>(patchHeightE * sL) + 2 * tL;
    const int32 bL = static_cast<int32>(borderWidthE * sL);
    const int32 bigBL = static_cast<int32>(patchWidthE * sL) + 2 * bL;
    // The section is otherwise sized from the face as it comes: a face far
    // larger than the image has no section worth copying (and would ask
    // for more memory than there is), and a corner beyond int32 converts
    // undefined.
    if (!(qL.xE > -1e6f && qL.xE < 1e6f && qL.yE > -1e6f && qL.yE < 1e6f) ||
        static_cast<int64>(uL) * bigBL > static_cast<int64>(4) * imageA.size() + 4096) {
      return 0.0f;
    }
    const int32 x0L = static_cast<int32>(qL.xE) - bL;
    const int32 y0L = static_cast<int32>(qL.yE) - tL;
    sectionL.size(bigBL, uL);
    sectionL.copy(imageA, ets_IntRect().set(x0L, y0L, x0L + bigBL, y0L + uL));
    eim_HistEqualization().equalize(sectionL, sectionL);
    scannedL = &sectionL;
    qL = ets_Float2DVec(qL.xE - static_cast<float>(x0L), qL.yE - static_cast<float>(y0L));
  }
  scannerL.assign(*scannedL, ets_IntRect());
  // A scale or window the scanner cannot reach has no window to rate: as a
  // face below the reference size, 0; the window's pixels would otherwise
  // be read off the scaled image.
  if (!scannerL.goToScale(sL)) return 0.0f;
  const float gxL = std::nearbyint(qL.xE / sL) + static_cast<float>(borderWidthE);
  const float gyL = std::nearbyint(qL.yE / sL) + static_cast<float>(borderHeightE);
  if (!(gxL > -1e6f && gxL < 1e6f && gyL > -1e6f && gyL < 1e6f)) return 0.0f;
  if (!scannerL.goTo(static_cast<int32>(gxL), static_cast<int32>(gyL))) return 0.0f;
  const int32 xL = scannerL.x();
  const int32 yL = scannerL.y();
  if (xL < 0 || yL < 0 || xL + patchWidthE > scannerL.scaledWidth() ||
      yL + patchHeightE > scannerL.scaledHeight()) {
    return 0.0f;
  }
  const uint8* patchL = scannerL.scaledImage().data() +
                        static_cast<int64>(yL) * scannerL.scaledWidth() + xL;
  return vgc_bipolarSigmoid(0.01f * featureL->activity(patchL, scannerL.scaledWidth()));
}
