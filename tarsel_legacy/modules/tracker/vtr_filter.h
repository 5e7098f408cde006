// A graph filter: smooths the landmark graph of a track over time.
#ifndef TARSEL_TRACKER_VTR_FILTER_H_
#define TARSEL_TRACKER_VTR_FILTER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"

class vtr_Filter : public ebs_Object {
 public:
  vtr_Filter() = default;
  vtr_Filter(const vtr_Filter&) : ert_RefCounted(), ebs_Object() {}
  ~vtr_Filter() override = default;

  // Filters (and derived) only, through the typed slot.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True when the other object is a filter (there are no fields).
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  virtual vtr_Filter& operator=(const vtr_Filter&) { return *this; }

  // The next process starts afresh.
  virtual void reset() {}
  // The measured graph of one frame in, the smoothed graph out; the
  // confidence.
  virtual float process(float confidenceA, double timeStampA, const egp_SpatialGraph& inGraphA,
                        egp_SpatialGraph& outGraphA) const = 0;
  // The graph expected at a time; the last confidence.
  virtual float predict(double timeA, egp_SpatialGraph& outGraphA) const = 0;
  virtual void smoothness(float) {}

  // The record "vtr_Filter" (0x429002).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_TRACKER_VTR_FILTER_H_
