// The base of the bit-feature detectors: on top of the face-detector
// contract it declares the verification of given windows and the full scan
// of an image, each window an "uls" (x, y, scale: the upper-left corner in
// image pixels and the scale of the patch). The base forms throw.
#ifndef TARSEL_BITFEATURE_VBF_DETECTOR_H_
#define TARSEL_BITFEATURE_VBF_DETECTOR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/modules/detector/vde_detector.h"

class vbf_Detector : public vde_Detector {
 public:
  vbf_Detector() = default;
  vbf_Detector(const vbf_Detector&) : ert_RefCounted(), vde_Detector() {}
  ~vbf_Detector() override = default;

  // Bit-feature detectors (and derived) only; there is nothing to copy.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  // True when the other object is a bit-feature detector.
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  virtual vbf_Detector& operator=(const vbf_Detector&) { return *this; }
  using vde_Detector::process;
  // The windows of |inUlsArrA| that hold the object, into |outUlsArrA| and
  // their activities into |outActArrA|; the number written.
  virtual int32 process(const eim_ByteImage& imageA, const ets_Float3DVecArr& inUlsArrA,
                        ets_Float3DVecArr& outUlsArrA, ebs_FloatArr& outActArrA) const;
  // The windows of the whole image that hold the object.
  virtual int32 process(const eim_ByteImage& imageA, ets_Float3DVecArr& ulsArrA,
                        ebs_FloatArr& actArrA) const;

  // The record "vbf_Detector" (0x416005).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_DETECTOR_H_
