// Features chained into one longer cascade: the members run one after the
// other on the same opinion, so that stage counts, activity and confidence
// run on across them; a member that rejects or accepts ends the sequence.
#ifndef TARSEL_PRECISION_VCF_SEQUENCE_H_
#define TARSEL_PRECISION_VCF_SEQUENCE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/modules/precision/vcf_feature.h"

class vcf_Sequence : public vcf_Feature {
 public:
  vcf_Sequence() = default;
  vcf_Sequence(const vcf_Sequence& sequenceA) : ert_RefCounted(), vcf_Feature() {
    operator=(sequenceA);
  }
  ~vcf_Sequence() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcf_Feature& operator=(const vcf_Feature& featureA) override {
    return static_cast<vcf_Feature&>(operator=(static_cast<const ebs_Object&>(featureA)));
  }
  // The members by clone and the active size.
  vcf_Sequence& operator=(const vcf_Sequence& sequenceA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "arr = " with the members, "active size = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  // Every member must be a feature; a failure leaves the sequence as it
  // was.
  esm_InStream& read(esm_InStream& inA) override;

  // The first member's (1 when empty).
  int32 step() const override;
  int32 atoms() const override;
  int32 stages() const override;
  // The leading members that cover |stagesA| stages are made active, the
  // last one partly; "stagesA <= 0" below 1.
  void activeStages(int32 stagesA) override;
  // Over the active members (all when the active size is −1).
  int32 activeStages() const override;
  // Set on every member; the last member's. Empty: "sequence is empty".
  void specs(const vcf_Specs& specsA) override;
  const vcf_Specs& specs() const override;
  // The first member's (0 when empty).
  int32 patchWidth() const override;
  int32 patchHeight() const override;
  void resetActiveStages() override;
  void checkIntegrity() const override;
  // Evaluation runs over the active members present (a stored active size
  // beyond the members stops at the last one).
  float activity(const vcf_Patch& patchA) const override;
  int32 evaluate(const vcf_Patch& patchA, float invStdA, vcf_Opinion& opinionA) const override;
  int32 test(const vcf_Patch& patchA, float invStdA) const override;
  int32 test(const vcf_Patch& patchA) const override;
  int32 evaluate(const vcf_Patch& patchA, vcf_Opinion& opinionA) const override;
  void roll(float angleA) override;
  void mirror(float angleA) override;

  int32 size() const { return arrE.size(); }
  vcf_Feature& member(int32 indexA) const;
  // Appends a copy of |featureA|.
  void append(const vcf_Feature& featureA);

  // The record "vcf_Sequence" (0x427007).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectArr arrE;
  int32 activeSizeE = 0;

 private:
  // The members evaluate() runs.
  int32 usedMembers() const;
  // The members' evaluations on |opinionA| (|invStdA| < 0: without it).
  int32 run(const vcf_Patch& patchA, float invStdA, bool withInvDevA, vcf_Opinion& opinionA) const;
  void resetOpinion() const;
  mutable vcf_Opinion opinionE;
};

#endif  // TARSEL_PRECISION_VCF_SEQUENCE_H_
