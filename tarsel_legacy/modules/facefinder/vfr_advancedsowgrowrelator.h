// A retired clustering relator: it still creates clusters (in chunks, by
// the sow-grow clusterer with its own thresholds and caps) and assigns
// further cues when a program creates one, and compares clusters by the
// cues' own similarities; its stream reader always fails with a message
// that names the relator module to use instead.
#ifndef TARSEL_FACEFINDER_VFR_ADVANCEDSOWGROWRELATOR_H_
#define TARSEL_FACEFINDER_VFR_ADVANCEDSOWGROWRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/vfr_simnorm.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"

class vfr_AdvancedSowGrowRelator : public evc_Relator {
 public:
  vfr_AdvancedSowGrowRelator() = default;
  vfr_AdvancedSowGrowRelator(const vfr_AdvancedSowGrowRelator& objectA)
      : ert_RefCounted(), evc_Relator() {
    operator=(objectA);
  }
  ~vfr_AdvancedSowGrowRelator() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 and the eight fields; reading always throws the
  // retirement message.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  using evc_Relator::operator=;

  // The relator's own operations, in slot order.
  virtual int32 assignClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                               ebs_IntArr& idArrA, float thrA) const;
  virtual vfr_AdvancedSowGrowRelator& operator=(const vfr_AdvancedSowGrowRelator& objectA);
  virtual bool assignsClusters() const { return true; }
  virtual int32 createClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                               ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA) const;
  virtual bool createsClusters() const { return true; }
  virtual bool keepsStampsApart() const { return false; }
  virtual bool splitsClusters() const { return true; }
  virtual float compareClusters(const ebs_ObjectCollection& cluster1A,
                                const ebs_ObjectCollection& cluster2A) const;
  virtual bool comparesToCluster() const { return true; }
  virtual float compareToCluster(const evc_Cue& cueA, const ebs_ObjectCollection& clusterA) const;

  // The record "vfr_AdvancedSowGrowRelator" (0x401032).
  static const ebs_ClassId& staticClassId();

  float simThrE = 0.7f;
  float maxSimThrE = 0.98f;
  float fuseThrE = 1.0f;
  int32 createClustersPairsCapE = 25000000;
  int32 assignClustersPairsCapE = 25000000;
  int32 compareClustersPairsCapE = 10000;
  vfr_SimNorm compareClustersNormE = vfr_SIM_NORM_RMS;
  vfr_SimNorm compareToClusterNormE = vfr_SIM_NORM_MAX;
};

#endif  // TARSEL_FACEFINDER_VFR_ADVANCEDSOWGROWRELATOR_H_
