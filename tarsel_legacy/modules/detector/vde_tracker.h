// The contract of every face tracker seen by the tracker module: one call
// per frame fills an array of track records; the setters answer true when
// the tracker applied the setting (the base supports none).
#ifndef TARSEL_DETECTOR_VDE_TRACKER_H_
#define TARSEL_DETECTOR_VDE_TRACKER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"
#include "tarsel_legacy/modules/detector/vde_trackinfoarr.h"

class vde_Tracker : public ebs_Object {
 public:
  vde_Tracker() = default;
  vde_Tracker(const vde_Tracker&) : ert_RefCounted(), ebs_Object() {}
  ~vde_Tracker() override = default;

  // Trackers (and derived) only, through the typed slot.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True when the other object is a tracker (there are no fields).
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  virtual vde_Tracker& operator=(const vde_Tracker&) { return *this; }

  // Drops every track and the timing state.
  virtual void reset() = 0;
  // One frame (a negative time stamp: none known); the number of records.
  virtual int32 process(const eim_Image& imageA, double timeStampA,
                        vde_TrackInfoArr& infoArrA) const = 0;
  virtual bool setRegion(const ets_IntRect&) { return false; }
  virtual bool setRange(float, float) { return false; }
  virtual bool setRollRange(float, float) { return false; }
  virtual bool setPanRange(float, float) { return false; }
  virtual bool setTiltRange(float, float) { return false; }
  virtual bool setSensitivity(float) { return false; }
  virtual bool setSmoothness(float) { return false; }
  virtual bool setQuality(float) { return false; }

  // The record "vde_Tracker" (0x41F00D).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_DETECTOR_VDE_TRACKER_H_
