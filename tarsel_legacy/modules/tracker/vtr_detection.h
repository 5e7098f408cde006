// The detection step shared by the trackers and the revisor: the search
// settings handed to a detector, and the choice of the best record.
#ifndef TARSEL_TRACKER_VTR_DETECTION_H_
#define TARSEL_TRACKER_VTR_DETECTION_H_

#include "tarsel_legacy/modules/detector/vde_detector.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"
#include "tarsel_legacy/modules/tracker/vtr_range.h"

// setRangeChecked (scale min, scale max); the roll, pan and tilt ranges as
// (min, max - min); setSensitivity.
void vtr_configureDetector(vde_Detector& detectorA, const vtr_Range& scaleA, const vtr_Range& rollA,
                           const vtr_Range& panA, const vtr_Range& tiltA, float sensitivityA);

// The index of the record with the largest activity (the first of equal
// maxima); -1 without records or when the first record's activity is
// below 0.
int32 vtr_bestDetection(const vde_DetInfoArr& detectionsA);

#endif  // TARSEL_TRACKER_VTR_DETECTION_H_
