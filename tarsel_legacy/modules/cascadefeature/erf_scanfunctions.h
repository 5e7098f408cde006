// The searches of a scan feature over the summed-area table of an image:
// the table of an image with a replicated border, the multi-scale grid
// scan (also over mirror modes) with suppression of overlapping windows,
// and the best window near a given position. A window is its upper-left
// corner and scale (x, y, s) in table pixels; its size is the feature's
// patch size times s.
#ifndef TARSEL_CASCADEFEATURE_ERF_SCANFUNCTIONS_H_
#define TARSEL_CASCADEFEATURE_ERF_SCANFUNCTIONS_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/modules/cascadefeature/erf_feature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_scanparam.h"

// The inclusive summed-area table of |imageA| enlarged by |borderXA|
// columns left and right and |borderYA| rows above and below, the border
// repeating the nearest edge pixel; sums wrap at 32 bits. An empty image
// gives a table of zeros; negative borders or a table beyond 2^28 entries
// are refused.
void erf_borderIntegralImage(const eim_ByteImage& imageA, eim_IntImage& satA, int32 borderXA,
                             int32 borderYA);

// Scans the scales of |paramA| (in the feature's preferred steps) on a grid
// of ref grid base × s × ref distance pixels. The windows of positive
// activity, with overlaps below |overlapA| suppressed (none when it is 1 or
// more), or else the single best window (searched at step 1 around it when
// |denseA|); (0, 0, 1) with the lowest float when no window fitted. 0 for
// a feature with fewer than two reference points. The feature's scale step
// factor must exceed 1.
int32 erf_scan(const eim_IntImage& satA, const erf_ScanFeature& featureA,
               const erf_ScanParam& paramA, ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA,
               float overlapA, bool denseA);
// The same for each mirror mode of |mirrorArrA| in turn; |modeArrA| gets
// every window's mode.
int32 erf_scanMirrored(const eim_IntImage& satA, const erf_ScanFeature& featureA,
                       const erf_ScanParam& paramA, const ebs_IntArr& mirrorArrA,
                       ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA, ebs_IntArr& modeArrA,
                       float overlapA, bool denseA);

// Of two windows (w·s × h·s) whose intersection exceeds |overlapA| times
// the smaller area, the one of lower activity goes (on a tie the one at the
// lower index); a removed entry is replaced by the last one. The arrays
// shrink to the count returned; ids or angles move with their windows.
int32 erf_suppressOverlaps(float overlapA, int32 widthA, int32 heightA, ets_Float3DVecArr& posArrA,
                           ebs_FloatArr& actArrA);
int32 erf_suppressOverlapsWithIds(float overlapA, int32 widthA, int32 heightA,
                                  ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA,
                                  ebs_IntArr& idArrA);
int32 erf_suppressOverlapsWithAngles(float overlapA, int32 widthA, int32 heightA,
                                     ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA,
                                     ebs_FloatArr& angleArrA);

// The best window at scale centerA.z whose corner lies within rangeA
// (times the scale) of the window centred at centerA, on a grid of stepA
// (times the scale), refined by at most 25 rounds of 3 × 3 hill climbing
// when a step exceeds 1 pixel. Its centre and scale; its activity
// (−1 when no window fits) in *actPtrA when given.
ets_Float3DVec erf_searchMaximum(const eim_IntImage& satA, const erf_Feature& featureA,
                                 const ets_Float3DVec& centerA, const ets_Float3DVec& rangeA,
                                 const ets_Float3DVec& stepA, float* actPtrA);

// The upper-left corner (x − s·⌊w/2⌋, y − s·⌊h/2⌋, s) of the window centred
// at (x, y).
ets_Float3DVec erf_windowCorner(const ets_Float3DVec& centerA, int32 widthA, int32 heightA);

#endif  // TARSEL_CASCADEFEATURE_ERF_SCANFUNCTIONS_H_
