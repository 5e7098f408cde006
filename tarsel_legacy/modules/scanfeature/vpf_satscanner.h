// Steps a fixed-size window over an image region at a growing series of
// scales: the region is halved exactly while the scale allows, the residual
// factor in (1, 2] is resampled in 16.16 fixed point into a work image with
// a grey-128 border, and the summed-area tables of its values and squares
// give each window's statistics from four reads. Scales only grow between
// two assigns.
#ifndef TARSEL_SCANFEATURE_VPF_SATSCANNER_H_
#define TARSEL_SCANFEATURE_VPF_SATSCANNER_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

class vpf_Feature;
class vpf_RollEstimator;

// The smallest scale step accepted: a series of steps closer to 1 would
// take tens of thousands of scales. Border columns beyond the largest
// accepted width are refused.
inline constexpr float vpf_minScaleStep = 1.001f;
inline constexpr int32 vpf_maxBorderWidth = 1024;

// Throws "scale step must exceed 1" for a step ≤ 1 (or NaN) and "scale step
// (%f) too close to 1" below vpf_minScaleStep.
void vpf_checkScaleStep(const char* signatureA, float scaleStepA);

// The summed-area table and the squared-sum table of a |widthA| × |heightA|
// byte image, rows of widthA + 1 entries with a zero first row and column.
void vpf_buildSatTables(const uint8* imageA, int32 widthA, int32 heightA,
                        std::vector<uint32>& sumA, std::vector<uint32>& squareA);
// The inverse standard deviation n / √g of the patch whose table entry is
// |topA| (rows |rowA| apart), g = n·Σp² − (Σp)², when g exceeds |limitA|;
// else −1.
inline float vpf_windowInvDev(const uint32* sumA, const uint32* squareA, size_t topA, int32 rowA,
                              int32 patchWidthA, int32 patchHeightA, float limitA) {
  const size_t bottomL = topA + static_cast<size_t>(patchHeightA) * rowA;
  const uint32 sumL = sumA[topA] + sumA[bottomL + patchWidthA] - sumA[topA + patchWidthA] - sumA[bottomL];
  const uint32 sqL = squareA[topA] + squareA[bottomL + patchWidthA] - squareA[topA + patchWidthA] -
                     squareA[bottomL];
  const int64 nL = static_cast<int64>(patchWidthA) * patchHeightA;
  const int64 gL = nL * static_cast<int64>(sqL) - static_cast<int64>(sumL) * sumL;
  if (!(static_cast<double>(limitA) < static_cast<double>(gL))) return -1.0f;
  return static_cast<float>(static_cast<double>(nL) / std::sqrt(static_cast<double>(gL)));
}
// The feature's activity on the patch at (x, y) of the tables (rows |rowA|
// apart) when n·Σp² − (Σp)² of the patch exceeds |limitA|, else −1.
float vpf_tableActivity(const vpf_Feature& featureA, const uint32* sumA, const uint32* squareA,
                        int32 rowA, int32 xA, int32 yA, int32 patchWidthA, int32 patchHeightA,
                        float limitA);

class vpf_SatScanner : public ebs_Object {
 public:
  vpf_SatScanner() = default;
  vpf_SatScanner(const vpf_SatScanner& scannerA) : ert_RefCounted(), ebs_Object() {
    operator=(scannerA);
  }
  ~vpf_SatScanner() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Version 1.00, the seven fields labelled and padded to 16 characters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void freeWorkMemory() override;
  // The seven stored fields.
  virtual vpf_SatScanner& operator=(const vpf_SatScanner& scannerA);

