/*
 * Turns a largest roll into a symmetric series of angles and carries windows between the image
 * turned for one of them and the source image. The command helpers write a start angle, a step and
 * a count through references into the calling module. vfr_slantAngle reads such values back per
 * index, vfr_slantImage yields the turned image with its map, and vfr_appendStepWindows takes the
 * inverse of that map to bring the windows home. Window centres come from vfr_windowCenter
 * throughout, so that mapping and graph placement turn about the same point.
 */
#include "tarsel_legacy/modules/facefinder/vfr_slantsteps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/modules/facefinder/vfr_imagehelpers.h"
#include "tarsel_legacy/modules/processing/epi_types.h"

namespace {

// Both roll commands end here, after they have ruled out a step of zero. The angle is held to 180
// and divided by the step: 200 degrees at step 22.5 gives n = 8, hence 17 steps starting at -180.
void vfrApplySteps(const char* signatureA, float angleA, float stepA, vfr_SlantFields fieldsA) {
  // Rounded half to even (the default rounding mode).
  const double nL = std::nearbyint(static_cast<double>(std::min(angleA, 180.0f)) / stepA);
  // A count outside int16 (a tiny step, or a NaN argument) would make the
  // conversion undefined; it is refused, the fields stay as they are.
  if (!(nL >= INT16_MIN && nL <= INT16_MAX)) throw ert_Error("%s:\nroll step too small", signatureA);
  const auto stepsL = static_cast<int16_t>(nL);
  // Stored ahead of the zero case, so a roll that rounds to no steps still records its step. The
  // throw above precedes this first write.
  fieldsA.stepDegE = stepA;
  if (stepsL == 0) {
    fieldsA.stepsE = 0;
    fieldsA.startDegE = 0.0f;
    return;
  }
  // n steps to either side plus the upright one; with n = 2 and step 22.5 the five angles run from
  // -45 to 45, and index n lands on 0.
  fieldsA.stepsE = 2 * static_cast<int32>(stepsL) + 1;
  fieldsA.startDegE = -static_cast<float>(stepsL) * stepA;
}

}  // namespace

void vfr_setRoll(const char* signatureA, float angleA, bool clearOnZeroA, vfr_SlantFields fieldsA) {
  if (angleA < 0.0f) throw ert_Error("%s:\nroll angle must be positive or zero", signatureA);
  // Tested before the step, so a module whose step is 0 can still be cleared. Without the flag a
  // zero angle needs a nonzero step and reaches the same result through rounding.
  if (clearOnZeroA && angleA == 0.0f) {
    fieldsA.stepsE = 0;
    fieldsA.startDegE = 0.0f;
    return;
  }
  if (fieldsA.stepDegE == 0.0f) {
    throw ert_Error(
        "%s:\nmodule is not configured for roll adjustment (slantStepAngleDegE == 0)", signatureA);
  }
  vfrApplySteps(signatureA, angleA, fieldsA.stepDegE, fieldsA);
}

void vfr_setRollStepRange(const char* signatureA, float stepA, float angleA,
                          vfr_SlantFields fieldsA) {
  if (stepA <= 0.0f) throw ert_Error("%s:\nroll step must be positive", signatureA);
  if (angleA < 0.0f) throw ert_Error("%s:\nroll angle must be positive or zero", signatureA);
  // No roll keeps the new step for a later "set roll", which takes its step from this field.
  if (angleA == 0.0f) {
    fieldsA.stepDegE = stepA;
    fieldsA.stepsE = 0;
    fieldsA.startDegE = 0.0f;
    return;
  }
  vfrApplySteps(signatureA, angleA, stepA, fieldsA);
}

ets_IntRect vfr_checkedRegion(const char* signatureA, const int32* valuesA) {
  // Equal limits pass; only a maximum below its minimum is refused.
  if (valuesA[2] < valuesA[0] || valuesA[3] < valuesA[1]) {
    throw ert_Error("%s:\nInvalid scan region: xMin = %i, yMin = %i, xMax = %i, yMax = %i",
                    signatureA, valuesA[0], valuesA[1], valuesA[2], valuesA[3]);
  }
  return ets_IntRect(valuesA[0], valuesA[1], valuesA[2], valuesA[3]);
}

const void* vfr_commandArgument(const char* signatureA, const void* argPtrA) {
  // The argument is otherwise read unchecked: a command without one would
  // read through a null pointer.
  if (argPtrA == nullptr) throw ert_Error("%s:\nargument missing", signatureA);
  return argPtrA;
}

// Start and step are converted separately, so the middle index may give a tiny value instead of
// exactly 0; the threshold in vfr_slantImage absorbs it.
double vfr_slantAngle(float startDegA, float stepDegA, int32 indexA) {
  return static_cast<double>(startDegA) * vfr_degToRad +
         static_cast<double>(indexA) * (static_cast<double>(stepDegA) * vfr_degToRad);
}

void vfr_slantImage(const eim_ByteImage& imageA, double angleA, eim_ByteImage& workA,
                    ets_Float2DAlt& mapA) {
  // 0.0001 rad shifts a point 1000 pixels from the centre by 0.1 pixel, so turning the image would
  // gain nothing.
  if (std::fabs(angleA) < 0.0001) {
    workA = imageA;
    mapA.setIdentity();
    return;
  }
  rotateWithExtent(workA, imageA, mapA, static_cast<float>(angleA));
}

