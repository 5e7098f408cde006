// Maps and similarity between two landmark graphs through the nodes they
// have in common: nodes correspond when they carry the same id (ids of -1
// never correspond).
#ifndef TARSEL_GRAPH_EGP_GRAPHALT_H_
#define TARSEL_GRAPH_EGP_GRAPHALT_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_alttype.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dalt.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatvec.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_rbfmap2d.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

// The least-squares map of the type carrying graph 1's common nodes onto
// graph 2's, in (x, y), respectively in space.
ets_Float2DAlt egp_float2DAlt(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                              ets_AltType altTypeA);
ets_Float3DAlt egp_float3DAlt(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                              ets_AltType altTypeA);
// Sets the map's RBF type, alt type and clusters from the common nodes and
// fits it.
void egp_setRBFMap2D(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                     ege_RBFMap2D& mapA, ets_AltType altTypeA, ege_RBFType rbfTypeA);
ege_RBFMap2D egp_rbfMap2D(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                          ets_AltType altTypeA, ege_RBFType rbfTypeA);
// r / (r + d) with r the smaller rms radius of the two common-node
// layouts and d the rms distance of corresponding nodes in (x, y): 1 for
// equal layouts, 0 below two common nodes or for a layout without spread.
float egp_spatialSim(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A);
// The index in |setsA| of the element (an ebs_ObjectSet holding item 2, a
// spatial graph) whose egp_spatialSim with |graphA| is highest and not
// below |minSimA|, the later one on equal similarity; -1 when there is
// none. Elements without such a graph are passed over.
int32 egp_bestSimilarGraph(const egp_SpatialGraph& graphA, const ebs_ObjectList& setsA,
                           float minSimA);
// |inGraphA| pulled onto a linear shape space over the M nodes of
// |shapeA|: the input is aligned (rigid with mirroring) onto the shape's
// common nodes, the shape's node positions are carried along by the
// linear RBF map from the shape to the aligned input, the vector
// (x0, y0, x1, ...) less |meanA| is projected on the first |keptA| rows of
// |matA| (2M columns each) and rebuilt, and the result is mapped back into
// the input's frame. |outGraphA| is a copy of |shapeA| at those
// positions; |keptA| 0 gives the mean shape. The sizes must agree.
void egp_projectShape(const egp_SpatialGraph& inGraphA, const egp_SpatialGraph& shapeA, const ets_FloatVec& meanA,
                      const ets_FloatMat& matA, int32 keptA, egp_SpatialGraph& outGraphA);

#endif  // TARSEL_GRAPH_EGP_GRAPHALT_H_
