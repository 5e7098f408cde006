// What the rigid graph filters share: the centred reference graph, and
// the run of a set of pose parameters through their scalar filters.
#ifndef TARSEL_TRACKER_VTR_POSEPARAMS_H_
#define TARSEL_TRACKER_VTR_POSEPARAMS_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

// |outA| = the referenced graph moved so that the mean of all its nodes is
// at the origin; without one "%s:\nreference graph missing".
void vtr_centredRef(const ebs_ObjectRef& refA, egp_SpatialGraph& outA, const char* signatureA);

// Resets every set filter when |resetPendingA| (and clears it), then
// replaces each parameter that has a filter by the filter's weighted
// process; null or non-scalar references are skipped.
void vtr_filterParams(const ebs_ObjectRef* filtersA, float* paramsA, int32 countA,
                      bool& resetPendingA, float weightA, double timeA);
// Each parameter with a filter becomes the filter's prediction.
void vtr_predictParams(const ebs_ObjectRef* filtersA, float* paramsA, int32 countA, double timeA);

#endif  // TARSEL_TRACKER_VTR_POSEPARAMS_H_