ets_Float3DVec vfr_windowCenter(const ets_Float3DVec& ulsA, int32 widthA, int32 heightA) {
  // The integer division comes before the scaling: a width of 21 counts as 10, times the scale.
  return ets_Float3DVec(ulsA.xE + ulsA.zE * static_cast<float>(widthA / 2),
                        ulsA.yE + ulsA.zE * static_cast<float>(heightA / 2), 0.0f);
}

ets_Float3DVec vfr_mapWindowBack(const ets_Float2DAlt& backA, const ets_Float3DVec& ulsA,
                                 int32 widthA, int32 heightA) {
  const ets_Float3DVec centerL = vfr_windowCenter(ulsA, widthA, heightA);
  const ets_Float2DVec mappedL = backA * ets_Float2DVec(centerL.xE, centerL.yE);
  // Takes off the same halved extent that vfr_windowCenter added, so an identity map returns the
  // window unchanged. The window itself stays upright; its angle is kept separately.
  return ets_Float3DVec(mappedL.xE - ulsA.zE * static_cast<float>(widthA / 2),
                        mappedL.yE - ulsA.zE * static_cast<float>(heightA / 2), ulsA.zE);
}

void vfr_placeGraph(egp_SpatialGraph& graphA, const ets_Float3DVec& ulsA, double rollRadA,
                    int32 widthA, int32 heightA) {
  // Scaling and moving must come first, because the centre used for the turn lies in image
  // coordinates.
  for (int32 i = 0; i < graphA.size(); ++i) {
    ets_Float3DVec& pL = graphA.position(i);
    pL = ets_Float3DVec(pL.xE * ulsA.zE + ulsA.xE, pL.yE * ulsA.zE + ulsA.yE, pL.zE * ulsA.zE);
  }
  if (rollRadA == 0.0) return;
  const ets_Float3DVec centerL = vfr_windowCenter(ulsA, widthA, heightA);
  const float cL = static_cast<float>(std::cos(rollRadA));
  const float sL = static_cast<float>(std::sin(rollRadA));
  for (int32 i = 0; i < graphA.size(); ++i) {
    ets_Float3DVec& pL = graphA.position(i);
    // Both offsets are taken before either coordinate is overwritten, since each result needs
    // both.
    const float dxL = pL.xE - centerL.xE;
    const float dyL = pL.yE - centerL.yE;
    pL.xE = centerL.xE + cL * dxL - sL * dyL;
    pL.yE = centerL.yE + sL * dxL + cL * dyL;
  }
}

void vfr_cutNegativeRanking(ebs_IntArr& rankA, float bestActA) {
  // The size test keeps an empty ranking from being grown to one entry.
  if (rankA.size() > 0 && bestActA < 0.0f) rankA.size(1);
}

void vfr_appendStepWindows(const ets_Float2DAlt& backA, int32 widthA, int32 heightA, double angleA,
                           const ets_Float3DVecArr& stepUlsA, const ebs_FloatArr& stepActA,
                           ets_Float3DVecArr& ulsArrA, ebs_FloatArr& actArrA,
                           ebs_FloatArr& angleArrA) {
  // The windows and the activities are otherwise concatenated each on its
  // own; taking the shorter count keeps every window beside its activity,
  // so that the ranking by activity never indexes past the windows.
  const int32 countL = std::min(stepUlsA.sizeE, stepActA.size());
  const int32 oldL = ulsArrA.sizeE;
  // Only entries from oldL on are filled below, so the earlier windows have to survive this
  // resize. The three output arrays must enter equally long for their indices to match.
  ulsArrA.size(oldL + countL, true);
  for (int32 k = 0; k < countL; ++k) {
    ulsArrA.dataE[oldL + k] = vfr_mapWindowBack(backA, stepUlsA.dataE[k], widthA, heightA);
    actArrA.append(stepActA[k]);
    angleArrA.append(static_cast<float>(angleA));
  }
}

void vfr_writeFace(epi_CommonDCR& dcrA, const ebs_ObjectSet& inputA, const egp_SpatialGraph& graphA,
                   const ets_Float3DVec& ulsA, float actA, int32 widthA, int32 heightA) {
  const ets_FloatRect boxL(ulsA.xE, ulsA.yE, ulsA.xE + static_cast<float>(widthA) * ulsA.zE,
                           ulsA.yE + static_cast<float>(heightA) * ulsA.zE);
  // Replacing the items comes first, so it cannot undo the values set below.
  dcrA.items() = inputA;
  // Maps activity -1 to 0, 0 to 0.5 and 1 to 1 without clamping; approval therefore means a
  // confidence above one half.
  dcrA.confidence((actA + 1.0f) * 0.5f);
  dcrA.set(epi_MAIN_SPATIAL_GRAPH, graphA);
  dcrA.set(epi_TOOLKIT_GRAPH, graphA);
  dcrA.set(epi_TOOLKIT_BOUNDING_BOX, boxL);
  dcrA.approved(actA > 0.0f);
}
