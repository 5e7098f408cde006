/*
 * Builds the scaled work image and its integral tables for a sliding-window scan, and turns the
 * hits found in it into final records. start() copies the region and prepares the first scale;
 * each next() reworks that same copy for a larger scale, so going back needs a new start(). Within
 * a scale, updateSection() has to bring a window's rows into the band before place() points a
 * patch at them, and variance() then reads the tables through that patch. The merge functions work
 * on hits in region coordinates, and the region's corner is added once, at the very end.
 */
#include "tarsel_legacy/modules/facefinder/vlf_scanimage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/detector/vlf_anglemap.h"
#include "tarsel_legacy/modules/facefinder/vfr_imagehelpers.h"

namespace {

// A doubled copy beyond this many pixels is refused: the pyramid of a
// model's smallest scale would otherwise grow without bound.
constexpr int64 vlfScanMaxPixels = int64{1} << 24;

// Fixed text for the messages of updateSection(), which therefore do not carry the detector's
// class name as those built by signature() do.
const char* const vlfScanSectionFunction = "blf_ChannelDetector_updateIntImageSection";

}  // namespace

// The conditions are written as negated comparisons where a float is tested, so that a NaN fails
// them too. Later code leans on these limits: a step above 1 lets next() climb, and sides of 1 to
// 1024 keep the patch area between 1 and 2^20, so it fits an int32 and can be divided by.
void vlf_checkScanLayout(const vlf_ScanLayout& layoutA, const char* signatureA) {
  if (!(layoutA.scaleStepE > 1.0f)) throw ert_Error("%s:\nscale step must exceed 1", signatureA);
  if (layoutA.patchWidthE < 1 || layoutA.patchHeightE < 1 || layoutA.patchWidthE > 1024 ||
      layoutA.patchHeightE > 1024) {
    throw ert_Error("%s:\npatch size %i x %i out of range 1 ... 1024", signatureA,
                    layoutA.patchWidthE, layoutA.patchHeightE);
  }
  if (layoutA.borderWidthE < 0 || layoutA.borderWidthE > 1024 || layoutA.borderHeightE < 0 ||
      layoutA.borderHeightE > 1024) {
    throw ert_Error("%s:\nborder %i x %i out of range", signatureA, layoutA.borderWidthE,
                    layoutA.borderHeightE);
  }
  if (!(layoutA.borderSofteningE >= 0.0f && layoutA.borderSofteningE <= 1.0f)) {
    throw ert_Error("%s:\nborder softening %g out of range 0 ... 1", signatureA,
                    static_cast<double>(layoutA.borderSofteningE));
  }
  // Zero is allowed and means integral tables over the whole work image instead of a band.
  if (layoutA.sectionHeightE < 0) {
    throw ert_Error("%s:\nsection height %i is negative", signatureA, layoutA.sectionHeightE);
  }
}

std::string vlf_ScanImage::signature(const char* functionA) const {
  return std::string("void ") + classNameE + "::" + functionA + "() const";
}

// Brings the copy to the pyramid level just below the wanted scale, so that the resampling in
// createWorkImage() shrinks by a factor of about 1 to 2. Scale 3 halves once (level 1, factor
// 1.5); scale 0.5 doubles once (level -1, factor 1). The 0.001 in the exponent stops a scale a
// hair under a power of two from costing another doubling, so the factor can fall to about 0.9993.
void vlf_ScanImage::start(const eim_ByteImage& imageA, const ets_IntRect& regionA, float minScaleA,
                          float maxScaleA, const vlf_ScanLayout& layoutA) {
  layoutE = layoutA;
  invAreaE = 1.0f / static_cast<float>(layoutA.patchWidthE * layoutA.patchHeightE);
  copyE.exactSize(false);
  copyE.copy(imageA, regionA);
  levelE = 0;
  scaleE = minScaleA;
  const float wL = static_cast<float>(copyE.width());
  const float hL = static_cast<float>(copyE.height());
  const int32 pwL = layoutA.patchWidthE;
  const int32 phL = layoutA.patchHeightE;
  // The divisor is the smallest extent the scaled region may shrink to. A patch of 24 with a
  // border of 4 gives max(17, 12, 1) = 17, since the border fills part of the window; without this
  // option it is 25. A region 200 pixels high then allows scales up to about 11.8 or 8.
  if (layoutA.useBorderInEffMaxScaleE) {
    // At least one pixel, so that the largest scale stays finite.
    const int32 wxL = std::max({pwL - 2 * layoutA.borderWidthE + 1, pwL / 2, 1});
    const int32 wyL = std::max({phL - 2 * layoutA.borderHeightE + 1, phL / 2, 1});
    largestE = std::min(hL / static_cast<float>(wyL), wL / static_cast<float>(wxL));
  } else {
    largestE = std::min(hL / static_cast<float>(phL + 1), wL / static_cast<float>(pwL + 1));
  }
  // A cap of 0 is a real cap, not "no limit": the first scale is still prepared, and next() then
  // returns false at once.
  if (maxScaleA >= 0.0f) largestE = std::min(largestE, maxScaleA);
  while (std::exp2(static_cast<float>(levelE) - 0.001f) > scaleE) twice();
  while (std::exp2(static_cast<float>(levelE + 1)) < scaleE) halve();
  createWorkImage();
  createIntImages();
}

