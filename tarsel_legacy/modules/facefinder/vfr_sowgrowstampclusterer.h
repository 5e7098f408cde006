// The sow-grow clusterer that asks the relator for each cue's image stamp
// and keeps cues of the same stamp (the same source image) out of one
// cluster unless they are near duplicates.
#ifndef TARSEL_FACEFINDER_VFR_SOWGROWSTAMPCLUSTERER_H_
#define TARSEL_FACEFINDER_VFR_SOWGROWSTAMPCLUSTERER_H_

#include "tarsel_legacy/modules/facefinder/vfr_sowgrowclusterer.h"

class vfr_SowGrowStampClusterer : public vfr_SowGrowClusterer {
 public:
  vfr_SowGrowStampClusterer() = default;
  vfr_SowGrowStampClusterer(const vfr_SowGrowStampClusterer& objectA)
      : ert_RefCounted(), vfr_SowGrowClusterer(objectA) {}
  ~vfr_SowGrowStampClusterer() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  using vfr_SowGrowClusterer::operator=;

  // The record "vfr_SowGrowStampClusterer" (0x401038).
  static const ebs_ClassId& staticClassId();

 protected:
  bool usesStamps() const override { return true; }
};

#endif  // TARSEL_FACEFINDER_VFR_SOWGROWSTAMPCLUSTERER_H_
