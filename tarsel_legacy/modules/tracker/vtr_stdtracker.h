// The single-object tracker: flow, then revision when its interval has
// passed or the flow failed, then a full detection when one is due or the
// object is lost, then flow restart, filter and output (one record).
#ifndef TARSEL_TRACKER_VTR_STDTRACKER_H_
#define TARSEL_TRACKER_VTR_STDTRACKER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/detector/vde_tracker.h"
#include "tarsel_legacy/modules/tracker/vtr_filter.h"
#include "tarsel_legacy/modules/tracker/vtr_flow.h"
#include "tarsel_legacy/modules/tracker/vtr_range.h"
#include "tarsel_legacy/modules/tracker/vtr_revisor.h"
#include "tarsel_legacy/modules/tracker/vtr_stdtrack.h"
#include "tarsel_legacy/modules/tracker/vtr_trackerbase.h"

class vtr_StdTracker : public vtr_TrackerBase {
 public:
  vtr_StdTracker() = default;
  vtr_StdTracker(const vtr_StdTracker& trackerA) : ert_RefCounted(), vtr_TrackerBase() {
    operator=(trackerA);
  }
  ~vtr_StdTracker() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00 and the seventeen labelled values; a text form
  // without "region =" keeps the region.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  vde_Tracker& operator=(const vde_Tracker& trackerA) override {
    operator=(static_cast<const ebs_Object&>(trackerA));
    return *this;
  }

  void reset() override;
  // 0 without a detector; otherwise the number of records (0 or 1).
  int32 process(const eim_Image& imageA, double timeStampA,
                vde_TrackInfoArr& infoArrA) const override;
  // 0.0 ... 1.0, else "smoothness out of range"; true when a filter took it.
  bool setSmoothness(float smoothnessA) override;
  // 0.0 ... 1.0, else "quality out of range".
  bool setQuality(float qualityA) override;
  virtual vtr_StdTracker& operator=(const vtr_StdTracker& trackerA);

  // The record "vtr_StdTracker" (0x429003).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef detectorE;
  ebs_ObjectRef revisorE;
  ebs_ObjectRef flowE;
  ebs_ObjectRef filterE;
  vtr_Range graphSimThrE;
  vtr_Range revisionIntervalE;

  // The working state (for inspection).
  double currentTime() const { return currentTimeE; }
  double confidence() const { return confidenceE; }

 private:
  void resetState() const;
  // The detection into |candidateA|; its confidence.
  float detect(vde_Detector& detectorA, const eim_Image& imageA,
               egp_SpatialGraph& candidateA) const;

  mutable double currentTimeE = 0.0;
  mutable egp_SpatialGraph graphE;
  mutable double lastDetectionTimeE = vtr_never;
  mutable double lastRevisionTimeE = vtr_never;
  mutable double confidenceE = -1.0;
  mutable vde_DetInfoArr detectionsE;
};

// The frame's time of a tracker: a negative stamp advances |currentA| by
// one frame period; a stamp before |currentA| resets (|resetA| is set).
double vtr_frameTime(double timeStampA, double currentA, float frameRateA, bool& resetA);

#endif  // TARSEL_TRACKER_VTR_STDTRACKER_H_