// On false nothing has changed, and the work image still belongs to the old scale. The second test
// ends the scan when float rounding leaves the product no larger than the current scale, which
// would otherwise repeat forever.
bool vlf_ScanImage::next() {
  const float nextL = layoutE.scaleStepE * scaleE;
  if (!(nextL < largestE) || !(nextL > scaleE)) return false;
  scaleE = nextL;
  while (std::exp2(static_cast<float>(levelE + 1)) < scaleE) halve();
  createWorkImage();
  createIntImages();
  return true;
}

// Counts work size minus patch size in each direction, borders included: a work width of 100 and a
// patch of 24 give 76 per row. The product is taken in 64 bits.
int64 vlf_ScanImage::positions() const {
  return static_cast<int64>(std::max(0, workWidth() - layoutE.patchWidthE)) *
         std::max(0, workHeight() - layoutE.patchHeightE);
}

// Replaces the copy by one of half the size; an odd last row or column is dropped. From level 0
// upwards each pixel is the rounded mean of a 2 x 2 block. Below level 0 the copy is a doubled one
// whose even pixels are the pixels before doubling, so taking the top left one undoes twice()
// without blurring.
void vlf_ScanImage::halve() {
  const int32 wL = copyE.width() / 2;
  const int32 hL = copyE.height() / 2;
  halfE.exactSize(false);
  halfE.size(wL, hL);
  for (int32 y = 0; y < hL; ++y) {
    const uint8* aL = copyE.row(2 * y);
    const uint8* bL = copyE.row(2 * y + 1);
    uint8* outL = halfE.row(y);
    for (int32 x = 0; x < wL; ++x) {
      outL[x] =
          levelE >= 0
              ? static_cast<uint8>((aL[2 * x] + aL[2 * x + 1] + bL[2 * x] + bL[2 * x + 1] + 2) >> 2)
              : aL[2 * x];
    }
  }
  copyE = halfE;
  // Raised only after the loop, which reads the old level to choose between averaging and picking.
  ++levelE;
}

// Doubles the copy by putting the source pixels at even coordinates and rounded means of
// neighbours between them; halve() relies on that layout. The last column and row have no further
// neighbour and are repeated.
void vlf_ScanImage::twice() {
  const int32 wL = copyE.width();
  const int32 hL = copyE.height();
  // Tested in 64 bits before anything is allocated. A copy of 2048 x 2048 reaches exactly 2^24
  // pixels when doubled and still passes.
  if (static_cast<int64>(wL) * hL * 4 > vlfScanMaxPixels) {
    throw ert_Error("%s:\nwork image of %i x %i pixels too large for scale %g",
                    signature("createWorkImage").c_str(), 2 * wL, 2 * hL,
                    static_cast<double>(scaleE));
  }
  halfE.exactSize(false);
  halfE.size(2 * wL, 2 * hL);
  for (int32 y = 0; y < hL; ++y) {
    const uint8* srcL = copyE.row(y);
    uint8* outL = halfE.row(2 * y);
    for (int32 x = 0; x < wL; ++x) {
      outL[2 * x] = srcL[x];
      outL[2 * x + 1] = x + 1 < wL ? static_cast<uint8>((srcL[x] + srcL[x + 1] + 1) >> 1) : srcL[x];
    }
  }
  // A second pass, because an odd row averages the even rows above and below it, and both must
  // already be complete.
  for (int32 y = 0; y < hL; ++y) {
    uint8* oddL = halfE.row(2 * y + 1);
    const uint8* aboveL = halfE.row(2 * y);
    if (y + 1 < hL) {
      const uint8* belowL = halfE.row(2 * y + 2);
      for (int32 x = 0; x < 2 * wL; ++x) {
        oddL[x] = static_cast<uint8>((aboveL[x] + belowL[x] + 1) >> 1);
      }
    } else {
      std::memcpy(oddL, aboveL, static_cast<size_t>(2 * wL));
    }
  }
  copyE = halfE;
  --levelE;
}

