// The size of a scan window.
#ifndef TARSEL_DETECTOR_VLF_PATCHSIZE_H_
#define TARSEL_DETECTOR_VLF_PATCHSIZE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class vlf_PatchSize : public ebs_Object {
 public:
  vlf_PatchSize() = default;
  vlf_PatchSize(const vlf_PatchSize& sizeA) : ert_RefCounted(), ebs_Object() { operator=(sizeA); }
  ~vlf_PatchSize() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_PatchSize& operator=(const vlf_PatchSize& sizeA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "width =", "height =" (padded to 18 characters).
  // Text may instead hold the short form "( w, h )" without a header.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // The record "vlf_PatchSize" (0x425005).
  static const ebs_ClassId& staticClassId();

  int32 widthE = 0;
  int32 heightE = 0;
};

#endif  // TARSEL_DETECTOR_VLF_PATCHSIZE_H_
