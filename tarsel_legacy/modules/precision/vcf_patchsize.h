// The precision detector's patch size: the local-feature window size with
// its own class and label padding ("width =  ", "height = "); text streams
// may hold the short form "( w, h )" in place of the object.
#ifndef TARSEL_PRECISION_VCF_PATCHSIZE_H_
#define TARSEL_PRECISION_VCF_PATCHSIZE_H_

#include "tarsel_legacy/modules/detector/vlf_patchsize.h"

class vcf_PatchSize : public vlf_PatchSize {
 public:
  vcf_PatchSize() = default;
  vcf_PatchSize(const vcf_PatchSize& sizeA) : ert_RefCounted(), vlf_PatchSize() { operator=(sizeA); }
  ~vcf_PatchSize() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcf_PatchSize& operator=(const vcf_PatchSize& sizeA) {
    vlf_PatchSize::operator=(static_cast<const vlf_PatchSize&>(sizeA));
    return *this;
  }
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;

  // The record "vcf_PatchSize" (0x42700C).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_PRECISION_VCF_PATCHSIZE_H_