// Resamples the copy to the current scale inside the border. Rows are blended first, into rowBufE,
// and columns second, with positions and weights in 16.16 fixed point.
void vlf_ScanImage::createWorkImage() {
  // This limit is tighter than the one in vlf_checkScanLayout(), so a layout that passed there
  // with a border height of 32 or more is refused here.
  if (layoutE.borderHeightE > 31) {
    throw ert_Error("%s:\n borderHeightE >= 32", signature("createWorkImage").c_str());
  }
  const double factorL = static_cast<double>(scaleE) / std::exp2(static_cast<double>(levelE));
  // Source pixels per output pixel times 65536; a factor of 1.5 gives 98304. The lower bound of 1
  // keeps the division below from dividing by zero.
  const int64 qL = std::max<int64>(1, std::llround(factorL * 65536.0));
  const int32 srcWL = copyE.width();
  const int32 srcHL = copyE.height();
  // The quotient rounded up, less 1, so that size times step stays strictly inside the source.
  // With 100 source pixels, a factor of 1.5 gives 66 (the last one sampled at 97.5), and a factor
  // of 1 gives 99 because the division has no remainder. An empty source would give -1, which is
  // why the callers below test for it.
  const auto scaledL = [qL](int32 sizeA) {
    const int64 fullL = static_cast<int64>(sizeA) << 16;
    return static_cast<int32>(fullL / qL - (fullL % qL == 0 ? 1 : 0));
  };
  const int32 wL = srcWL > 0 ? std::max(0, scaledL(srcWL)) : 0;
  const int32 hL = srcHL > 0 ? std::max(0, scaledL(srcHL)) : 0;
  const int32 bwL = layoutE.borderWidthE;
  const int32 bhL = layoutE.borderHeightE;
  // The sum is made in 64 bits and includes the border. Passing this test also keeps the table
  // sizes in createIntImages() within int32.
  const int64 pixelsL = (static_cast<int64>(wL) + 2 * bwL) * (static_cast<int64>(hL) + 2 * bhL);
  if (pixelsL > vlfScanMaxPixels) {
    throw ert_Error("%s:\nwork image of %i x %i pixels too large",
                    signature("createWorkImage").c_str(), wL + 2 * bwL, hL + 2 * bhL);
  }
  workE.exactSize(false);
  workE.size(wL + 2 * bwL, hL + 2 * bhL);
  rowBufE.size(srcWL);
  // The source column and weight of every output column, once per scale.
  colIndexE.resize(static_cast<size_t>(wL));
  colWeightE.resize(static_cast<size_t>(wL));
  // The high bits of the position select the left source column, the low 16 bits weigh its right
  // neighbour: column 1 at factor 1.5 is 98304, so column 1 with weight 32768.
  for (int32 i = 0; i < wL; ++i) {
    const int64 xL = static_cast<int64>(i) * qL;
    colIndexE[static_cast<size_t>(i)] = static_cast<int32>(xL >> 16);
    colWeightE[static_cast<size_t>(i)] = static_cast<int32>(xL & 0xFFFF);
  }
  // Every product below stays within int32: pixels of 8 bits times weights
  // of 16, and row values of 14 bits times weights of 16 with weights
  // summing to 2^16.
  for (int32 j = 0; j < hL; ++j) {
    const int64 yL = static_cast<int64>(j) * qL;
    const int32 rL = static_cast<int32>(yL >> 16);
    const int32 fyL = static_cast<int32>(yL & 0xFFFF);
    const uint8* r0L = copyE.row(rL);
    // The clamp matters when the factor is slightly below 1, where the last output row can fall on
    // the last source row and has no row beneath it.
    const uint8* r1L = copyE.row(std::min(rL + 1, srcHL - 1));
    int16* bufL = rowBufE.dataE;
    for (int32 c = 0; c < srcWL; ++c) {
      // Shifting by 10 rather than 16 keeps 6 fraction bits for the second pass: 255 becomes
      // 16320, which fits an int16. The shift by 22 below removes those 6 bits together with the
      // 16 of the column weight.
      bufL[c] = static_cast<int16>((r0L[c] * (65536 - fyL) + r1L[c] * fyL) >> 10);
    }
    uint8* outL = workE.row(bhL + j) + bwL;
    const int32 lastL = srcWL - 1;
    for (int32 i = 0; i < wL; ++i) {
      const int32 kL = colIndexE[static_cast<size_t>(i)];
      const int32 fxL = colWeightE[static_cast<size_t>(i)];
      const int32 nextL = kL < lastL ? kL + 1 : lastL;
      outL[i] = static_cast<uint8>((bufL[kL] * (65536 - fxL) + bufL[nextL] * fxL) >> 22);
    }
  }
  // Must follow the resampling, since a softened border grows out of the image's edge pixels.
  fillBorder(wL, hL);
}

