// The clustered searcher's parameters (seed, cluster count, share of the
// clusters searched). Building and searching clusters needs the library's
// threads support, which this build does not have: every operation beyond
// storing and copying the parameters fails with a fixed message.
#ifndef TARSEL_SEARCH_VCS_RANDOMFLATCLUSTER_H_
#define TARSEL_SEARCH_VCS_RANDOMFLATCLUSTER_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_searcher.h"

class vcs_RandomFlatCluster : public evc_Searcher {
 public:
  vcs_RandomFlatCluster() = default;
  vcs_RandomFlatCluster(const vcs_RandomFlatCluster& searcherA)
      : ert_RefCounted(), evc_Searcher() {
    operator=(searcherA);
  }
  ~vcs_RandomFlatCluster() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  evc_Searcher& operator=(const evc_Searcher& searcherA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, the three labelled values (padded to 17).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  void assign(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA) override;
  int32 clusterStep(float* progressA) override;
  void saveClusterData(esm_OutStream& outA) const override;
  void loadClusterData(esm_InStream& inA) override;
  int32 search(const evc_Cue& probeA, int32 sizeA, ebs_IntArr& idxArrA,
               ebs_FloatArr& simArrA) const override;
  // The three parameters.
  virtual vcs_RandomFlatCluster& operator=(const vcs_RandomFlatCluster& searcherA);

  // The record "vcs_RandomFlatCluster" (0x426002).
  static const ebs_ClassId& staticClassId();

  uint32 randomSeedE = 0;
  int32 clustersE = 0;
  float searchDensityE = 0.0f;
};

#endif  // TARSEL_SEARCH_VCS_RANDOMFLATCLUSTER_H_
