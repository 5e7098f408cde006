// Free functions of the scan detectors: the separable (−1, 2, 6, 2, −1) / 8
// smoothing of byte lines and images, appends with capacity doubling, and
// the distance of two reference nodes of a graph.
#ifndef TARSEL_SCANFEATURE_VPF_SCANHELPERS_H_
#define TARSEL_SCANFEATURE_VPF_SCANHELPERS_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

// Filters |linesA| lines of |samplesA| samples each (samples |sampleStrideA|
// apart, lines |lineStrideA| apart) from |srcA| into |dstA| with the same
// layout; outputs 0, 1 copy output 2 and the last two copy output n − 3,
// results clamped to 0 … 255. Lines of fewer than 5 samples are copied.
void smoothLines(const uint8* srcA, int32 samplesA, int32 linesA, int32 lineStrideA,
                 int32 sampleStrideA, uint8* dstA);
// Rows, then columns, through a temporary array of |heightA| × |strideA|.
void smoothImage(const uint8* srcA, int32 widthA, int32 heightA, int32 strideA, uint8* dstA);

void appendFloat3DVec(ets_Float3DVecArr& arrA, const ets_Float3DVec& vecA);
void appendFloat(ebs_FloatArr& arrA, float valueA);
void appendInt(ebs_IntArr& arrA, int32 valueA);

// The distance of the nodes with ids id1A and id2A; negative when either
// is missing.
float nodeDistance(const egp_SpatialGraph& graphA, int32 id1A, int32 id2A);

#endif  // TARSEL_SCANFEATURE_VPF_SCANHELPERS_H_
