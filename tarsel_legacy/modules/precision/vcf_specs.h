// The pose a colour patch feature stands for, its tolerances and the
// colour format of the work image it reads: the local-feature pose with a
// colour format (0 Y, R, G, B; 1 Y, U, V, 0), and a scale dev of 0 by
// default.
#ifndef TARSEL_PRECISION_VCF_SPECS_H_
#define TARSEL_PRECISION_VCF_SPECS_H_

#include "tarsel_legacy/modules/detector/vlf_specs.h"

class vcf_Specs : public vlf_Specs {
 public:
  vcf_Specs() { scaleDevE = 0.0f; }
  vcf_Specs(const vcf_Specs& specsA) : ert_RefCounted(), vlf_Specs() { operator=(specsA); }
  ~vcf_Specs() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcf_Specs& operator=(const vcf_Specs& specsA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, the eight floats with labels padded to 12
  // characters and "color format = " with the number; the text reader also
  // takes "vcf_YRGB" (0) and "vcf_YUV0" (1).
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The length of the overlap of [rollStartA, rollStartA + rollRangeA]
  // with [roll − roll dev, roll + roll dev] as they stand (unlike the
  // local-feature pose, no interval is moved by whole turns); negative
  // when they do not meet.
  float rollOverlap(float rollStartA, float rollRangeA) const;

  // The record "vcf_Specs" (0x427008).
  static const ebs_ClassId& staticClassId();

  int32 colorFormatE = 1000;
};

#endif  // TARSEL_PRECISION_VCF_SPECS_H_
