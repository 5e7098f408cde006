// A piecewise-linear map of angles in degrees through anchor pairs
// src[i] → dst[i] (src ascending as a rule), symmetric about 0: |angle| is mapped
// between the neighbouring anchors ((0, 0) below the first, (90, 90) above
// the last) and the sign restored.
#ifndef TARSEL_DETECTOR_VLF_ANGLEMAP_H_
#define TARSEL_DETECTOR_VLF_ANGLEMAP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class vlf_AngleMap : public ebs_Object {
 public:
  vlf_AngleMap() = default;
  vlf_AngleMap(const vlf_AngleMap& mapA) : ert_RefCounted(), ebs_Object() { operator=(mapA); }
  ~vlf_AngleMap() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  vlf_AngleMap& operator=(const vlf_AngleMap& mapA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "src arr = " and "dst arr = " with the arrays.
  // Text may instead hold "anchor list:", pairs "src -> dst" and
  // "end_of_list". Arrays of different lengths are refused.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;

  // A last anchor at 90 gives its dst for |angle| ≥ 90.
  float map(float angleA) const;

  // The record "vlf_AngleMap" (0x42500E).
  static const ebs_ClassId& staticClassId();

  ebs_FloatArr srcArrE;
  ebs_FloatArr dstArrE;
};

#endif  // TARSEL_DETECTOR_VLF_ANGLEMAP_H_
