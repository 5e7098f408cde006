// What the face-finder modules share: the roll commands that turn a largest
// roll into symmetric slant steps, the scan-region check, the rotation of
// the grey image for one slant step and the mapping of a window found on
// the rotated image back into the source image, and the placing of a
// template graph on a window.
#ifndef TARSEL_FACEFINDER_VFR_SLANTSTEPS_H_
#define TARSEL_FACEFINDER_VFR_SLANTSTEPS_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"

inline constexpr double vfr_degToRad = 0.017453292519943295;
inline constexpr double vfr_radToDegNeg = -180.0 * 0.3183098861837907;

// The slant fields of a module, changed together by the roll commands.
struct vfr_SlantFields {
  float& startDegE;
  float& stepDegE;
  int32& stepsE;
};

// "set roll" with the largest roll |angleA| in degrees. |clearOnZeroA|: 0
// clears the steps without looking at the step. Throws "roll angle must be
// positive or zero", "module is not configured for roll adjustment
// (slantStepAngleDegE == 0)" and, when the step count leaves int16, "roll
// step too small"; nothing changes on an error.
void vfr_setRoll(const char* signatureA, float angleA, bool clearOnZeroA, vfr_SlantFields fieldsA);
// "set roll step range" with a step and a largest roll: "roll step must be
// positive", "roll angle must be positive or zero".
void vfr_setRollStepRange(const char* signatureA, float stepA, float angleA,
                          vfr_SlantFields fieldsA);
// "Invalid scan region: ..." unless xMax ≥ xMin and yMax ≥ yMin.
ets_IntRect vfr_checkedRegion(const char* signatureA, const int32* valuesA);
// The argument of a command; "argument missing" for a null pointer.
const void* vfr_commandArgument(const char* signatureA, const void* argPtrA);

// The angle of slant step |indexA| in radians.
double vfr_slantAngle(float startDegA, float stepDegA, int32 indexA);
// The grey image for a slant step: a copy for |angleA| below 0.0001 in
// magnitude (|mapA| the identity), else the image turned by |angleA| into a
// canvas that holds it whole, |mapA| the source-to-canvas map.
void vfr_slantImage(const eim_ByteImage& imageA, double angleA, eim_ByteImage& workA,
                    ets_Float2DAlt& mapA);
// The window (x, y, s) of a w × h patch found on the canvas, moved so that
// its centre goes through |backA| (canvas to source) at the same scale.
ets_Float3DVec vfr_mapWindowBack(const ets_Float2DAlt& backA, const ets_Float3DVec& ulsA,
                                 int32 widthA, int32 heightA);
// The window centre (x + s·⌊w/2⌋, y + s·⌊h/2⌋, 0).
ets_Float3DVec vfr_windowCenter(const ets_Float3DVec& ulsA, int32 widthA, int32 heightA);
// |graphA| scaled by s about the origin, moved by (x, y, 0) and, when
// |rollRadA| is not 0, turned by it about the window centre.
void vfr_placeGraph(egp_SpatialGraph& graphA, const ets_Float3DVec& ulsA, double rollRadA,
                    int32 widthA, int32 heightA);
// The first entry only when the best activity is negative.
void vfr_cutNegativeRanking(ebs_IntArr& rankA, float bestActA);

// The windows of one slant step, found on the canvas, appended to the
// module's arrays: each mapped back through |backA| (w × h patch), its
// activity and the step's angle |angleA| (radians) beside it.
void vfr_appendStepWindows(const ets_Float2DAlt& backA, int32 widthA, int32 heightA, double angleA,
                           const ets_Float3DVecArr& stepUlsA, const ebs_FloatArr& stepActA,
                           ets_Float3DVecArr& ulsArrA, ebs_FloatArr& actArrA,
                           ebs_FloatArr& angleArrA);
// The carrier after an out of the window finders: the items as inProcess
// found them, confidence (a + 1) / 2, main and toolkit graph, the box of a
// w × h patch and the approval (a > 0).
void vfr_writeFace(epi_CommonDCR& dcrA, const ebs_ObjectSet& inputA, const egp_SpatialGraph& graphA,
                   const ets_Float3DVec& ulsA, float actA, int32 widthA, int32 heightA);

#endif  // TARSEL_FACEFINDER_VFR_SLANTSTEPS_H_
