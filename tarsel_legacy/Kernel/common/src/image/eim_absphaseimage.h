// Complex values in polar form: every pixel a magnitude and a 16-bit phase
// (65536 units a turn). Conversions from the grey, float, complex and
// magnitude/phase images, multiplication (magnitudes multiplied, phases
// added), placed copies that repeat the source's edge pixels, mirrors and
// a stored form of "m exp( pPI i )" elements.
#ifndef TARSEL_IMAGE_EIM_ABSPHASEIMAGE_H_
#define TARSEL_IMAGE_EIM_ABSPHASEIMAGE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tmplarrimage.h"

class eim_AbsPhaseImage : public eim_TmplArrImage<ebs_AbsPhase> {
 public:
  eim_AbsPhaseImage() = default;
  // |widthA| × |heightA| pixels of undefined value.
  eim_AbsPhaseImage(int32 widthA, int32 heightA);
  eim_AbsPhaseImage(const eim_AbsPhaseImage& imageA);
  explicit eim_AbsPhaseImage(const eim_Image& imageA);
  ~eim_AbsPhaseImage() override = default;

  using eim_Image::operator=;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // Text: the header, the bare version "1.00 " (the labelled line "eim_AbsPhaseImage
  // version = 1.00" of earlier files is read too), "width = ",
  // "height = " and the rows of elements separated by ", ". Binary: the
  // header, version 100, int32 sizes and a float and an int16 a pixel.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // A failure leaves the image as it was.
  esm_InStream& read(esm_InStream& inA) override;

  // From byte and float images (the absolute value, phase 0), complex
  // images and magnitude/phase images; others throw and leave the image as
  // it was.
  eim_Image& operator=(const eim_Image& imageA) override;
  eim_AbsPhaseImage& operator=(const eim_AbsPhaseImage& imageA);
  // The same size, every magnitude within 0.0001 of the larger one and
  // every phase less than 10 units apart.
  bool operator==(const eim_Image& imageA) const override;
  using eim_Image::operator==;
  // With a byte, float, complex or magnitude/phase operand of the same
  // size: the magnitudes multiplied, the phases added modulo a turn.
  eim_Image& operator*=(const eim_Image& imageA) override;
  eim_ImageType imageType() const override { return static_cast<eim_ImageType>(4); }
  using eim_TmplArrImage<ebs_AbsPhase>::copy;
  // From byte, float, complex and magnitude/phase images; parts of the
  // section outside the source repeat its edge pixels. A destination wholly
  // outside this image throws.
  void copy(int32 xA, int32 yA, const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void copy(const eim_Image& imageA, const ets_IntRect& sectionA) override;
  void mirrorX() override;
  void mirrorY() override;

  // The record "eim_AbsPhaseImage" (0x4001).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_IMAGE_EIM_ABSPHASEIMAGE_H_
