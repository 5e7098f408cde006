/*
 * Finds where a feature responds by sliding its window over an integral image, and thins out
 * overlapping hits. erf_borderIntegralImage builds such a table with the edge pixels repeated into
 * the border. Both scans share erfScanModes, which gathers the windows with positive activity and
 * suppresses overlaps, or else falls back to the best single window. erf_searchMaximum looks for
 * one maximum around a given center at a fixed scale. Scans return window corners with the scale
 * in z, while the search takes and returns centers.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_scanfunctions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_numarrform.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr const char* erfScanSignature =
    "int32 erf_scan( const eim_IntImage& satA, const erf_ScanFeature& "
    "featureA, const "
    "erf_ScanParam& paramA, ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA, "
    "float overlapA, "
    "bool denseA )";

// Rounded to the nearest integer, halves to even. The window sizes and the
// grid step are otherwise held as 16-bit values; beyond 32767 they would
// wrap to negative sizes and let the scan run past the table, so they are
// held in 32 bits (far values saturate, where the conversion would be
// undefined).
int32 erfScanRound(float valueA) {
  // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
  return static_cast<int32>(std::clamp(std::nearbyint(valueA), -1.0e9f, 1.0e9f));
}

// Windows of |widthA| × |heightA| times their scale; |extraA| (ids or
// angles) moves with them when given.
template <class Extra>
int32 erfSuppress(float overlapA, int32 widthA, int32 heightA, ets_Float3DVecArr& posArrA,
                  ebs_FloatArr& actArrA, Extra* extraA) {
  // The arrays are otherwise taken to be of one length; entries beyond the
  // shortest are dropped rather than read or moved past its end.
  int32 nL = std::min(posArrA.sizeE, actArrA.sizeE);
  if (extraA != nullptr) nL = std::min(nL, extraA->sizeE);
  const auto areaL = [&](int32 kA) {
    const float sL = posArrA[kA].zE;
    return static_cast<float>(widthA) * sL * static_cast<float>(heightA) * sL;
  };
  // Area shared by two windows, each scaled by its own z. Two 20 × 20 windows at scale 1, one
  // shifted by 10 in x, share 10 × 20 = 200.
  const auto cutL = [&](int32 aA, int32 bA) {
    const ets_Float3DVec& pL = posArrA[aA];
    const ets_Float3DVec& qL = posArrA[bA];
    const float wL =
        std::min(pL.xE + widthA * pL.zE, qL.xE + widthA * qL.zE) - std::max(pL.xE, qL.xE);
    const float hL =
        std::min(pL.yE + heightA * pL.zE, qL.yE + heightA * qL.zE) - std::max(pL.yE, qL.yE);
    // Both sides must be positive: for windows lying apart diagonally both are negative, and their
    // product would pass for an overlap.
    return wL > 0.0f && hL > 0.0f ? wL * hL : 0.0f;
  };
  // Fills the gap with the last entry, so removal is cheap but does not keep the order. All arrays
  // move together, which keeps position, activity and extra value at one index.
  const auto removeL = [&](int32 kA) {
    --nL;
    posArrA[kA] = posArrA[nL];
    actArrA[kA] = actArrA[nL];
    if (extraA != nullptr) (*extraA)[kA] = (*extraA)[nL];
  };
  int32 i = 0;
  while (i < nL) {
    bool keepL = true;
    // Runs downward so that the entry removeL moves into slot j is one already compared with i.
    for (int32 j = nL - 1; j > i; --j) {
      // Measured against the smaller window, so a small one inside a large one counts as fully
      // covered. With overlapA 0.3, the shared 200 of two 400 windows exceeds 120, and one of them
      // goes.
      if (cutL(i, j) > overlapA * std::min(areaL(i), areaL(j))) {
        // On equal activities entry i is the one to go. The loop carries on after i has lost, so i
        // still removes weaker entries it overlaps.
        if (actArrA[i] > actArrA[j]) {
          removeL(j);
        } else {
          keepL = false;
        }
      }
    }
    if (keepL) {
      ++i;
    } else {
      // i does not advance here, because the slot now holds the former last entry, which has yet
      // to be tested.
      removeL(i);
    }
  }
  posArrA.size(nL, true);
  actArrA.size(nL, true);
  if (extraA != nullptr) extraA->size(nL, true);
  return nL;
}

float erfActivity(const eim_IntImage& satA, const erf_ScanFeature& featureA, int32 xA, int32 yA,
                  float sA, const int32* modeA) {
  return modeA == nullptr ? featureA.activity(satA, xA, yA, sA)
                          : featureA.activity(satA, xA, yA, sA, static_cast<uint32>(*modeA));
}

// erf_scan over the modes of |mirrorArrA|, or once unmirrored when it is
// null.
int32 erfScanModes(const eim_IntImage& satA, const erf_ScanFeature& featureA,
                   const erf_ScanParam& paramA, const ebs_IntArr* mirrorArrA,
                   ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA, ebs_IntArr* modeArrA,
                   float overlapA, bool denseA) {
  // Cleared before any early return, so a result of 0 comes with empty arrays.
  posArrA.size(0);
  actArrA.size(0);
  if (modeArrA != nullptr) modeArrA->size(0);
  ets_Float3DVec bestL(0.0f, 0.0f, 1.0f);
  float bestActL = -FLT_MAX;
  int32 bestModeL = 0;
  const ege_Cluster2D& clusterL = featureA.refCluster();
  // The distance between the first two reference points sets the scales and the grid step, so
  // fewer than two points give no scan.
  if (clusterL.size() < 2) return 0;
  const erf_ScanParam& prefL = featureA.preferredScanParam();
  // Written as a negation so that a factor that is not a number is refused too.
  if (!(prefL.scaleStepFactorE > 1.0f)) {
    throw ert_Error("%s:\nscale step factor must exceed 1", erfScanSignature);
  }
  const float dxL = clusterL[1].xE - clusterL[0].xE;
  const float dyL = clusterL[1].yE - clusterL[0].yE;
  const float dL = std::sqrt(dxL * dxL + dyL * dyL);
  const int32 wL = featureA.patchWidth();
  const int32 hL = featureA.patchHeight();
  const int32 twL = satA.width();
  const int32 thL = satA.height();
  // No scale when d is 0 (each limit 1) or the preferred start is not
  // positive.
  const std::vector<float> scalesL =
      dL > 0.0f ? erf_scanScales(paramA, prefL, dL, wL, hL, twL, thL) : std::vector<float>();
  const int32 modesL = mirrorArrA == nullptr ? 1 : mirrorArrA->sizeE;
  for (int32 k = 0; k < modesL; ++k) {
    const int32* modeL = mirrorArrA == nullptr ? nullptr : &(*mirrorArrA)[k];
    for (float sL : scalesL) {
      const int32 wsL = erfScanRound(static_cast<float>(wL) * sL);
      const int32 hsL = erfScanRound(static_cast<float>(hL) * sL);
      // The step grows with the scale: base 0.1 and distance 50 give 10 at scale 2. At scale 0.05
      // the value 0.25 rounds to 0, and without the lower limit of 1 the loops would not advance.
      const int32 stepL = std::clamp(erfScanRound(paramA.refGridBaseE * sL * dL), 1, 65535);
      // The upper bound is exclusive: in a table 100 high, a window 20 high starts at 79 at most,
      // and one as high as the table is not tried.
      for (int32 y = 0; y < thL - hsL; y += stepL) {
        for (int32 x = 0; x < twL - wsL; x += stepL) {
          const float aL = erfActivity(satA, featureA, x, y, sL, modeL);
          if (aL > 0.0f) {
            ebs_appendElement(posArrA,
                              ets_Float3DVec(static_cast<float>(x), static_cast<float>(y), sL));
            ebs_appendElement(actArrA, aL);
            // modeArrA is passed only together with mirrorArrA, so modeL is not null here.
            if (modeArrA != nullptr) ebs_appendElement(*modeArrA, *modeL);
            // Once there is a hit the fallback is no longer needed; no finite activity exceeds
            // this value, so tracking of the best window stops.
            bestActL = FLT_MAX;
          } else if (aL > bestActL) {
            bestActL = aL;
            bestL = ets_Float3DVec(static_cast<float>(x), static_cast<float>(y), sL);
            if (modeL != nullptr) bestModeL = *modeL;
          }
        }
      }
    }
  }
  if (posArrA.sizeE > 0) {
    // An overlap limit of 1 or more, or one that is not a number, turns suppression off and
    // returns the hits as found.
    if (!(overlapA < 1.0f)) return posArrA.sizeE;
    return modeArrA == nullptr
               ? erf_suppressOverlaps(overlapA, wL, hL, posArrA, actArrA)
               : erf_suppressOverlapsWithIds(overlapA, wL, hL, posArrA, actArrA, *modeArrA);
  }
  const int32 radiusL = erfScanRound(bestL.zE * paramA.refGridBaseE * dL);
  // Without a hit, the best window's surroundings are searched pixel by pixel at its own scale and
  // mode, one grid step to each side: a radius of 10 covers bxL − 10 to bxL + 9. A radius of 0
  // means the grid was already one pixel wide.
  if (denseA && radiusL > 0) {
    const int32 bxL = static_cast<int32>(bestL.xE);
    const int32 byL = static_cast<int32>(bestL.yE);
    const float sL = bestL.zE;
    const int32 x1L = std::min(bxL + radiusL, twL - erfScanRound(static_cast<float>(wL) * sL));
    const int32 y1L = std::min(byL + radiusL, thL - erfScanRound(static_cast<float>(hL) * sL));
    const int32* modeL = mirrorArrA == nullptr ? nullptr : &bestModeL;
    for (int32 y = std::max(byL - radiusL, 0); y < y1L; ++y) {
      for (int32 x = std::max(bxL - radiusL, 0); x < x1L; ++x) {
        const float aL = erfActivity(satA, featureA, x, y, sL, modeL);
        if (aL > bestActL) {
          bestActL = aL;
          bestL = ets_Float3DVec(static_cast<float>(x), static_cast<float>(y), sL);
        }
      }
    }
  }
  // The fallback is returned whatever its activity, so a count of 1 need not mean a hit and the
  // caller has to look at the activity. If no window was tried and the dense search adds none, the
  // entry is (0, 0, 1) with −FLT_MAX.
  ebs_appendElement(posArrA, bestL);
  ebs_appendElement(actArrA, bestActL);
  if (modeArrA != nullptr) ebs_appendElement(*modeArrA, bestModeL);
  return 1;
}

}  // namespace

void erf_borderIntegralImage(const eim_ByteImage& imageA, eim_IntImage& satA, int32 borderXA,
                             int32 borderYA) {
  const char* signatureL =
      "void erf_borderIntegralImage( const eim_ByteImage& "
      "imageA, eim_IntImage& satA, int32 "
      "borderXA, int32 borderYA )";
  const int32 wL = imageA.width();
  const int32 hL = imageA.height();
  const int64 outWL = static_cast<int64>(wL) + 2 * static_cast<int64>(borderXA);
  const int64 outHL = static_cast<int64>(hL) + 2 * static_cast<int64>(borderYA);
  // The table is otherwise sized (w + 2bx) × (h + 2by) unchecked: a negative
  // border would leave the image's rows, and a table past 2^28 entries its
  // int32 sizes and any memory. Each side is held to that limit before the
  // product, which would otherwise overflow.
  constexpr int64 limitL = int64{1} << 28;
  if (borderXA < 0 || borderYA < 0 || outWL > limitL || outHL > limitL || outWL * outHL > limitL) {
    throw ert_Error("%s:\nborder %i x %i out of range for an image of %i x %i", signatureL,
                    borderXA, borderYA, wL, hL);
  }
  satA.size(static_cast<int32>(outWL), static_cast<int32>(outHL));
  // An empty image has no edge pixel to repeat, and the clamps below would get an upper limit of
  // −1.
  if (wL == 0 || hL == 0) {
    std::fill(satA.dataE, satA.dataE + outWL * outHL, 0);
    return;
  }
  for (int32 y = 0; y < outHL; ++y) {
    // Rows outside the image take the nearest edge row: with a border of 2 and 5 rows, y 0 to 2
    // read row 0 and y 6 to 8 read row 4.
    const uint8* srcL = imageA.row(std::clamp(y - borderYA, 0, hL - 1));
    // Sums are formed unsigned, where overflow wraps by definition. Differences between entries
    // stay right as long as the rectangle's own sum fits 32 bits.
    uint32* outL = reinterpret_cast<uint32*>(satA.row(y));
    const uint32* upL = y > 0 ? reinterpret_cast<const uint32*>(satA.row(y - 1)) : nullptr;
    uint32 runL = 0;
    for (int32 x = 0; x < outWL; ++x) {
      runL += srcL[std::clamp(x - borderXA, 0, wL - 1)];
      // The row's running sum plus the entry above covers all pixels up to and including this one;
      // a 2 × 2 image of ones without a border gives 1, 2 and then 2, 4.
      outL[x] = runL + (upL != nullptr ? upL[x] : 0u);
    }
  }
}

int32 erf_scan(const eim_IntImage& satA, const erf_ScanFeature& featureA,
               const erf_ScanParam& paramA, ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA,
               float overlapA, bool denseA) {
  return erfScanModes(satA, featureA, paramA, nullptr, posArrA, actArrA, nullptr, overlapA, denseA);
}

int32 erf_scanMirrored(const eim_IntImage& satA, const erf_ScanFeature& featureA,
                       const erf_ScanParam& paramA, const ebs_IntArr& mirrorArrA,
                       ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA, ebs_IntArr& modeArrA,
                       float overlapA, bool denseA) {
  return erfScanModes(satA, featureA, paramA, &mirrorArrA, posArrA, actArrA, &modeArrA, overlapA,
                      denseA);
}

int32 erf_suppressOverlaps(float overlapA, int32 widthA, int32 heightA, ets_Float3DVecArr& posArrA,
                           ebs_FloatArr& actArrA) {
  // The type is spelled out because it cannot be deduced from nullptr; no ids are touched.
  return erfSuppress<ebs_IntArr>(overlapA, widthA, heightA, posArrA, actArrA, nullptr);
}

int32 erf_suppressOverlapsWithIds(float overlapA, int32 widthA, int32 heightA,
                                  ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA,
                                  ebs_IntArr& idArrA) {
  return erfSuppress(overlapA, widthA, heightA, posArrA, actArrA, &idArrA);
}

int32 erf_suppressOverlapsWithAngles(float overlapA, int32 widthA, int32 heightA,
                                     ets_Float3DVecArr& posArrA, ebs_FloatArr& actArrA,
                                     ebs_FloatArr& angleArrA) {
  return erfSuppress(overlapA, widthA, heightA, posArrA, actArrA, &angleArrA);
}

ets_Float3DVec erf_searchMaximum(const eim_IntImage& satA, const erf_Feature& featureA,
                                 const ets_Float3DVec& centerA, const ets_Float3DVec& rangeA,
                                 const ets_Float3DVec& stepA, float* actPtrA) {
  const float sL = centerA.zE;
  const int32 wL = featureA.patchWidth();
  const int32 hL = featureA.patchHeight();
  const int32 wsL = erfScanRound(static_cast<float>(wL) * sL);
  const int32 hsL = erfScanRound(static_cast<float>(hL) * sL);
  // Truncated toward zero; far values saturate, where the conversion would
  // be undefined.
  const auto truncL = [](float vA) { return static_cast<int32>(std::clamp(vA, -1.0e9f, 1.0e9f)); };
  const int32 rxL = erfScanRound(rangeA.xE * sL);
  const int32 ryL = erfScanRound(rangeA.yE * sL);
  // The limits apply to the window's corner, not its center, and are cut to the table. Center 100,
  // range 10, patch width 20 and scale 1 give corners 80 to 99, the end being exclusive.
  const int32 x0L =
      std::max(truncL(centerA.xE - static_cast<float>(rxL) - static_cast<float>(wsL >> 1)), 0);
  const int32 x1L =
      std::min(truncL(centerA.xE + static_cast<float>(rxL) - static_cast<float>(wsL >> 1)),
               satA.width() - wsL);
  const int32 y0L =
      std::max(truncL(centerA.yE - static_cast<float>(ryL) - static_cast<float>(hsL >> 1)), 0);
  const int32 y1L =
      std::min(truncL(centerA.yE + static_cast<float>(ryL) - static_cast<float>(hsL >> 1)),
               satA.height() - hsL);
  const int32 sxL = std::max(1, erfScanRound(stepA.xE * sL));
  const int32 syL = std::max(1, erfScanRound(stepA.yE * sL));
  // If no window lies within the limits or none scores above −1, the corner stays (0, 0) and the
  // activity −1.
  float bestL = -1.0f;
  int32 bxL = 0;
  int32 byL = 0;
  for (int32 y = y0L; y < y1L; y += syL) {
    for (int32 x = x0L; x < x1L; x += sxL) {
      const float aL = featureA.activity(satA, x, y, sL);
      if (aL > bestL) {
        bestL = aL;
        bxL = x;
        byL = y;
      }
    }
  }
  // With both steps at 1 each position has been tried already; otherwise the best grid point is
  // refined by moving to better neighbors.
  if (sxL > 1 || syL > 1) {
    for (int32 pass = 0; pass < 25; ++pass) {
      // The center is held for the whole pass, because bxL and byL change as better neighbors turn
      // up. A pass thus moves to the best of the eight, at most one pixel per axis.
      const int32 cxL = bxL;
      const int32 cyL = byL;
      bool betterL = false;
      for (int32 dy = -1; dy <= 1; ++dy) {
        for (int32 dx = -1; dx <= 1; ++dx) {
          const int32 x = cxL + dx;
          const int32 y = cyL + dy;
          if ((dx == 0 && dy == 0) || x < x0L || x >= x1L || y < y0L || y >= y1L) continue;
          const float aL = featureA.activity(satA, x, y, sL);
          if (aL > bestL) {
            bestL = aL;
            bxL = x;
            byL = y;
            betterL = true;
          }
        }
      }
      if (!betterL) break;
    }
  }
  if (actPtrA != nullptr) *actPtrA = bestL;
  // Uses the unrounded window size: corner 80, patch width 20 and scale 1.5 give center 95.
  return ets_Float3DVec(static_cast<float>(bxL) + static_cast<float>(wL) * sL / 2.0f,
                        static_cast<float>(byL) + static_cast<float>(hL) * sL / 2.0f, sL);
}

ets_Float3DVec erf_windowCorner(const ets_Float3DVec& centerA, int32 widthA, int32 heightA) {
  // The half size is an integer division made before scaling: center 100, width 25 and scale 2
  // give 100 − 2 × 12 = 76.
  return ets_Float3DVec(centerA.xE - centerA.zE * static_cast<float>(widthA / 2),
                        centerA.yE - centerA.zE * static_cast<float>(heightA / 2), centerA.zE);
}
