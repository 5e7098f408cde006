// The calibrated score of a two-stage comparison of twin codes: the first
// similarity s1 decides alone below its lower or above its upper threshold;
// between them the weighted sum with the second similarity s2 decides (or
// s1 alone when a second code is missing). Each range maps piecewise
// linearly onto the score anchors; a range of zero width gives its lower
// anchor.
#ifndef TARSEL_FACECODE_VFH_TWINMAPPING_H_
#define TARSEL_FACECODE_VFH_TWINMAPPING_H_

#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

struct vfh_TwinMapping {
  // Whether s1 lies in the ambiguous band (thresholds included).
  bool inBand(float s1A) const { return !(s1A < ls1ThrE) && !(s1A > us1ThrE); }
  // The score of an s1 outside the band.
  float outside(float s1A) const;
  // The score in the band: with both second codes, else from s1 alone.
  float withSecond(float s1A, float s2A) const;
  float firstOnly(float s1A) const;

  // The twelve values in order, text labels padded to |widthA| ("wgt 1 ="
  // and "wgt 2 =" to |weightWidthA|).
  void write(esm_OutStream& outA, size_t widthA, size_t weightWidthA) const;
  void read(esm_InStream& inA);

  float ls1BoundE = 0.0f;
  float us1BoundE = 0.0f;
  float ls2BoundE = 0.0f;
  float us2BoundE = 0.0f;
  float ls1ThrE = 0.0f;
  float us1ThrE = 0.0f;
  float minSimE = 0.0f;
  float lthSimE = 0.0f;
  float uthSimE = 0.0f;
  float maxSimE = 0.0f;
  float wgt1E = 0.0f;
  float wgt2E = 0.0f;
};

#endif  // TARSEL_FACECODE_VFH_TWINMAPPING_H_