  // The region of |imageA| (the whole image when its area is 0; clamped to
  // the image) at the first scale. Throws "minScaleE == %f < 1.0 is not
  // allowed", "scale step must exceed 1" and " borderHeightE >= 32".
  void assign(const eim_ByteImage& imageA, const ets_IntRect& regionA) const;
  // The first check of assign: "minScaleE == %f < 1.0 is not allowed".
  void checkMinScale() const;
  // The next scale of the series; false (nothing changed) when it would
  // reach the effective maximum.
  bool nextScale() const;
  // Jumps forward to |scaleA|; a smaller scale throws.
  bool goToScale(float scaleA) const;
  void resetPosition() const;
  // The raster step: x in [x1, x2 − patch width), y in [y1, y2 − patch
  // height); false at the end (position unchanged).
  bool next(int32 stepA) const {
    if (xE + stepA < scanRectE.x2() - patchWidthE) {
      xE += stepA;
      return true;
    }
    if (yE + stepA < scanRectE.y2() - patchHeightE) {
      xE = scanRectE.x1();
      yE += stepA;
      return true;
    }
    return false;
  }
  bool goTo(int32 xA, int32 yA) const;
  bool goTo(const ets_Float3DVec& ulsA) const;
  // The feature's table-form activity at the window when the window's
  // n·Σp² − (Σp)² exceeds |limitA|, else −1.
  float activity(const vpf_Feature& featureA, float limitA) const;
  // Works out the inverse deviations (vpf_windowInvDev) of every window of
  // the current level under |limitA| at once, for scans that evaluate
  // several features at each window; activity() under the same limit reads
  // them until the level changes. The activities stay the same.
  void prepareContrast(float limitA) const;
  // The estimator's roll at the window (x, y) of the current level, with
  // the window's inverse deviation, its activity to *actA when given; a
  // window outside the level throws "xA (%i) or yA (%i) out of range".
  float angDeg(const vpf_RollEstimator& estimatorA, int32 xA, int32 yA, float rollMidDegA,
               float rollRangeDegA, float* actA = nullptr) const;
  // The windows from the scan rectangle's upper-left one in the order of
  // next(1), row by row: |rowA|(y, x1, count, invDev, table entry, table
  // width) with the inverse deviations (vpf_windowInvDev under |limitA|)
  // of the row's |count| windows from x1 on and the table entry of the
  // first, so that activity() at window x1 + k is featureA.activity(table
  // entry + k, table width, invDev[k]) unless invDev[k] is −1. The scanner
  // is at the last window after. False (nothing visited) when the level is
  // not wider and higher than the window.
  template <class Row>
  bool forEachWindowRow(float limitA, Row rowA) const {
    if (!(widthE - patchWidthE >= 1 && heightE - patchHeightE >= 1)) return false;
    const int32 rowL = widthE + 1;
    const int32 x1L = scanRectE.x1();
    const int32 y1L = scanRectE.y1();
    const int32 xLastL = std::max(x1L, scanRectE.x2() - patchWidthE - 1);
    const int32 yLastL = std::max(y1L, scanRectE.y2() - patchHeightE - 1);
    const int32 countL = xLastL - x1L + 1;
    const bool cachedL = contrastValidE && limitA == contrastLimitE && patchWidthE == contrastPatchWidthE &&
                         patchHeightE == contrastPatchHeightE && x1L >= 0 && y1L >= 0 &&
                         xLastL < contrastWidthE && yLastL < contrastHeightE;
    if (!cachedL) rowContrastE.resize(static_cast<size_t>(countL));
    for (int32 y = y1L; y <= yLastL; ++y) {
      const size_t topL = static_cast<size_t>(y) * rowL + x1L;
      const float* invDevL = contrastE.data() + static_cast<size_t>(y) * contrastWidthE + x1L;
      if (!cachedL) {
        for (int32 k = 0; k < countL; ++k) {
          rowContrastE[k] = vpf_windowInvDev(sumE.data(), squareE.data(), topL + k, rowL, patchWidthE,
                                             patchHeightE, limitA);
        }
        invDevL = rowContrastE.data();
      }
      rowA(y, x1L, countL, invDevL, sumE.data() + topL, rowL);
    }
    xE = xLastL;
    yE = yLastL;
    return true;
  }
  // The window as (x, y, scale) in region pixels, and back.
  ets_Float3DVec position() const { return positionAt(xE, yE); }
  // The window at (xA, yA) of the level as (x, y, scale).
  ets_Float3DVec positionAt(int32 xA, int32 yA) const {
    return ets_Float3DVec(static_cast<float>(xA - borderWidthE) * scaleE,
                          static_cast<float>(yA - borderHeightE) * scaleE, scaleE);
  }
  void toWorkCoords(const ets_Float3DVec& ulsA, int32& xA, int32& yA) const;

  float scale() const { return scaleE; }
  int32 scaledWidth() const { return widthE; }
  int32 scaledHeight() const { return heightE; }
  int32 x() const { return xE; }
  int32 y() const { return yE; }
  const ets_IntRect& scanRect() const { return scanRectE; }
  int32 halvings() const { return halvingsE; }
  float effectiveMaxScale() const { return effMaxScaleE; }
  const std::vector<uint8>& scaledImage() const { return scaledE; }
  // Rows of scaledWidth() + 1 entries.
  const std::vector<uint32>& sumTable() const { return sumE; }
  const std::vector<uint32>& squareTable() const { return squareE; }

  // The record "vpf_SatScanner" (0x41C00C).
  static const ebs_ClassId& staticClassId();

  int32 patchWidthE = 24;
  int32 patchHeightE = 24;
  float minScaleE = 1.0f;
  float maxScaleE = 6.0f;
  float scaleStepE = 1.1f;
  int32 borderWidthE = 0;
  int32 borderHeightE = 0;

 private:
  void halve() const;
  void createWorkImage() const;
  void buildTables() const;
  void haveHalvingsFor(float scaleA) const;

  mutable std::vector<uint8> workE;
  mutable int32 workWidthE = 0;
  mutable int32 workHeightE = 0;
  mutable std::vector<uint8> scaledE;
  mutable std::vector<uint32> rowBufferE;
  mutable std::vector<uint32> sumE;
  mutable std::vector<uint32> squareE;
  mutable float scaleE = 1.0f;
  mutable float effMaxScaleE = 0.0f;
  mutable int32 halvingsE = 0;
  mutable int32 widthE = 0;
  mutable int32 heightE = 0;
  mutable ets_IntRect scanRectE;
  mutable int32 xE = 0;
  mutable int32 yE = 0;
  // prepareContrast's inverse deviations, rows of contrastWidthE windows;
  // valid for contrastLimitE while contrastValidE is set.
  mutable std::vector<float> contrastE;
  mutable int32 contrastWidthE = 0;
  mutable int32 contrastHeightE = 0;
  mutable int32 contrastPatchWidthE = 0;
  mutable int32 contrastPatchHeightE = 0;
  mutable float contrastLimitE = 0.0f;
  mutable bool contrastValidE = false;
  mutable std::vector<float> rowContrastE;
};

#endif  // TARSEL_SCANFEATURE_VPF_SATSCANNER_H_
