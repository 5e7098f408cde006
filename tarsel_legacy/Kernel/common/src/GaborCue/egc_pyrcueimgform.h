// What the two pyramid cue images share: the checks of the image size, the
// levels of the response images, the bilinear sampling of a reduced level
// and the labels of the stored form.
#ifndef TARSEL_GABORCUE_EGC_PYRCUEIMGFORM_H_
#define TARSEL_GABORCUE_EGC_PYRCUEIMGFORM_H_

#include <cmath>
#include <utility>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gaborparam.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_time.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

inline constexpr int32 egc_pyrCueImgVersion = 100;

// The sizes and bank a pyramid image accepts: a bank marked sorted (its
// stored flag, as every user of the bank reads it) and a square image
// whose width is a power of two (or an empty one). An empty bank passes
// whatever its flag: a default bank has the flag cleared, and the binary
// form of an empty image must read back.
inline void egc_checkPyrCueImgInit(int32 widthA, int32 heightA, const egc_GaborParam& bankA,
                                   const char* signatureA) {
  if (!bankA.sortedE && bankA.size() > 0) {
    throw ert_Error("%s: gabor parameters must be sorted for this cue image", signatureA);
  }
  if (widthA != heightA || widthA < 0 || (widthA & (widthA - 1)) != 0) {
    throw ert_Error("%s: the image must be square with a power-of-two width, not %i x %i",
                    signatureA, widthA, heightA);
  }
}

// The level of each response image (width >> level pixels square, levels
// rising) counted into |countsA|; |levelsA| receives each image's level. A
// failure leaves |levelsA| empty, so that no jet is read from images of
// the wrong size.
template <class Image>
void egc_pyrCueImgLevels(int32 widthA, const std::vector<Image>& imagesA, ebs_IntArr& countsA,
                         std::vector<int32>& levelsA) {
  levelsA.clear();
  std::vector<int32> levelArrL(imagesA.size(), 0);
  if (imagesA.empty()) {
    countsA.size(0);
    return;
  }
  const int32 lastL = imagesA.back().width();
  if (lastL <= 0 || widthA % lastL != 0) {
    throw ert_RangeError("int32 ebs_safeLog2( int32 widthA ): response image of width %i in an "
                         "image of width %i", lastL, widthA);
  }
  const int32 countL = ebs_safeLog2(widthA / lastL) + 1;
  countsA.size(countL);
  for (int32 l = 0; l < countL; ++l) countsA.dataE[l] = 0;
  int32 previousL = 0;
  for (size_t i = 0; i < imagesA.size(); ++i) {
    const int32 wL = imagesA[i].width();
    if (wL <= 0 || widthA % wL != 0) {
      throw ert_RangeError("int32 ebs_safeLog2( int32 widthA ): response image of width %i in "
                           "an image of width %i", wL, widthA);
    }
    const int32 levelL = ebs_safeLog2(widthA / wL);
    if (levelL < previousL || imagesA[i].height() != wL) {
      throw ert_Error("void updateLevels(): response image %i (%i x %i) out of level order",
                      static_cast<int32>(i), wL, imagesA[i].height());
    }
    previousL = levelL;
    levelArrL[i] = levelL;
    ++countsA.dataE[levelL];
  }
  levelsA = std::move(levelArrL);
}

// The four neighbours and weights of full-resolution position (xA, yA),
// given in units of 2^-shiftA of a reduced-level pixel, on a level image
// |wA| pixels wide (neighbours periodic).
struct egc_PyrSample {
  int32 i00, i10, i01, i11;
  float fx, fy;
};

inline egc_PyrSample egc_pyrSample(int64 xA, int64 yA, int32 shiftA, int32 wA) {
  const int64 sL = int64{1} << shiftA;
  const int32 x0L = static_cast<int32>(xA >> shiftA);
  const int32 y0L = static_cast<int32>(yA >> shiftA);
  const int32 x1L = x0L + 1 == wA ? 0 : x0L + 1;
  const int32 y1L = y0L + 1 == wA ? 0 : y0L + 1;
  return {x0L + y0L * wA,
          x1L + y0L * wA,
          x0L + y1L * wA,
          x1L + y1L * wA,
          static_cast<float>(xA & (sL - 1)) / static_cast<float>(sL),
          static_cast<float>(yA & (sL - 1)) / static_cast<float>(sL)};
}

inline float egc_pyrBilinear(const egc_PyrSample& sA, float a00A, float a10A, float a01A,
                             float a11A) {
  return (1.0f - sA.fy) * ((1.0f - sA.fx) * a00A + sA.fx * a10A) +
         sA.fy * ((1.0f - sA.fx) * a01A + sA.fx * a11A);
}

// The nearest integer (ties to even) of a finite position, else a range
// error.
inline int64 egc_pyrRound(float vA, const char* signatureA) {
  if (!(std::fabs(vA) < 1e9f)) {
    throw ert_RangeError("%s: position %g out of range", signatureA, static_cast<double>(vA));
  }
  return std::llrint(vA);
}

#endif  // TARSEL_GABORCUE_EGC_PYRCUEIMGFORM_H_
