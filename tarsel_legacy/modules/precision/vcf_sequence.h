// Colour features chained into one longer cascade on the same opinion
// (vlf_SequenceOf over the colour feature interface).
#ifndef TARSEL_PRECISION_VCF_SEQUENCE_H_
#define TARSEL_PRECISION_VCF_SEQUENCE_H_

#include "tarsel_legacy/modules/facefinder/vlf_sequenceof.h"
#include "tarsel_legacy/modules/precision/vcf_feature.h"

class vcf_Sequence : public vlf_SequenceOf<vcf_Feature, vcf_Patch, vcf_Opinion, vcf_Specs> {
 public:
  vcf_Sequence() = default;
  vcf_Sequence(const vcf_Sequence& sequenceA)
      : ert_RefCounted(), vlf_SequenceOf<vcf_Feature, vcf_Patch, vcf_Opinion, vcf_Specs>() {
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
  // Every member must be there ("missing feature") and be a colour feature
  // ("invalid feature (%s); must inherit vcf_Feature"); a failure leaves
  // the sequence as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // The first member's (1 when empty).
  int32 step() const override;

  // The record "vcf_Sequence" (0x427007).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_PRECISION_VCF_SEQUENCE_H_
