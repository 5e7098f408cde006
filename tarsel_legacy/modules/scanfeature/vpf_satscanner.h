// Steps a fixed-size window over an image region at a growing series of
// scales: the region is halved exactly while the scale allows, the residual
// factor in (1, 2] is resampled in 16.16 fixed point into a work image with
// a grey-128 border, and the summed-area tables of its values and squares
// give each window's statistics from four reads. Scales only grow between
// two assigns.
#ifndef TARSEL_SCANFEATURE_VPF_SATSCANNER_H_
#define TARSEL_SCANFEATURE_VPF_SATSCANNER_H_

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
  // The next scale of the series; false (nothing changed) when it would
  // reach the effective maximum.
  bool nextScale() const;
  // Jumps forward to |scaleA|; a smaller scale throws.
  bool goToScale(float scaleA) const;
  void resetPosition() const;
  // The raster step: x in [x1, x2 − patch width), y in [y1, y2 − patch
  // height); false at the end (position unchanged).
  bool next(int32 stepA) const;
  bool goTo(int32 xA, int32 yA) const;
  bool goTo(const ets_Float3DVec& ulsA) const;
  // The feature's table-form activity at the window when the window's
  // n·Σp² − (Σp)² exceeds |limitA|, else −1.
  float activity(const vpf_Feature& featureA, float limitA) const;
  // The estimator's roll at the window (x, y) of the current level, with
  // the window's inverse deviation, its activity to *actA when given; a
  // window outside the level throws "xA (%i) or yA (%i) out of range".
  float angDeg(const vpf_RollEstimator& estimatorA, int32 xA, int32 yA, float rollMidDegA,
               float rollRangeDegA, float* actA = nullptr) const;
  // The window as (x, y, scale) in region pixels, and back.
  ets_Float3DVec position() const;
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
};

#endif  // TARSEL_SCANFEATURE_VPF_SATSCANNER_H_
