// The cluster comparisons that the standard cluster relator and the
// sow-grow relator share: pair similarities of two clusters (all pairs, or
// a fixed sample of at most a cap of them) and of a cue with a cluster's
// members, reduced by a norm.
#ifndef TARSEL_FACEFINDER_VFR_CLUSTERCOMPARE_H_
#define TARSEL_FACEFINDER_VFR_CLUSTERCOMPARE_H_

#include <functional>

#include "tarsel_legacy/Kernel/common/src/GaborCue/vfr_simnorm.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"

// The similarity of two cues.
using vfr_CueSim = std::function<float(const evc_Cue&, const evc_Cue&)>;

// Every pair when |capA| is -1 or the pair count is below it, else |capA|
// pairs drawn by minimal-standard steps from 0 (the same on every call);
// max (from 0), mean or root mean square by |normA|, 0 for another norm
// and for an empty cluster.
float vfr_compareClusters(const vfr_CueSim& simA, const ebs_ObjectCollection& cluster1A,
                          const ebs_ObjectCollection& cluster2A, int32 capA, vfr_SimNorm normA);
// The similarities of |cueA| with every member, reduced the same way; 0
// for an empty cluster.
float vfr_compareToCluster(const vfr_CueSim& simA, const evc_Cue& cueA,
                           const ebs_ObjectCollection& clusterA, vfr_SimNorm normA);

// Element |indexA| of a collection as a cue; "<contextA>: element %i of
// the cue collection is no cue" otherwise.
const evc_Cue& vfr_cueAt(const ebs_ObjectCollection& cuesA, int32 indexA, const char* contextA);

#endif  // TARSEL_FACEFINDER_VFR_CLUSTERCOMPARE_H_
