// A retired clustering relator: it still creates clusters from
// unclustered cues and assigns further cues to existing clusters when a
// program creates one, but its stream reader always fails with a message
// that names the relator module to use instead. It sows on the full
// similarity matrix of the unclustered cues and grows along its strongest
// entries.
#ifndef TARSEL_FACEFINDER_VFR_SOWGROWCLUSTERRELATOR_H_
#define TARSEL_FACEFINDER_VFR_SOWGROWCLUSTERRELATOR_H_

#include "tarsel_legacy/Kernel/common/src/GaborCue/vfr_simnorm.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"

class vfr_SowGrowClusterRelator : public evc_Relator {
 public:
  vfr_SowGrowClusterRelator() = default;
  vfr_SowGrowClusterRelator(const vfr_SowGrowClusterRelator& objectA)
      : ert_RefCounted(), evc_Relator() {
    operator=(objectA);
  }
  ~vfr_SowGrowClusterRelator() override = default;

  // This class and derived ones only.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00 and the three thresholds; reading always throws the
  // retirement message.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  evc_Relator& operator=(const evc_Relator& relatorA) override;
  using evc_Relator::operator=;

  virtual vfr_SowGrowClusterRelator& operator=(const vfr_SowGrowClusterRelator& objectA);
  // New ids, after the largest present, for the unclustered cues (id < 0);
  // the number of clusters made. A negative |thrA| selects the relator's
  // own thresholds; |maxClusterSizeA| >= 1 splits larger clusters.
  virtual int32 createClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                               ebs_IntArr& idArrA, float thrA, int32 maxClusterSizeA) const;
  // Existing ids for unclustered cues; the number assigned.
  virtual int32 assignClusters(const ebs_ObjectCollection& cueArrA, const evc_Relator& relatorA,
                               ebs_IntArr& idArrA, float thrA) const;

  // The record "vfr_SowGrowClusterRelator" (0x401031).
  static const ebs_ClassId& staticClassId();

  float minSowSimThrE = 0.7f;
  float maxSowSimThrE = 0.98f;
  float growSimThrE = 0.7f;
};

#endif  // TARSEL_FACEFINDER_VFR_SOWGROWCLUSTERRELATOR_H_
