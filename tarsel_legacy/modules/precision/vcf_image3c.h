// The precision detector's work image: one tile of a Y, U, V colour image
// resampled to the scale being scanned (area averaging when shrinking,
// bilinear when enlarging, both in fixed point), with margins where the
// tile reaches beyond the source that continue its border and fade to
// grey, and the interleaved (Y, U, V, 0) integral images its patch
// features read.
#ifndef TARSEL_PRECISION_VCF_IMAGE3C_H_
#define TARSEL_PRECISION_VCF_IMAGE3C_H_

#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_intrect.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"

class eim_SegmLCByteImage;

// |imageA| (a segmented image) when its chroma image has the luminance
// image's size, else "eim_SegmLCByteImage::log2SizeRatio != 0" after
// |signatureA|.
const eim_SegmLCByteImage& vcf_fullChroma(const eim_Image& imageA, const char* signatureA);

class vcf_Image3C : public ebs_Object {
 public:
  vcf_Image3C() = default;
  vcf_Image3C(const vcf_Image3C& imageA) : ert_RefCounted(), ebs_Object() { operator=(imageA); }
  ~vcf_Image3C() override = default;

  // A vcf_Image3C (typed copy), an RGB image (its three bytes per pixel) or
  // a segmented Y, UV image of full chroma (Y, U, V per pixel; a smaller
  // chroma image throws "eim_SegmLCByteImage::log2SizeRatio != 0"); the
  // colour format is kept for the last two. Others: "cannot convert class".
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vcf_Image3C& operator=(const vcf_Image3C& imageA);
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Header, version 1.00, "width =  ", "height = ", "data =   " (the byte
  // array) and "color format = ".
  esm_OutStream& write(esm_OutStream& outA) const override;
  // The data must hold 3 · width · height bytes; a failure leaves the image
  // as it was.
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;

  void size(int32 widthA, int32 heightA);

  // Resamples the tile |rectA| (input coordinates) of |srcA|, a segmented
  // image of full chroma halved |levelA| times whose pixel (0, 0) lies at
  // input (xOffA, yOffA), to one pixel per |scaleA| input pixels; margins
  // where the tile leaves the source are softened by |softeningA|. Returns
  // (x0, y0, scaleA): pixel (u, v) lies at input (x0 + u·scale, y0 +
  // v·scale). A colour format other than 1 throws "unhandled color format",
  // another image class "unhandled image format".
  ets_Float3DVec create(const eim_Image& srcA, int32 levelA, int32 xOffA, int32 yOffA,
                        const ets_IntRect& rectA, float scaleA, int32 colorFormatA,
                        float softeningA, ebs_IntArr& workA);
  // Fills the margins around the inner area: grey (128) for softening 0 or
  // an inner area narrower or lower than 2, else each line outward from its
  // inner neighbour, moved toward 128 by the factor and smoothed.
  void softenBorder(int32 leftA, int32 rightA, int32 topA, int32 bottomA, float softeningA);
  // Sum and square-sum tables of 4 · (width + 1) × (height + 1) values:
  // entry 4 · (x + 1) + c of row y + 1 sums channel c over the pixels left
  // of and above (x + 1, y + 1), unsigned and wrapping; the fourth of each
  // cell is 0.
  void integralImages(eim_IntImage& sumA, eim_IntImage& sqrSumA) const;

  // The record "vcf_Image3C" (0x427011).
  static const ebs_ClassId& staticClassId();

  int32 widthE = 0;
  int32 heightE = 0;
  ebs_ByteArr dataE;
  int32 colorFormatE = 1000;

 private:
  void shrink(const uint8* yA, const uint8* uvA, int32 rowA, int32 vwA, int32 vhA, int32 stepA,
              int32 normA, int32 leftA, int32 topA, int32 wA, int32 hA, ebs_IntArr& workA);
  void enlarge(const uint8* yA, const uint8* uvA, int32 rowA, int32 vwA, int32 vhA, int32 stepA,
               int32 leftA, int32 topA, int32 wA, int32 hA, ebs_IntArr& workA);
};

#endif  // TARSEL_PRECISION_VCF_IMAGE3C_H_
