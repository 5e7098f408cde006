#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"

#include <algorithm>
#include <cmath>

namespace {

// The node indices of the ids both graphs have (ids above -1), in graph
// 1's node order.
void graphAltCommonIndices(const egp_SpatialGraph& graph1A, const egp_SpatialGraph& graph2A,
                           ebs_IntArr& index1A, ebs_IntArr& index2A) {
  const ebs_Flags32 allL(0xffffffffu);
  const ebs_IntArr sharedL = graph1A.idArr(allL).intersect(graph2A.idArr(allL));
  ebs_IntArr commonL;
  commonL.select(sharedL, sharedL.findGreater(-1));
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
  const float radiusL = std::min(c2L.rmsRadius(), c1L.rmsRadius());
  if (radiusL < 1e-10f) return 0;
  float sumL = 0;
  for (int32 k = 0; k < countL; ++k) sumL += (c1L.dataE[k] - c2L.dataE[k]).sqrNorm();
  const float distanceL = std::sqrt(sumL / static_cast<float>(countL));
  return radiusL / (radiusL + distanceL);
}
