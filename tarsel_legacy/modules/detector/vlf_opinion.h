// A cascade classifier's verdict on one window: the activity, the stage
// reached of how many, its status, confidence and hit count.
#ifndef TARSEL_DETECTOR_VLF_OPINION_H_
#define TARSEL_DETECTOR_VLF_OPINION_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class vlf_Opinion : public ebs_Object {
 public:
  vlf_Opinion() = default;
  vlf_Opinion(const vlf_Opinion& opinionA) : ert_RefCounted(), ebs_Object() { operator=(opinionA); }
  ~vlf_Opinion() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_Opinion& operator=(const vlf_Opinion& opinionA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, the six labelled values (padded to 13
  // characters, "hit = " unpadded).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // (status ≥ 1 ? stages : stage) + sigmoid(0.001 · confidence): the whole
  // part tells how far the cascade got, the fraction how sure it was.
  float value() const;
  // Back to no verdict: activity, stage, stages and confidence 0, status −1
  // (the hit count stays).
  void reset();

  // The record "vlf_Opinion" (0x425003).
  static const ebs_ClassId& staticClassId();

  float activityE = 0.0f;
  uint32 stageE = 0;
  uint32 stagesE = 0;
  int32 statusE = 0;
  float confidenceE = 0.0f;
  int32 hitE = 1;
};

#endif  // TARSEL_DETECTOR_VLF_OPINION_H_