// Fills the frame around the wA x hA image. Without softening, or with an image under 2 pixels in
// a direction, the frame is plain grey 128; otherwise each ring is made from the ring inside it
// and drifts towards 128.
void vlf_ScanImage::fillBorder(int32 wA, int32 hA) {
  const int32 bwL = layoutE.borderWidthE;
  const int32 bhL = layoutE.borderHeightE;
  const int32 wwL = workE.width();
  const int32 whL = workE.height();
  const float softL = layoutE.borderSofteningE;
  if (softL == 0.0f || wA < 2 || hA < 2) {
    for (int32 y = 0; y < whL; ++y) {
      uint8* rowL = workE.row(y);
      if (y < bhL || y >= bhL + hA) {
        std::memset(rowL, 128, static_cast<size_t>(wwL));
      } else {
        std::memset(rowL, 128, static_cast<size_t>(bwL));
        std::memset(rowL + bwL + wA, 128, static_cast<size_t>(bwL));
      }
    }
    return;
  }
  // Fixed-point forms of the softening s and of (1 - s) * 128. A border pixel becomes s * p + (1 -
  // s) * 128: with s = 0.5, an edge pixel of 200 gives 164 in the first ring and 146 in the next.
  // At s = 1 there is no fading.
  const int64 aL = std::llround(static_cast<double>(softL) * 65536.0);
  const int64 bL = std::llround((1.0 - static_cast<double>(softL)) * 8388608.0);
  // Takes the sum of two pixels, so the offset is doubled and the shift is one more: 200 and 100
  // at s = 0.5 give 139, from their mean of 150.
  const auto pairL = [aL, bL](int32 sA) {
    return static_cast<uint8>(std::clamp<int64>((sA * aL + 2 * bL) >> 17, 0, 255));
  };
  // For the ends of a row or column, where only one of the two diagonal neighbours is available.
  const auto singleL = [aL, bL](int32 pA) {
    return static_cast<uint8>(std::clamp<int64>((pA * aL + bL) >> 16, 0, 255));
  };
  const int32 x0L = bwL;
  const int32 x1L = bwL + wA - 1;
  // Rows above and below the image, outward from it.
  for (int32 k = 0; k < bhL; ++k) {
    for (int32 sideL = 0; sideL < 2; ++sideL) {
      const int32 yL = sideL == 0 ? bhL - 1 - k : bhL + hA + k;
      const uint8* fromL = workE.row(sideL == 0 ? yL + 1 : yL - 1);
      uint8* toL = workE.row(yL);
      toL[x0L] = singleL(fromL[x0L]);
      toL[x1L] = singleL(fromL[x1L]);
      for (int32 x = x0L + 1; x < x1L; ++x) toL[x] = pairL(fromL[x - 1] + fromL[x + 1]);
    }
  }
  // Columns left and right, outward, over the full height.
  for (int32 k = 0; k < bwL; ++k) {
    // Runs after the rows because it also covers the border rows, and so fills the corners from
    // pixels written just before.
    for (int32 sideL = 0; sideL < 2; ++sideL) {
      const int32 xL = sideL == 0 ? bwL - 1 - k : bwL + wA + k;
      const int32 fromXL = sideL == 0 ? xL + 1 : xL - 1;
      workE.row(0)[xL] = singleL(workE.row(0)[fromXL]);
      workE.row(whL - 1)[xL] = singleL(workE.row(whL - 1)[fromXL]);
      for (int32 y = 1; y < whL - 1; ++y) {
        workE.row(y)[xL] = pairL(workE.row(y - 1)[fromXL] + workE.row(y + 1)[fromXL]);
      }
    }
  }
}

// Starts the band again at the top of the new work image. The tables have one more row and column
// than the pixels they cover, and the zeroed first row is what accumulateRows() builds on.
void vlf_ScanImage::createIntImages() {
  const int32 whL = workHeight();
  bandStartE = 0;
  if (layoutE.sectionHeightE == 0) {
    bandRowsE = whL;
  } else {
    // A band lower than the patch could not hold any window completely.
    if (layoutE.sectionHeightE < layoutE.patchHeightE) {
      throw ert_Error("%s:\nsectionHeightE (%i) too low",
                      signature("createSectionIntImages").c_str(), layoutE.sectionHeightE);
    }
    bandRowsE = std::min(layoutE.sectionHeightE, whL);
  }
  const int32 rowL = workWidth() + 1;
  const int32 entriesL = rowL * (bandRowsE + 1);
  sumE.size(entriesL);
  squareSumE.size(entriesL);
  std::fill(sumE.dataE, sumE.dataE + rowL, 0);
  std::fill(squareSumE.dataE, squareSumE.dataE + rowL, 0);
  accumulateRows(1, bandRowsE);
}

