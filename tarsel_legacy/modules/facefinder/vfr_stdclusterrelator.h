// The cluster relator of the recognition library: two clusters, or a cue
// and a cluster, are compared by relating cue pairs with a given relator
// and reducing the pair similarities by a norm; between clusters at most a
// cap of pairs is related, by a fixed sample.
#ifndef TARSEL_FACEFINDER_VFR_STDCLUSTERRELATOR_H_
#define TARSEL_FACEFINDER_VFR_STDCLUSTERRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/vfr_simnorm.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_clusterrelator.h"

class vfr_StdClusterRelator : public evc_ClusterRelator {
 public:
  vfr_StdClusterRelator() = default;
  vfr_StdClusterRelator(const vfr_StdClusterRelator& objectA)
      : ert_RefCounted(), evc_ClusterRelator() {
    operator=(objectA);
  }
  ~vfr_StdClusterRelator() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00: the cap and the two norms (text: their names).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  evc_ClusterRelator& operator=(const evc_ClusterRelator& objectA) override;
  float compareClusters(const evc_Relator& relatorA, const ebs_ObjectCollection& cluster1A,
                        const ebs_ObjectCollection& cluster2A) const override;
  float compareToCluster(const evc_Relator& relatorA, const evc_Cue& cueA,
                         const ebs_ObjectCollection& clusterA) const override;
  using evc_ClusterRelator::operator=;

  virtual vfr_StdClusterRelator& operator=(const vfr_StdClusterRelator& objectA);

  // The record "vfr_StdClusterRelator" (0x401035).
  static const ebs_ClassId& staticClassId();

  int32 compareClustersPairsCapE = 10000;
  vfr_SimNorm compareClustersNormE = vfr_SIM_NORM_RMS;
  vfr_SimNorm compareToClusterNormE = vfr_SIM_NORM_MAX;
};

// Reads a labelled similarity norm (text: its name; binary: a checked
// uint32).
void vfr_readNormField(esm_InStream& inA, const char* labelA, vfr_SimNorm& valueA);
void vfr_writeNormField(esm_OutStream& outA, const char* labelA, vfr_SimNorm valueA);

#endif  // TARSEL_FACEFINDER_VFR_STDCLUSTERRELATOR_H_
