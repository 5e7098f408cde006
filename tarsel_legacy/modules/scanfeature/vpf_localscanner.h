// Steps a patch over a sub-rectangle of a whole byte image through the
// image's summed-area and squared-sum tables, at a single scale.
#ifndef TARSEL_SCANFEATURE_VPF_LOCALSCANNER_H_
#define TARSEL_SCANFEATURE_VPF_LOCALSCANNER_H_

#include <algorithm>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satscanner.h"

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
  // The windows from the rectangle's upper-left one in the order of
  // next(1), row by row: |rowA|(y, x1, count, invDev, table entry, table
  // width) with the inverse deviations (vpf_windowInvDev under
  // |contrastLimitA|, −1 for a window outside the image) of the row's
  // |count| windows from x1 on and the table entry of the first, so that
  // evaluate() at window x1 + k is featureA.activity(table entry + k, table
  // width, invDev[k]) unless invDev[k] is −1. The position is the last
  // window after.
  template <class Row>
  void forEachWindowRow(float contrastLimitA, Row rowA) const {
    const int32 rowL = widthE + 1;
    const int32 x1L = rectE.x1(), y1L = rectE.y1();
    const int32 xLastL = std::max(x1L, rectE.x2() - patchWidthE);
    const int32 yLastL = std::max(y1L, rectE.y2() - patchHeightE);
    const int32 countL = xLastL - x1L + 1;
    rowContrastE.resize(static_cast<size_t>(countL));
    for (int32 y = y1L; y <= yLastL; ++y) {
      for (int32 k = 0; k < countL; ++k) {
        const int32 xL = x1L + k;
        const bool insideL = patchWidthE >= 1 && patchHeightE >= 1 && xL >= 0 && y >= 0 &&
                             xL + patchWidthE <= widthE && y + patchHeightE <= heightE;
        rowContrastE[k] = insideL ? vpf_windowInvDev(sumE.data(), squareE.data(), static_cast<size_t>(y) * rowL + xL,
                                                     rowL, patchWidthE, patchHeightE, contrastLimitA)
                                  : -1.0f;
      }
      rowA(y, x1L, countL, rowContrastE.data(), sumE.data() + static_cast<size_t>(y) * rowL + x1L, rowL);
    }
    xE = xLastL;
    yE = yLastL;
  }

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
  mutable int32 xE = 0;
  mutable int32 yE = 0;
  mutable std::vector<float> rowContrastE;
};

#endif  // TARSEL_SCANFEATURE_VPF_LOCALSCANNER_H_
