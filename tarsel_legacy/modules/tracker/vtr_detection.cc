/*
 * Passes a tracker's search limits to a detector and picks the strongest of its records.
 */
#include "tarsel_legacy/modules/tracker/vtr_detection.h"

void vtr_configureDetector(vde_Detector& detectorA, const vtr_Range& scaleA, const vtr_Range& rollA,
                           const vtr_Range& panA, const vtr_Range& tiltA, float sensitivityA) {
  detectorA.setRangeChecked(scaleA.minE, scaleA.maxE);
  // Start and width, not two ends: -15 to 15 goes in as (-15, 30).
  detectorA.setRollRange(rollA.minE, rollA.maxE - rollA.minE);
  detectorA.setPanRange(panA.minE, panA.maxE - panA.minE);
  detectorA.setTiltRange(tiltA.minE, tiltA.maxE - tiltA.minE);
  detectorA.setSensitivity(sensitivityA);
}

int32 vtr_bestDetection(const vde_DetInfoArr& detectionsA) {
  // Only the first record is tested for a negative activity.
  if (detectionsA.size() == 0 || detectionsA[0].actE < 0.0f) return -1;
  int32 bestL = 0;
  for (int32 i = 1; i < detectionsA.size(); ++i) {
    if (detectionsA[i].actE > detectionsA[bestL].actE) bestL = i;
  }
  return bestL;
}