// Table rows firstTableRowA … firstTableRowA + countA − 1 from the rows above
// them and work rows bandStart + firstTableRowA − 1 …; sums wrap at 32 bits.
void vlf_ScanImage::accumulateRows(int32 firstTableRowA, int32 countA) {
  // Unsigned arithmetic makes the wrap well defined. A box sum from four wrapped entries is still
  // exact if the box's own sum is below 2^32; for squares of 255 that means up to 66051 pixels.
  const int32 rowL = workWidth() + 1;
  for (int32 r = firstTableRowA; r < firstTableRowA + countA; ++r) {
    const uint8* pixL = workE.row(bandStartE + r - 1);
    const uint32* upS =
        reinterpret_cast<const uint32*>(sumE.dataE) + static_cast<int64>(r - 1) * rowL;
    const uint32* upQ =
        reinterpret_cast<const uint32*>(squareSumE.dataE) + static_cast<int64>(r - 1) * rowL;
    uint32* outS = reinterpret_cast<uint32*>(sumE.dataE) + static_cast<int64>(r) * rowL;
    uint32* outQ = reinterpret_cast<uint32*>(squareSumE.dataE) + static_cast<int64>(r) * rowL;
    outS[0] = upS[0];
    outQ[0] = upQ[0];
    uint32 runS = 0;
    uint32 runQ = 0;
    for (int32 c = 0; c + 1 < rowL; ++c) {
      const uint32 pL = pixL[c];
      runS += pL;
      runQ += pL * pL;
      outS[c + 1] = upS[c + 1] + runS;
      outQ[c + 1] = upQ[c + 1] + runQ;
    }
  }
}

// Moves the band down so that it begins at firstA, or ends at the last work row if that comes
// first. With 100 rows and a band of 40 at row 0, a request for 24 rows from 30 moves it to 30;
// one from 65 then moves it to 60, not 65.
void vlf_ScanImage::updateSection(int32 firstA, int32 countA) {
  const int32 hL = layoutE.sectionHeightE;
  if (hL == 0) return;
  if (hL < countA) {
    throw ert_Error("%s:\nsectionHeightE (%i) too low", vlfScanSectionFunction, hL);
  }
  // Only the lower end is tested. Rows above the band are not brought back, so requests within a
  // scale have to go from top to bottom.
  if (firstA - bandStartE + countA <= hL) return;
  int32 dL = firstA - bandStartE;
  if (firstA + hL > workHeight()) dL = workHeight() - bandStartE - hL;
  // Since countA fits the band, this can happen only after the clipping above, when the rows asked
  // for reach past the end of the work image.
  if (dL <= 0) {
    throw ert_Error("%s:\nsection shift (%i) zero or negative", vlfScanSectionFunction, dL);
  }
  // A shift beyond the band's rows goes in steps that each keep a row to
  // continue the running sums from.
  for (int32 leftL = dL; leftL > 0;) {
    const int32 stepL = std::min(leftL, bandRowsE);
    shiftBand(stepL);
    leftL -= stepL;
  }
  if (bandStartE + bandRowsE < firstA + countA) {
    throw ert_Error("%s:\ninsufficient section shift (%i)", vlfScanSectionFunction, dL);
  }
}

// Keeps the lower table rows and computes the rest. With 40 rows and a shift of 30, table rows 30
// to 40 move to 0 to 10 and rows 11 to 40 are new. The first row is then no longer zero, which
// does no harm as only differences of entries are used.
void vlf_ScanImage::shiftBand(int32 dA) {
  const int32 rowL = workWidth() + 1;
  const int32 keptL = bandRowsE + 1 - dA;
  std::memmove(sumE.dataE, sumE.dataE + static_cast<int64>(dA) * rowL,
               sizeof(int32) * static_cast<size_t>(keptL) * rowL);
  std::memmove(squareSumE.dataE, squareSumE.dataE + static_cast<int64>(dA) * rowL,
               sizeof(int32) * static_cast<size_t>(keptL) * rowL);
  // Must precede accumulateRows(), which finds its pixel rows from the band's start.
  bandStartE += dA;
  accumulateRows(keptL, dA);
}

// The window's rows must lie in the band, as the table offset is counted from its first row. The
// patch receives bare pointers into the work image and tables, so it has to be placed again after
// updateSection() moves the band or next() changes the scale.
void vlf_ScanImage::place(vlf_Patch& patchA, int32 xA, int32 yA) const {
  const int32 rowL = workWidth() + 1;
  patchA.widthE = layoutE.patchWidthE;
  patchA.heightE = layoutE.patchHeightE;
  patchA.imgWidthE = workWidth();
  patchA.imgHeightE = workHeight();
  patchA.intWidthE = rowL;
  patchA.strideE = 1;
  patchA.xE = xA;
  patchA.yE = yA;
  patchA.pixelE = workE.row(yA) + xA;
  const int64 offsetL = static_cast<int64>(yA - bandStartE) * rowL + xA;
  patchA.sumE = sumE.dataE + offsetL;
  patchA.sqSumE = squareSumE.dataE + offsetL;
}

// Mean of the squares less the square of the mean, each from four table corners. Pixels 10, 10,
// 20, 20 give 250 - 225 = 25. Note that hL is the table offset of the window's lower edge, not its
// height.
float vlf_ScanImage::variance(const vlf_Patch& patchA) const {
  const int32 rowL = patchA.intWidthE;
  const int32 wL = patchA.widthE;
  const int64 hL = static_cast<int64>(patchA.heightE) * rowL;
  const auto boxL = [&](const int32* tA) {
    const uint32* pL = reinterpret_cast<const uint32*>(tA);
    return pL[hL + wL] - pL[hL] - pL[wL] + pL[0];
  };
  const float meanL = static_cast<float>(boxL(patchA.sumE)) * invAreaE;
  return static_cast<float>(boxL(patchA.sqSumE)) * invAreaE - meanL * meanL;
}

