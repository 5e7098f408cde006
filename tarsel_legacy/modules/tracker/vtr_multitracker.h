// The multi-object tracker: one track (a clone of the prototype) per
// object; a detection when a track is lost or one is due, detections
// matched greedily to the tracks, new tracks for unmatched detections,
// lost and duplicate tracks dropped, one record per track.
#ifndef TARSEL_TRACKER_VTR_MULTITRACKER_H_
#define TARSEL_TRACKER_VTR_MULTITRACKER_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/detector/vde_tracker.h"
#include "tarsel_legacy/modules/tracker/vtr_range.h"
#include "tarsel_legacy/modules/tracker/vtr_stdtrack.h"
#include "tarsel_legacy/modules/tracker/vtr_track.h"
#include "tarsel_legacy/modules/tracker/vtr_trackerbase.h"

class vtr_MultiTracker : public vtr_TrackerBase {
 public:
  vtr_MultiTracker() = default;
  vtr_MultiTracker(const vtr_MultiTracker& trackerA) : ert_RefCounted(), vtr_TrackerBase() {
    operator=(trackerA);
  }
  ~vtr_MultiTracker() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00 and the seventeen labelled values (labels padded
  // to 30); a text form without "region =" keeps the region.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vde_Tracker& operator=(const vde_Tracker& trackerA) override {
    operator=(static_cast<const ebs_Object&>(trackerA));
    return *this;
  }

  void reset() override;
  // 0 without a detector; otherwise the number of records written: one
  // per track, or without tracks one per detection record (id -1).
  int32 process(const eim_Image& imageA, double timeStampA,
                vde_TrackInfoArr& infoArrA) const override;
  // 0.0 ... 1.0, else "smoothness out of range"; passed to the prototype;
  // false.
  bool setSmoothness(float smoothnessA) override;
  // 0.0 ... 1.0, else "quality out of range"; passed to the prototype.
  bool setQuality(float qualityA) override;
  virtual vtr_MultiTracker& operator=(const vtr_MultiTracker& trackerA);

  // The record "vtr_MultiTracker" (0x42900D).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef detectorE;
  ebs_ObjectRef trackE;
  float matchGraphSimThrE = 0.0f;
  float identityGraphSimThrE = 0.0f;
  ebs_ObjectRef blindRegionE;

  int32 trackCount() const { return static_cast<int32>(tracksE.size()); }
  const vtr_Track& track(int32 indexA) const { return *trackAt(indexA); }

 private:
  vtr_Track* trackAt(int32 indexA) const;
  void passToPrototype() const;

  mutable double currentTimeE = 0.0;
  mutable double lastDetectionTimeE = vtr_never;
  mutable std::vector<ebs_ObjectPtr> tracksE;
  mutable int32 nextTrackIdE = 0;
  mutable vde_DetInfoArr detectionsE;
};

#endif  // TARSEL_TRACKER_VTR_MULTITRACKER_H_
