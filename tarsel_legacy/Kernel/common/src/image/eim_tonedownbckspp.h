// The tone-down background suppressor: keeps a region of a grey or float
// image and fades everything around it toward the average value of the
// background, the more the farther a pixel lies from the region, by a
// constant factor per pixel of distance. The region is the inside of the
// image (a band along its border is faded), a rectangle or a polygon.
#ifndef TARSEL_IMAGE_EIM_TONEDOWNBCKSPP_H_
#define TARSEL_IMAGE_EIM_TONEDOWNBCKSPP_H_

#include "tarsel_legacy/Kernel/common/src/image/eim_backgrsuppr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imagetypes.h"

class eim_ToneDownBckSpp : public eim_BackgrSuppr {
 public:
  eim_ToneDownBckSpp() = default;
  eim_ToneDownBckSpp(const eim_ToneDownBckSpp& suppressorA)
      : ert_RefCounted(),
        eim_BackgrSuppr(),
        toneDecFactorE(suppressorA.toneDecFactorE),
        pixelAvgTypeE(suppressorA.pixelAvgTypeE) {}
  ~eim_ToneDownBckSpp() override = default;

  // Accepts tone-down suppressors (factor and average type); others throw.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  eim_ToneDownBckSpp& operator=(const eim_ToneDownBckSpp& suppressorA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The class id, the version 1.00, then text "tone decrease factor per
  // pixel = %g\npixel average type = <name>\n", binary the double and the
  // type's four bytes.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A stream that does not hold this class reports "old format detected"
  // and reads nothing. A stored factor outside (0, 1] throws
  // ert_RangeError; a failure keeps the settings read before it.
  esm_InStream& read(esm_InStream& inA) override;

  int32 suppressorType() const override { return 1; }
  // Factors outside (0, 1] and NaN throw ert_RangeError, keeping the old.
  void toneDecFactor(double factorA) override;
  using eim_BackgrSuppr::toneDecFactor;

  // Only grey (type 1) and float (type 2) images are toned; the
  // destination first takes the source by its own assignment. A negative
  // band width throws ert_RangeError before anything changes.
  void suppress(const eim_Image& srcImageA, const ets_IntRect& rectA, int32 widthA,
                eim_Image& dstImageA) const override;
  void suppress(eim_Image& imageA, const ets_IntRect& rectA, int32 widthA) const override;
  void suppress(const eim_Image& srcImageA, int32 widthA, eim_Image& dstImageA) const override;
  void suppress(eim_Image& imageA, int32 widthA) const override;
  void suppress(const eim_Image& srcImageA, const ets_IntPolygon& polygonA,
                eim_Image& dstImageA) const override;
  // Grey images only.
  void suppress(eim_Image& imageA, const ets_IntPolygon& polygonA) const override;

  // The distance at which the weight falls to the minimal tone 0.1:
  // ln(0.1) / ln(factor); infinite for the factor 1.
  double distanceScale() const;

  // The record "eim_ToneDownBckSpp" (0x4019).
  static const ebs_ClassId& staticClassId();

  double toneDecFactorE = 0.8;
  eim_PixelAvgType pixelAvgTypeE = eim_PixelAvgBackground;
};

#endif  // TARSEL_IMAGE_EIM_TONEDOWNBCKSPP_H_