float vlf_wrappedRoll(float angleA) {
  // An infinite angle would keep the loops below running forever. The fmod does the same service
  // for large finite angles, where subtracting 360 may no longer change a float.
  if (!std::isfinite(angleA)) return angleA;
  if (std::fabs(angleA) > 720.0f) angleA = std::fmod(angleA, 360.0f);
  while (angleA > 180.0f) angleA -= 360.0f;
  while (angleA < -180.0f) angleA += 360.0f;
  return angleA;
}

// Equals tanh(x / 2), so the result lies between -1 and 1 and keeps the sign: an activity of 10000
// gives about 0.46. Each branch takes the exponential of a value not above 0, which cannot
// overflow.
float vlf_squashedActivity(float actA) {
  const float xL = 0.0001f * actA;
  if (xL > 0.0f) {
    const float eL = std::exp(-xL);
    return (1.0f - eL) / (1.0f + eL);
  }
  const float eL = std::exp(xL);
  return (eL - 1.0f) / (eL + 1.0f);
}

vde_DetInfo vlf_mergeHits(const vde_DetInfoArr& arrA, const ebs_IntArr& orderA, int32 offsetA,
                          int32 sizeA, int32 patchWidthA, int32 patchHeightA, float rollDevA,
                          float logScaleDevA, float centerDevA, const char* signatureA) {
  if (offsetA < 0 || sizeA < 1 || static_cast<int64>(offsetA) + sizeA > orderA.sizeE) {
    throw ert_Error("%s:\noffset + size out of range", signatureA);
  }
  // The order's entries are otherwise taken as they come (as are a negative
  // offset and an empty group): one outside the records would be read past
  // them.
  const auto memberL = [&](int32 iA) -> const vde_DetInfo& {
    const int32 indexL = orderA[offsetA + iA];
    if (indexL < 0 || indexL >= arrA.sizeE) {
      throw ert_Error("%s:\norder index out of range", signatureA);
    }
    return arrA[indexL];
  };
  // The most active member is the reference for the outlier tests; the first one wins a tie. The
  // same loop finds the largest channel index, which sizes the histogram.
  int32 bestL = 0;
  int32 gL = 0;
  for (int32 i = 0; i < sizeA; ++i) {
    if (memberL(i).actE > memberL(bestL).actE) bestL = i;
    gL = std::max(gL, memberL(i).gdxE);
  }
  // Channel indices are below the channel count; one beyond this is
  // refused rather than counted in a histogram of that size.
  if (gL > 65535) throw ert_Error("%s:\ngdx %i out of range", signatureA, gL);
  std::vector<int32> gdxCountL(static_cast<size_t>(gL) + 1, 0);
  const vde_DetInfo& bL = memberL(bestL);
  const float pwL = static_cast<float>(patchWidthA);
  const float phL = static_cast<float>(patchHeightA);
  const float bxL = bL.ulsE.xE + 0.5f * bL.ulsE.zE * pwL;
  const float byL = bL.ulsE.yE + 0.5f * bL.ulsE.zE * phL;
  const float bLogL = std::log(bL.ulsE.zE);
  float wSumL = 0.0f, tiltL = 0.0f, panL = 0.0f, rollL = 0.0f, cxL = 0.0f, cyL = 0.0f;
  float logL = 0.0f, actL = 0.0f;
  int32 hitL = 0;
  // |byActA|: each inlier weighs its act, else 1.
  const auto sumInliersL = [&](bool byActA) {
    wSumL = tiltL = panL = rollL = cxL = cyL = logL = actL = 0.0f;
    hitL = 0;
    std::fill(gdxCountL.begin(), gdxCountL.end(), 0);
    for (int32 i = 0; i < sizeA; ++i) {
      const vde_DetInfo& tL = memberL(i);
      // Rolls are averaged as wrapped differences from the best member's, so that 179 and -179
      // meet at 180 and not at 0.
      const float dRollL = vlf_wrappedRoll(tL.rollE - bL.rollE);
      const float lL = std::log(tL.ulsE.zE);
      const float xL = tL.ulsE.xE + 0.5f * tL.ulsE.zE * pwL;
      const float yL = tL.ulsE.yE + 0.5f * tL.ulsE.zE * phL;
      // The centre limit is relative: a fraction of the patch width at the member's own scale.
      if (std::fabs(dRollL) > rollDevA || std::fabs(lL - bLogL) > logScaleDevA ||
          std::hypot(xL - bxL, yL - byL) > centerDevA * pwL * tL.ulsE.zE) {
        continue;
      }
      const float wL = byActA ? tL.actE : 1.0f;
      wSumL += wL;
      tiltL += wL * tL.tiltE;
      panL += wL * tL.panE;
      rollL += wL * dRollL;
      cxL += wL * xL;
      cyL += wL * yL;
      logL += wL * lL;
      actL += tL.actE;
      hitL += tL.hitE;
      if (tL.gdxE >= 0) ++gdxCountL[static_cast<size_t>(tL.gdxE)];
    }
  };
  sumInliersL(true);
  // Inliers whose activities sum to 0 or less would place the record at
  // the origin with scale 1: they count equally instead.
  if (!(wSumL > 0.0f)) sumInliersL(false);
  // Zero remains possible only if no member passed the limits; the sums are then zero too.
  const float kL = wSumL > 0.0f ? 1.0f / wSumL : 0.0f;
  vde_DetInfo dL;
  dL.rollE = vlf_wrappedRoll(bL.rollE + kL * rollL);
  dL.tiltE = kL * tiltL;
  dL.panE = kL * panL;
  // The mean of logarithms is a geometric mean: scales 1 and 4 with equal weights give 2. The
  // corner is then found back from the mean centre, so a centre of 60 with patch 24 and scale 2
  // gives 36.
  const float sL = std::exp(kL * logL);
  dL.ulsE = ets_Float3DVec(kL * cxL - 0.5f * sL * pwL, kL * cyL - 0.5f * sL * phL, sL);
  dL.actE = actL;
  dL.hitE = hitL;
  // A tie goes to the lowest index, and so does a group without any index of 0 or more, which
  // yields 0.
  dL.gdxE =
      static_cast<int32>(std::max_element(gdxCountL.begin(), gdxCountL.end()) - gdxCountL.begin());
  return dL;
}

