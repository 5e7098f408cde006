// A flow: moves a graph from one frame to the next by image motion.
#ifndef TARSEL_TRACKER_VTR_FLOW_H_
#define TARSEL_TRACKER_VTR_FLOW_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

class vtr_Flow : public ebs_Object {
 public:
  vtr_Flow() = default;
  vtr_Flow(const vtr_Flow&) : ert_RefCounted(), ebs_Object() {}
  ~vtr_Flow() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  virtual vtr_Flow& operator=(const vtr_Flow&) { return *this; }

  // Starts following |inGraphA| in this image.
  virtual void init(const eim_Image& imageA, const egp_SpatialGraph& inGraphA) const = 0;
  // Follows the motion into the new image; the moved graph's confidence.
  virtual float process(const eim_Image& imageA, egp_SpatialGraph& outGraphA) const = 0;

  // The record "vtr_Flow" (0x429001).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_TRACKER_VTR_FLOW_H_
