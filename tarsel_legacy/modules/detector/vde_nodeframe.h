// The work frame of the detectors that move landmark nodes inside a small
// search window each: the reference graph placed on the input graph, the
// face region around the predicted nodes warped out of the image, and the
// way back once the nodes are found.
#ifndef TARSEL_DETECTOR_VDE_NODEFRAME_H_
#define TARSEL_DETECTOR_VDE_NODEFRAME_H_

#include "tarsel_legacy/Kernel/common/src/ebs_boolarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

struct vde_NodeFrame {
  // Image to work image.
  ets_Float2DAlt altE;
  // The reference graph in the work image.
  egp_SpatialGraph graphE;
  // The nodes' predicted positions in the work image.
  ege_Cluster2D predictedE;
};

// The rigid (with mirror) fit of |inGraphA| onto |refA| and the linear RBF
// map from |refA| onto the fitted graph carry |nodesA| and |refA| into the
// reference frame; the work image is the box of the predicted nodes
// widened by |marginXA|, |marginYA| on each side, warped out of |imageA|.
// A box of 16384 pixels a side or 2^24 pixels and more is refused ("work
// region of %g x %g pixels out of range", after |signatureA|).
void vde_warpNodeFrame(const eim_ByteImage& imageA, const egp_SpatialGraph& inGraphA,
                       const egp_SpatialGraph& refA, const ege_Cluster2D& nodesA, float marginXA,
                       float marginYA, float warpScaleThresholdA, bool interpolatedA,
                       eim_ByteImage& warpedA, ert_TmplArr<uint8>& bufferA, vde_NodeFrame& frameA,
                       const char* signatureA);

// The frame's graph deformed by the linear RBF map (rigid with mirror) from
// |srcA| onto |dstA| (the identity when they are empty), then carried back
// into the image.
egp_SpatialGraph vde_nodeFrameResult(const vde_NodeFrame& frameA, const ege_Cluster2D& srcA,
                                     const ege_Cluster2D& dstA);

// The nodes that carry the result when undetected nodes are not reset:
// |orderA| the node indices by weight, largest first; the count k of
// leading nodes kept (half of them, then every further node in order while
// it is detected).
int32 vde_keptNodes(const ebs_FloatArr& weightsA, const ebs_BoolArr& detectedA, ebs_IntArr& orderA);

#endif  // TARSEL_DETECTOR_VDE_NODEFRAME_H_
