// What the standard and the multi-object tracker share: the detection
// settings with their setters, the quality and smoothness checks, the
// frame rate, and the stored form of the settings from "scale range" to
// "frame rate".
#ifndef TARSEL_TRACKER_VTR_TRACKERBASE_H_
#define TARSEL_TRACKER_VTR_TRACKERBASE_H_

#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"
#include "tarsel_legacy/modules/detector/vde_tracker.h"
#include "tarsel_legacy/modules/tracker/vtr_range.h"

class vtr_TrackerBase : public vde_Tracker {
 public:
  vtr_TrackerBase() = default;
  vtr_TrackerBase(const vtr_TrackerBase&) : ert_RefCounted(), vde_Tracker() {}
  ~vtr_TrackerBase() override = default;

  bool setRegion(const ets_IntRect& regionA) override;
  bool setRange(float minA, float maxA) override;
  // The range (start, start + extent).
  bool setRollRange(float startA, float extentA) override;
  bool setPanRange(float startA, float extentA) override;
  bool setTiltRange(float startA, float extentA) override;
  bool setSensitivity(float sensitivityA) override;

  vtr_Range detectionIntervalE;
  ets_IntRect regionE;
  vtr_Range scaleRangeE, rollRangeE, panRangeE, tiltRangeE;
  float detectorSensitivityE = 0.0f;
  float detectorSensitivityOffsetE = 0.0f;
  float qualityE = 1.0f;
  float smoothnessE = 0.0f;
  float frameRateE = 30.0f;

 protected:
  void assignSettings(const vtr_TrackerBase& trackerA);
  // "scale range =" ... "frame rate =", labels padded to |widthA| (the two
  // sensitivity labels to |sensitivityWidthA|).
  void writeSettings(esm_OutStream& outA, size_t widthA, size_t sensitivityWidthA) const;
  void readSettings(esm_InStream& inA);
  // Throws "%s:\n<nameA> out of range (allowed range is 0.0 ... 1.0)" with
  // |signatureA| when |valueA| is below 0 or above 1.
  static void checkUnit(float valueA, const char* nameA, const char* signatureA);
  // The scale, roll, pan and tilt ranges and the sensitivity plus offset.
  void configure(vde_Detector& detectorA) const;
};

#endif  // TARSEL_TRACKER_VTR_TRACKERBASE_H_
