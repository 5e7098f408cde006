// A two-way switch: 1 when its processor (another switch, or a binary
// classifier) gives the decision case (or, for a classifier, a score of at
// least the decision), else 0.
#ifndef TARSEL_CLASSIFIER_VCL_BINSWITCH_H_
#define TARSEL_CLASSIFIER_VCL_BINSWITCH_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/classifier/vcl_switch.h"

class vcl_BinSwitch : public vcl_Switch {
 public:
  vcl_BinSwitch() = default;
  vcl_BinSwitch(const vcl_BinSwitch& switchA) : ert_RefCounted(), vcl_Switch() {
    operator=(switchA);
  }
  ~vcl_BinSwitch() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcl_Switch& operator=(const vcl_Switch& switchA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "processor = " and "decision =  ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A failure leaves the switch as it was.
  esm_InStream& read(esm_InStream& inA) override;

  int32 cases() const override { return 2; }
  // A switch processor is compared with the decision rounded to the
  // nearest integer (halves to even); a classifier's score with the
  // decision itself.
  int32 process(const eim_Image& imageA, const egp_SpatialGraph& graphA) const override;
  // Only a switch processor.
  int32 process(const egp_SpatialGraph& graphA) const override;
  // Both fields; the processor cloned.
  virtual vcl_BinSwitch& operator=(const vcl_BinSwitch& switchA);

  // The record "vcl_BinSwitch" (0x42a006).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef processorE;
  float decisionE = 0.0f;
};

#endif  // TARSEL_CLASSIFIER_VCL_BINSWITCH_H_
