// The sow-grow clusterer: seeds are sown where many strong similarities
// meet, clusters grow greedily along the strongest remaining similarities,
// strongly linked clusters may be fused, singletons are dissolved into
// their best neighbour's cluster and clusters above a size limit are
// split. Cluster ids live in an array parallel to the cues (-1: none), so
// that a caller can cluster incrementally; both operations work in chunks
// whose pair count stays under a cap.
#ifndef TARSEL_FACEFINDER_VFR_SOWGROWCLUSTERER_H_
#define TARSEL_FACEFINDER_VFR_SOWGROWCLUSTERER_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_clusterer.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"

class vfr_SowGrowClusterer : public evc_Clusterer {
 public:
  vfr_SowGrowClusterer() = default;
  vfr_SowGrowClusterer(const vfr_SowGrowClusterer& objectA) : ert_RefCounted(), evc_Clusterer() {
    operator=(objectA);
  }
  ~vfr_SowGrowClusterer() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 and the five thresholds and caps.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_Clusterer& operator=(const evc_Clusterer& objectA) override;
  int32 createClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                       ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA) const override;
  int32 assignClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                       ebs_IntArr& idArrA, float thrA) const override;
  int32 selectRepresentatives(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                              int32 countA, ebs_IntArr& indexArrA) const override;
  using evc_Clusterer::operator=;

  // Copies the five stored fields.
  virtual vfr_SowGrowClusterer& operator=(const vfr_SowGrowClusterer& objectA);

  // The record "vfr_SowGrowClusterer" (0x401034).
  static const ebs_ClassId& staticClassId();

  float simThrE = 0.7f;
  float maxSimThrE = 0.98f;
  float fuseThrE = 1.0f;
  int32 createClustersPairsCapE = 25000000;
  int32 assignClustersPairsCapE = 25000000;

 protected:
  // Whether cues of one image stamp are kept apart.
  virtual bool usesStamps() const { return false; }

 private:
  struct Pass;
  // Clusters, or (|createA| false) assigns, the cues |posA| of the
  // collection with |idsA| their ids on entry and on return.
  void runPass(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
               const std::vector<int32>& posA, std::vector<int32>& idsA, float thrA,
               int32 maxClusterSizeA, bool createA) const;

  mutable ebs_FloatArr workSimArrE;
  mutable ebs_IntArr workIndexArrE;
};

#endif  // TARSEL_FACEFINDER_VFR_SOWGROWCLUSTERER_H_
