/*
 * Relates two spatial graphs through the nodes whose ids they share. A helper turns the graphs
 * into two parallel index lists, and the affine fits, the RBF map and the similarity work on the
 * clusters cut out by those lists. The search ranks stored graphs by that similarity. The shape
 * projection chains an alignment, an RBF map, a projection on matrix rows and the inverse
 * alignment, working on copies of its inputs.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"

namespace {

// The node indices in graph 1 and in graph 2 of the ids (above -1) that
// both graphs' nodes of any group carry, in graph 1's node order; each id
// names the first such node of its graph.
void graphAltCommonIndices(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                           ebs_IntArr& index1A, ebs_IntArr& index2A) {
  const ebs_Flags32 allGroupsL(0xffffffffu);
  ebs_IntArr commonL = graph1A.idArr(allGroupsL).intersect(graph2A.idArr(allGroupsL));
  // Negative ids are dropped before the lookups. Both lookups take this one list, so entry k of
  // each index list means the same id. Ids 5, -1, 7 against 7, -1, 5 leave 5, 7 and give the
  // indices 0, 2 and 2, 0.
  commonL.select(commonL, commonL.findGreater(-1));
  graph1A.indexArrOfIds(commonL, index1A);
  graph2A.indexArrOfIds(commonL, index2A);
}

}  // namespace

ets_Float2DAlt egp_float2DAlt(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                              ets_AltType altTypeA) {
  ebs_IntArr index1L, index2L;
  graphAltCommonIndices(graph1A, graph2A, index1L, index2L);
  return graph1A.cluster2D(index1L).alt(graph2A.cluster2D(index2L), altTypeA);
}

ets_Float3DAlt egp_float3DAlt(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                              ets_AltType altTypeA) {
  ebs_IntArr index1L, index2L;
  graphAltCommonIndices(graph1A, graph2A, index1L, index2L);
  return graph1A.cluster3D(index1L).alt(graph2A.cluster3D(index2L), altTypeA);
}

void egp_setRBFMap2D(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                     ege_RBFMap2D& mapA, ets_AltType altTypeA, ege_RBFType rbfTypeA) {
  ebs_IntArr index1L, index2L;
  graphAltCommonIndices(graph1A, graph2A, index1L, index2L);
  mapA.setType(rbfTypeA);
  mapA.setAltType(altTypeA);
  mapA.setSrcCluster(graph1A.cluster2D(index1L));
  mapA.setDstCluster(graph2A.cluster2D(index2L));
  // Fitting comes last, since it works from the types and clusters set above.
  mapA.init();
}

ege_RBFMap2D egp_rbfMap2D(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                          ets_AltType altTypeA, ege_RBFType rbfTypeA) {
  ege_RBFMap2D mapL;
  egp_setRBFMap2D(graph1A, graph2A, mapL, altTypeA, rbfTypeA);
  return mapL;
}

float egp_spatialSim(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A) {
  ebs_IntArr index1L, index2L;
  graphAltCommonIndices(graph1A, graph2A, index1L, index2L);
  const int32 countL = index1L.sizeE;
  if (countL < 2) return 0;
  const ege_Cluster2D c1L = graph1A.cluster2D(index1L);
  const ege_Cluster2D c2L = graph2A.cluster2D(index2L);
  // Taking the smaller radius treats both graphs alike and lets a nearly collapsed layout score
  // low.
  const float radiusL = std::min(c2L.rmsRadius(), c1L.rmsRadius());
  // Two identical layouts with all nodes on one point would otherwise divide 0 by 0 at the end.
  if (radiusL < 1e-10f) return 0;
  float sumL = 0;
  // Nodes are compared where they lie, with no alignment first, so a mere shift between equal
  // layouts lowers the result.
  for (int32 k = 0; k < countL; ++k) sumL += (c1L.dataE[k] - c2L.dataE[k]).sqrNorm();
  const float distanceL = std::sqrt(sumL / static_cast<float>(countL));
  // A radius of 30 and a distance of 10 give 0.75; a distance equal to the radius gives 0.5.
  return radiusL / (radiusL + distanceL);
}

int32 egp_bestSimilarGraph(const egp_SpatialGraph& graphA, const ebs_ObjectList& setsA,
                           float minSimA) {
  int32 bestL = -1;
  float bestSimL = 0.0f;
  for (int32 i = 0; i < setsA.size(); ++i) {
    // A failed cast gives null, and isId is asked before item 2 is fetched, so unsuitable elements
    // fall through to the continue.
    const auto* objectL = dynamic_cast<const ebs_ObjectSet*>(setsA[i]);
    const auto* graphL = objectL != nullptr && objectL->isId(2)
                             ? dynamic_cast<const egp_SpatialGraph*>((*objectL)[2])
                             : nullptr;
    if (graphL == nullptr) continue;
    const float simL = egp_spatialSim(graphA, *graphL);
    // With a minimum of 0.5, the similarities 0.4, 0.8, 0.6, 0.8 give index 3: the first is too
    // low, and >= lets the last replace its equal.
    if (simL >= minSimA && (bestL < 0 || simL >= bestSimL)) {
      bestL = i;
      bestSimL = simL;
    }
  }
  return bestL;
}

void egp_projectShape(const egp_SpatialGraph& inGraphA, const egp_SpatialGraph& shapeA, const ets_FloatVec& meanA,
                      const ets_FloatMat& matA, int32 keptA, egp_SpatialGraph& outGraphA) {
  // Into the shape's frame.
  egp_SpatialGraph alignedL(inGraphA);
  // Kept beyond this step, because its inverse carries the result back at the end.
  const ets_Float2DAlt altL = egp_float2DAlt(alignedL, shapeA, ets_RIGID_MIRROR);
  alignedL.map(altL);

  // Every shape node's position, also for nodes the input lacks.
  ege_RBFMap2D workMapL;
  // The map is fitted on the common nodes but then applied to all of the shape's nodes. A shape of
  // 5 nodes of which the input has 3 still gets 5 positions.
  egp_setRBFMap2D(shapeA, alignedL, workMapL, ets_RIGID_MIRROR, ege_RBF_LINEAR);
  ege_Cluster2D clusterL = shapeA.cluster2D();
  clusterL.map(workMapL);

  const int32 nodesL = clusterL.size();
  ets_FloatVec diffL;
  // Node i fills entries 2i and 2i + 1, so node 3 sits at 6 and 7. The mean and the matrix rows
  // must use the same layout.
  diffL.size(2 * nodesL);
  for (int32 i = 0; i < nodesL; ++i) {
    diffL.dataE[2 * i] = clusterL.dataE[i].xE - meanA.dataE[2 * i];
    diffL.dataE[2 * i + 1] = clusterL.dataE[i].yE - meanA.dataE[2 * i + 1];
  }

  // Projection, truncation and reconstruction.
  const int32 keptL = std::clamp(keptA, 0, matA.height());
  // The sum starts at the mean, so with no rows kept the mean is the result. The clamp turns a
  // count of -1 into 0, and 10 into 6 for a matrix of 6 rows.
  ets_FloatVec vecL(meanA);
  for (int32 r = 0; r < keptL; ++r) {
    const ebs_FloatArr& rowL = matA.arrE.dataE[r];
    double coefL = 0;
    // The coefficient is the dot product of the row and the deviation, and the next line adds the
    // row scaled by it. For one node, row (0.6, 0.8) and deviation (5, 0) give 3 and add (1.8,
    // 2.4). This is an orthogonal projection only if the rows are orthonormal.
    for (int32 k = 0; k < 2 * nodesL; ++k) coefL += static_cast<double>(rowL.dataE[k]) * diffL.dataE[k];
    for (int32 k = 0; k < 2 * nodesL; ++k) vecL.dataE[k] += static_cast<float>(coefL * rowL.dataE[k]);
  }

  // Back into the input's frame.
  const ets_Float2DAlt backL = altL.inverted();
  // Starting from the shape keeps its nodes and their z values; the loop replaces x and y alone.
  egp_SpatialGraph outL(shapeA);
  for (int32 i = 0; i < nodesL; ++i) {
    ets_Float2DVec backPosL;
    backL.map(ets_Float2DVec(vecL.dataE[2 * i], vecL.dataE[2 * i + 1]), backPosL);
    ets_Float3DVec& outPosL = outL.position(i);
    outPosL.xE = backPosL.xE;
    outPosL.yE = backPosL.yE;
  }
  // The output is assigned only after the last use of the inputs, so it may be the same object as
  // one of them.
  outGraphA = outL;
}
