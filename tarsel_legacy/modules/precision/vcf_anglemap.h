// The precision detector's recalibration of pan and tilt angles: the
// local-feature angle map (anchors src → dst, symmetric about 0, (90, 90)
// beyond the last) under the colour library's class.
#ifndef TARSEL_PRECISION_VCF_ANGLEMAP_H_
#define TARSEL_PRECISION_VCF_ANGLEMAP_H_

#include "tarsel_legacy/modules/detector/vlf_anglemap.h"

class vcf_AngleMap : public vlf_AngleMap {
 public:
  vcf_AngleMap() = default;
  vcf_AngleMap(const vcf_AngleMap& mapA) : ert_RefCounted(), vlf_AngleMap() { operator=(mapA); }
  ~vcf_AngleMap() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcf_AngleMap& operator=(const vcf_AngleMap& mapA) {
    vlf_AngleMap::operator=(static_cast<const vlf_AngleMap&>(mapA));
    return *this;
  }
  const ebs_ClassId& classId() const override { return staticClassId(); }

  // The record "vcf_AngleMap" (0x42700E).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_PRECISION_VCF_ANGLEMAP_H_
