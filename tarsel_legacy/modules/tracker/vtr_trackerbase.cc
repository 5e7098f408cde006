/*
 * Keeps the detection settings that trackers share and hands them to a detector. The setters store
 * what they get, unchecked, and return true. Nothing reaches a detector until configure passes on
 * the four ranges and the sensitivity, so a later change needs another configure call.
 * writeSettings and readSettings handle the same nine fields in the same order.
 */
#include "tarsel_legacy/modules/tracker/vtr_trackerbase.h"

#include "tarsel_legacy/modules/tracker/vtr_detection.h"
#include "tarsel_legacy/modules/tracker/vtr_fieldform.h"

bool vtr_TrackerBase::setRegion(const ets_IntRect& regionA) {
  regionE = regionA;
  return true;
}

bool vtr_TrackerBase::setRange(float minA, float maxA) {
  scaleRangeE = vtr_Range(minA, maxA);
  return true;
}

// The second argument is a length, not an end: start -15 and extent 30 store the range (-15, 15).
// setRange differs, taking both ends.
bool vtr_TrackerBase::setRollRange(float startA, float extentA) {
  rollRangeE = vtr_Range(startA, startA + extentA);
  return true;
}

bool vtr_TrackerBase::setPanRange(float startA, float extentA) {
  panRangeE = vtr_Range(startA, startA + extentA);
  return true;
}

bool vtr_TrackerBase::setTiltRange(float startA, float extentA) {
  tiltRangeE = vtr_Range(startA, startA + extentA);
  return true;
}

bool vtr_TrackerBase::setSensitivity(float sensitivityA) {
  detectorSensitivityE = sensitivityA;
  return true;
}

// The copy constructor leaves every setting at its default, so settings pass from one tracker to
// another through this method. A new field has to be added here too.
void vtr_TrackerBase::assignSettings(const vtr_TrackerBase& trackerA) {
  detectionIntervalE = trackerA.detectionIntervalE;
  regionE = trackerA.regionE;
  scaleRangeE = trackerA.scaleRangeE;
  rollRangeE = trackerA.rollRangeE;
  panRangeE = trackerA.panRangeE;
  tiltRangeE = trackerA.tiltRangeE;
  detectorSensitivityE = trackerA.detectorSensitivityE;
  detectorSensitivityOffsetE = trackerA.detectorSensitivityOffsetE;
  qualityE = trackerA.qualityE;
  smoothnessE = trackerA.smoothnessE;
  frameRateE = trackerA.frameRateE;
}

// detectionIntervalE and regionE are not part of this stored form.
void vtr_TrackerBase::writeSettings(esm_OutStream& outA, size_t widthA,
                                    size_t sensitivityWidthA) const {
  vtr_writeField(outA, "scale range =", widthA, scaleRangeE);
  vtr_writeField(outA, "roll range =", widthA, rollRangeE);
  vtr_writeField(outA, "pan range =", widthA, panRangeE);
  vtr_writeField(outA, "tilt range =", widthA, tiltRangeE);
  vtr_writeField(outA, "detector sensitivity =", sensitivityWidthA, detectorSensitivityE);
  vtr_writeField(outA, "detector sensitivity offset =", sensitivityWidthA,
                 detectorSensitivityOffsetE);
  vtr_writeField(outA, "quality =", widthA, qualityE);
  vtr_writeField(outA, "smoothness =", widthA, smoothnessE);
  vtr_writeField(outA, "frame rate =", widthA, frameRateE);
}

// Fields go straight into the members in the order writeSettings uses; if one of them throws,
// those before it are already replaced.
void vtr_TrackerBase::readSettings(esm_InStream& inA) {
  evc_readField(inA, "scale range =", scaleRangeE);
  evc_readField(inA, "roll range =", rollRangeE);
  evc_readField(inA, "pan range =", panRangeE);
  evc_readField(inA, "tilt range =", tiltRangeE);
  evc_readField(inA, "detector sensitivity =", detectorSensitivityE);
  evc_readField(inA, "detector sensitivity offset =", detectorSensitivityOffsetE);
  evc_readField(inA, "quality =", qualityE);
  evc_readField(inA, "smoothness =", smoothnessE);
  evc_readField(inA, "frame rate =", frameRateE);
}

void vtr_TrackerBase::checkUnit(float valueA, const char* nameA, const char* signatureA) {
  // Both ends are allowed: 0.0 and 1.0 pass.
  if (valueA < 0.0f || valueA > 1.0f) {
    throw ert_Error("%s:\n%s out of range (allowed range is 0.0 ... 1.0)", signatureA, nameA);
  }
}

void vtr_TrackerBase::configure(vde_Detector& detectorA) const {
  // The offset is added only here, so both parts stay separate in the fields: 0.5 and 0.1 reach
  // the detector as about 0.6.
  vtr_configureDetector(detectorA, scaleRangeE, rollRangeE, panRangeE, tiltRangeE,
                        detectorSensitivityE + detectorSensitivityOffsetE);
}
