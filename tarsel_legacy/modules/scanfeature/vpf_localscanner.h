// Steps a patch over a sub-rectangle of a whole byte image through the
// image's summed-area and squared-sum tables, at a single scale.
#ifndef TARSEL_SCANFEATURE_VPF_LOCALSCANNER_H_
#define TARSEL_SCANFEATURE_VPF_LOCALSCANNER_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

class vpf_Feature;

class vpf_LocalScanner : public ebs_Object {
 public:
  vpf_LocalScanner() = default;
  vpf_LocalScanner(const vpf_LocalScanner& scannerA) : ert_RefCounted(), ebs_Object() {
    operator=(scannerA);
  }
  ~vpf_LocalScanner() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00: "patch width =", "patch height =" padded to 16.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  virtual vpf_LocalScanner& operator=(const vpf_LocalScanner& scannerA);

  // Both tables over the whole image; the scan rectangle is the image and
  // the position its upper-left corner.
  void assign(const eim_ByteImage& imageA);
  // The rectangle clamped to the image; the position its upper-left corner.
  void setRegion(const ets_IntRect& rectA);
  // x += step while x < x2 − patch width, else x = x1 and y += step while
  // y < y2 − patch height; false when done.
  bool next(int32 stepA);
  ets_Float2DVec position() const {
    return ets_Float2DVec(static_cast<float>(xE), static_cast<float>(yE));
  }
  // The feature's activity on the patch at the position when its
  // n·Σp² − (Σp)² exceeds |contrastLimitA|, else −1 (also for a patch that
  // does not fit in the image).
  float evaluate(const vpf_Feature& featureA, float contrastLimitA) const;

  // The record "vpf_LocalScanner" (0x41C010).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 24;
  int32 patchHeightE = 24;

 private:
  std::vector<uint32> sumE;
  std::vector<uint32> squareE;
  int32 widthE = 0;
  int32 heightE = 0;
  ets_IntRect rectE;
  int32 xE = 0;
  int32 yE = 0;
};

#endif  // TARSEL_SCANFEATURE_VPF_LOCALSCANNER_H_
