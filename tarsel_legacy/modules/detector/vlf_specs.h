// The pose a classifier or detector is made for (tilt, pan, roll in
// degrees) and its tolerances.
#ifndef TARSEL_DETECTOR_VLF_SPECS_H_
#define TARSEL_DETECTOR_VLF_SPECS_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class vlf_Specs : public ebs_Object {
 public:
  vlf_Specs() = default;
  vlf_Specs(const vlf_Specs& specsA) : ert_RefCounted(), ebs_Object() { operator=(specsA); }
  ~vlf_Specs() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Specs& operator=(const vlf_Specs& specsA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, the eight labelled floats padded to 12 characters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // roll += angleA, brought into [−180, 180].
  void rotateRoll(float angleA);
  // roll → 180 − roll (roll > 0) or −180 − roll; pan → −pan.
  void mirrorHorizontally();
  // 0: roll → −roll; 90: as mirrorHorizontally; pan → −pan in both. Other
  // angles throw "only angle values 0, 90 are allowed".
  void mirror(float angleA);
  // The length of the overlap of the roll interval [start, start + range]
  // with [roll − roll dev, roll + roll dev], each interval first moved by
  // whole turns so that its start lies in [−180, 180]; negative when they
  // do not meet.
  float rollOverlap(float rollStartA, float rollRangeA) const;
  // Whether the pose lies within the deviations, widened by |tolA|, of
  // these specs (angles compared as they are, not wrapped).
  bool contains(float tiltA, float panA, float rollA, float tolA) const;

  // The record "vlf_Specs" (0x42500C).
  static const ebs_ClassId& staticClassId();

  float tiltE = 0.0f;
  float panE = 0.0f;
  float rollE = 0.0f;
  float tiltDevE = 0.0f;
  float panDevE = 0.0f;
  float rollDevE = 0.0f;
  float transDevE = 0.0f;
  float scaleDevE = -1.0f;
};

#endif  // TARSEL_DETECTOR_VLF_SPECS_H_