void vlf_placeTemplateGraph(const egp_SpatialGraph& templateA, const vde_DetInfo& infoA,
                            int32 patchWidthA, int32 patchHeightA, egp_SpatialGraph& graphA) {
  // The template is copied first and stays unchanged. The order of the steps matters: the turn
  // uses the patch centre in unscaled patch coordinates, and the corner is already in target
  // units, so it is added after scaling.
  graphA = templateA;
  const ets_Float3DMat poseL =
      vde_poseMat(ets_Float3DVec(infoA.tiltE, infoA.panE, infoA.rollE), vde_EULER_ROLL_PAN_TILT);
  graphA.mapNodes(poseL, ets_Float3DVec(static_cast<float>(patchWidthA) / 2.0f,
                                        static_cast<float>(patchHeightA) / 2.0f, 0.0f));
  graphA.scale(infoA.ulsE.zE, ets_Float3DVec(0.0f, 0.0f, 0.0f));
  graphA.translate(ets_Float3DVec(infoA.ulsE.xE, infoA.ulsE.yE, 0.0f));
  graphA.principalMatE = poseL;
}

vlf_Opinion vlf_rolledOpinion(const eim_ByteImage& imageA, const vlf_Feature& featureA,
                              const vde_DetInfo& infoA, float angleA, int32 patchWidthA,
                              int32 patchHeightA, eim_ByteImage& patchImageA,
                              ert_TmplArr<uint8>& warpBufA, ebs_IntArr& sumA, ebs_IntArr& sqSumA) {
  const float sL = infoA.ulsE.zE;
  const ets_Float2DAlt placeL(ets_Float2DVec(infoA.ulsE.xE, infoA.ulsE.yE),
                              ets_Float2DMat(sL, 0.0f, 0.0f, sL));
  ets_Float2DVec centerL;
  placeL.map(ets_Float2DVec(0.5f * static_cast<float>(patchWidthA),
                            0.5f * static_cast<float>(patchHeightA)),
             centerL);
  ets_Float2DAlt turnL;
  // The centre was mapped by placeL beforehand, so the turn is set up in image coordinates; the
  // factor converts degrees to radians.
  turnL.setRotation(angleA * 0.017453292519943295f, centerL);
  const ets_Float2DAlt patchToImageL = compose(turnL, placeL);
  patchImageA.exactSize(false);
  eim_filterWarpInterpolate(patchImageA, imageA, patchToImageL.inverted(), patchWidthA,
                            patchHeightA, warpBufA, 2.0f);
  vlf_Patch patchL;
  patchL.init(patchImageA, sumA, sqSumA);
  vlf_Opinion opinionL;
  opinionL.reset();
  featureA.evaluate(patchL, opinionL);
  return opinionL;
}

