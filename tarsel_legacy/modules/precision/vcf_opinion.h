// A colour feature's verdict on one patch: the local-feature opinion
// without its hit count in the stored form (activity, stage, stages,
// status, confidence).
#ifndef TARSEL_PRECISION_VCF_OPINION_H_
#define TARSEL_PRECISION_VCF_OPINION_H_

#include "tarsel_legacy/modules/detector/vlf_opinion.h"

class vcf_Opinion : public vlf_Opinion {
 public:
  vcf_Opinion() = default;
  vcf_Opinion(const vcf_Opinion& opinionA) : ert_RefCounted(), vlf_Opinion() { operator=(opinionA); }
  ~vcf_Opinion() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcf_Opinion& operator=(const vcf_Opinion& opinionA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, the five values with labels padded to 13
  // characters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // Activity 0, stage 0, stages 0, status −1, confidence 0.
  void reset();

  // The record "vcf_Opinion" (0x427005).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_PRECISION_VCF_OPINION_H_
