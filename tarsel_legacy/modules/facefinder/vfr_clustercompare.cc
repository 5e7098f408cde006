#include "tarsel_legacy/modules/facefinder/vfr_clustercompare.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_random.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// The running max, sum and sum of squares of related pairs.
struct ClusterCompareStats {
  float maxE = 0.0f;
  double sumE = 0.0;
  double sumSqE = 0.0;

  void add(float sA) {
    maxE = std::max(maxE, sA);
    sumE += sA;
    sumSqE += static_cast<double>(sA) * sA;
  }
  float reduce(vfr_SimNorm normA, double divisorA) const {
    switch (normA) {
      case vfr_SIM_NORM_MAX:
        return maxE;
      case vfr_SIM_NORM_AVG:
        return static_cast<float>(sumE / divisorA);
      case vfr_SIM_NORM_RMS:
        return static_cast<float>(std::sqrt(sumSqE / divisorA));
      default:
        return 0.0f;
    }
  }
};

}  // namespace

// The collections' elements are otherwise taken as cues unchecked; one of
// another class (or an empty one) is refused rather than compared.
const evc_Cue& vfr_cueAt(const ebs_ObjectCollection& cuesA, int32 indexA, const char* contextA) {
  const evc_Cue* cueL = dynamic_cast<const evc_Cue*>(cuesA[indexA]);
  if (cueL == nullptr) {
    throw ert_Error("%s: element %i of the cue collection is no cue", contextA, indexA);
  }
  return *cueL;
}

float vfr_compareClusters(const vfr_CueSim& simA, const ebs_ObjectCollection& cluster1A,
                          const ebs_ObjectCollection& cluster2A, int32 capA, vfr_SimNorm normA) {
  constexpr const char* contextL = "vfr_compareClusters";
  const int64 n1L = cluster1A.size();
  const int64 n2L = cluster2A.size();
  const int64 pairsL = n1L * n2L;
  if (pairsL <= 0) return 0.0f;
  ClusterCompareStats statsL;
  if (capA == -1 || pairsL < capA) {
    for (int32 i = 0; i < n1L; ++i) {
      const evc_Cue& aL = vfr_cueAt(cluster1A, i, contextL);
      for (int32 j = 0; j < n2L; ++j) statsL.add(simA(aL, vfr_cueAt(cluster2A, j, contextL)));
    }
    return statsL.reduce(normA, static_cast<double>(pairsL));
  }
  // A cap of 0 (or another negative than -1) samples no pair and would
  // divide the sums by it (a division by zero): the result is 0.
  if (capA <= 0) return 0.0f;
  uint32 rL = 0;
  for (int32 k = 0; k < capA; ++k) {
    rL = ebs_randomNext(rL);
    const int64 iL = n1L * static_cast<int64>(rL) / 2147483647;
    rL = ebs_randomNext(rL);
    const int64 jL = n2L * static_cast<int64>(rL) / 2147483647;
    statsL.add(simA(vfr_cueAt(cluster1A, static_cast<int32>(iL), contextL),
                    vfr_cueAt(cluster2A, static_cast<int32>(jL), contextL)));
  }
  return statsL.reduce(normA, static_cast<double>(capA));
}

float vfr_compareToCluster(const vfr_CueSim& simA, const evc_Cue& cueA,
                           const ebs_ObjectCollection& clusterA, vfr_SimNorm normA) {
  const int32 nL = clusterA.size();
  if (nL == 0) return 0.0f;
  ClusterCompareStats statsL;
  for (int32 k = 0; k < nL; ++k) statsL.add(simA(cueA, vfr_cueAt(clusterA, k, "vfr_compareToCluster")));
  return statsL.reduce(normA, static_cast<double>(nL));
}
