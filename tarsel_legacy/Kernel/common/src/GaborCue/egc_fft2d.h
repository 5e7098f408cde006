// The discrete Fourier transform of square images whose side is a power of
// two (at least 8): forward, image to spectrum in natural order scaled by
// 1 / N², and reverse, from a spectrum stored centred in both directions,
// unscaled. Tables and work arrays are kept until the size changes, so one
// object serves one thread at a time.
#ifndef TARSEL_GABORCUE_EGC_FFT2D_H_
#define TARSEL_GABORCUE_EGC_FFT2D_H_

#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_image.h"

class egc_FFT2D {
 public:
  egc_FFT2D() = default;
  egc_FFT2D(const egc_FFT2D&) = delete;
  // Refused: ert_NotImplementedError.
  egc_FFT2D& operator=(const egc_FFT2D&);
  ~egc_FFT2D() = default;

  void forwardTrafo(const eim_Image& inImageA, eim_Image& outImageA) const {
    imageTrafo(inImageA, outImageA, false);
  }
  void reverseTrafo(const eim_Image& inImageA, eim_Image& outImageA) const {
    imageTrafo(inImageA, outImageA, true);
  }
  // Byte, float, complex or magnitude/phase images in and out; the output
  // is sized N × N. A byte output keeps the low eight bits of |z| + 0.5.
  void imageTrafo(const eim_Image& inImageA, eim_Image& outImageA, bool reverseA) const;
  int32 width() const { return widthE; }

 private:
  void setWidth(int32 widthA) const;
  void trafo1d(const ebs_Complex* inA, ebs_Complex* outA, int32 strideA, float scaleA) const;
  void revTrafo1d(const ebs_Complex* inA, ebs_Complex* outA, int32 strideA) const;
  void butterflies(ebs_Complex* outA, bool conjugateA) const;

  mutable int32 widthE = 0;
  mutable std::vector<ebs_Complex> twiddleArrE;
  mutable std::vector<int32> bitReverseArrE;
  mutable std::vector<ebs_Complex> workArrE;
  mutable std::vector<ebs_Complex> resultArrE;
};

#endif  // TARSEL_GABORCUE_EGC_FFT2D_H_