vde_DetInfo vlf_refineRoll(const eim_ByteImage& imageA, const vlf_Feature& featureA,
                           const vde_DetInfo& infoA, int32 patchWidthA, int32 patchHeightA,
                           eim_ByteImage& patchImageA, ert_TmplArr<uint8>& warpBufA,
                           ebs_IntArr& sumA, ebs_IntArr& sqSumA) {
  // A roll deviation of 10 tries -8, -4, 0, 4 and 8 degrees. Equal values keep the earlier, more
  // negative angle, and if no value beats the start value the roll stays as it was. The sum is not
  // wrapped, so 178 can become 186.
  const float stepL = 0.4f * featureA.specs().rollDevE;
  float bestValueL = -FLT_MAX;
  float bestAngleL = 0.0f;
  for (int32 k = -2; k <= 2; ++k) {
    const float angleL = static_cast<float>(k) * stepL;
    const float valueL = vlf_rolledOpinion(imageA, featureA, infoA, angleL, patchWidthA,
                                           patchHeightA, patchImageA, warpBufA, sumA, sqSumA)
                             .value();
    if (valueL > bestValueL) {
      bestValueL = valueL;
      bestAngleL = angleL;
    }
  }
  vde_DetInfo outL = infoA;
  outL.rollE = infoA.rollE + bestAngleL;
  return outL;
}

// Reads orderE, which finish() fills by grouping the same hits, so it is valid only after that
// step.
vde_DetInfo vlf_HitMerger::merge(const vde_DetInfoArr& hitsA, int32 offsetA, int32 sizeA,
                                 const Settings& settingsA) const {
  return vlf_mergeHits(hitsA, orderE, offsetA, sizeA, settingsA.patchWidthE, settingsA.patchHeightE,
                       settingsA.outlierRollDevE, settingsA.outlierLogScaleDevE,
                       settingsA.outlierCenterDevE, settingsA.mergeSignatureE);
}

vde_DetInfo vlf_HitMerger::refine(const eim_ByteImage& imageA, const ets_IntRect& regionA,
                                  const vlf_Feature& featureA, const vde_DetInfo& infoA,
                                  const Settings& settingsA) const {
  // The region's corner is added to a copy only, and just the roll is taken over from the result.
  // place() adds the corner to the record itself later, and doing it here as well would shift the
  // box twice.
  vde_DetInfo imageInfoL = infoA;
  imageInfoL.ulsE.xE += static_cast<float>(regionA.x1());
  imageInfoL.ulsE.yE += static_cast<float>(regionA.y1());
  vde_DetInfo outL = infoA;
  outL.rollE = vlf_refineRoll(imageA, featureA, imageInfoL, settingsA.patchWidthE,
                              settingsA.patchHeightE, rollPatchE, warpBufE, rollSumE, rollSqSumE)
                   .rollE;
  return outL;
}

// Not repeatable: a second call on the same record would add the corner and apply the angle maps
// again. The maps are cast without a check, so the settings must hold vlf_AngleMap objects or
// null.
void vlf_HitMerger::place(const ets_IntRect& regionA, const Settings& settingsA,
                          vde_DetInfo& infoA) {
  infoA.ulsE.xE += static_cast<float>(regionA.x1());
  infoA.ulsE.yE += static_cast<float>(regionA.y1());
  if (settingsA.panMapE != nullptr) {
    infoA.panE = static_cast<const vlf_AngleMap&>(*settingsA.panMapE).map(infoA.panE);
  }
  if (settingsA.tiltMapE != nullptr) {
    infoA.tiltE = static_cast<const vlf_AngleMap&>(*settingsA.tiltMapE).map(infoA.tiltE);
  }
}

// Corners are clamped one by one: in a 100 x 80 image, (-10, 20) to (50, 200) becomes (0, 20) to
// (50, 80). A region wholly outside collapses to nothing and so selects the whole image as well.
ets_IntRect vlf_scanRegion(const eim_ByteImage& imageA, const ets_IntRect& regionA) {
  ets_IntRect regionL;
  if (!regionA.isEmpty()) {
    regionL.set(
        std::clamp(regionA.x1(), 0, imageA.width()), std::clamp(regionA.y1(), 0, imageA.height()),
        std::clamp(regionA.x2(), 0, imageA.width()), std::clamp(regionA.y2(), 0, imageA.height()));
  }
  if (regionL.x2() <= regionL.x1() || regionL.y2() <= regionL.y1()) regionL = imageA.rect();
  return regionL;
}

// Returns a reference to the held object, or to one shared empty graph, so the caller must not
// outlive the stored object with it. The cast relies on the class having been established before,
// as vlf_checkStoredRef() does.
const egp_SpatialGraph& vlf_templateGraphOf(const ebs_ObjectRef& refA) {
  static const egp_SpatialGraph emptyL;
  const ebs_Object* objectL = refA.ptrE.get();
  return objectL == nullptr ? emptyL : static_cast<const egp_SpatialGraph&>(*objectL);
}

// A null reference passes, as does an object of a class derived from the wanted one.
void vlf_checkStoredRef(const ebs_ObjectRef& refA, const ebs_ClassId& cidA, const char* whatA,
                        const char* signatureA) {
  const ebs_Object* objectL = refA.ptrE.get();
  if (objectL != nullptr && !objectL->classId().isDerivedFrom(cidA)) {
    throw ert_Error("%s:\n%s must be %s, not %s", signatureA, whatA, cidA.nameE,
                    objectL->classId().nameE);
  }
}
