/*
 * Steps a window over an image at growing scales and evaluates features on it through summed
 * tables. assign() copies a region into the work image and prepares the first scale; nextScale()
 * and goToScale() go on from there, each time halving the work image as needed, resampling it into
 * a bordered scaled image and rebuilding the tables. Halving overwrites the work image, so scales
 * can only rise until the next assign(). The positions, tables and contrast map belong to the
 * current scale and are replaced with it.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_satscanner.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/scanfeature/vpf_feature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_form.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rollestimator.h"

namespace {
constexpr int32 vpfScannerVersion = 100;
constexpr const char* vpfScannerAssignSignature =
    "void vpf_SatScanner::assign( const eim_ByteImage& imageA, const ets_IntRect& regionA ) const";
}  // namespace

// The scale series must grow, else it never reaches its maximum: a step of
// 1 or less would scan without end, one just above 1 practically so.
void vpf_checkScaleStep(const char* signatureA, float scaleStepA) {
  // Written as a negated test so that NaN throws as well.
  if (!(scaleStepA > 1.0f)) vpf_throw(signatureA, "scale step must exceed 1");
  if (scaleStepA < vpf_minScaleStep) {
    vpf_throw(signatureA, "scale step (%f) too close to 1", static_cast<double>(scaleStepA));
  }
}

const ebs_ClassId& vpf_SatScanner::staticClassId() { return vpf_classIdArr[0x0C]; }

ebs_Object& vpf_SatScanner::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vpf_SatScanner>(
      objectA, "ebs_Object& vpf_SatScanner::operator=( const ebs_Object& objectA ) : "));
}

// Takes over the stored parameters alone, not the images and tables, so assign() has to run before
// the new settings are scanned with.
vpf_SatScanner& vpf_SatScanner::operator=(const vpf_SatScanner& scannerA) {
  patchWidthE = scannerA.patchWidthE;
  patchHeightE = scannerA.patchHeightE;
  minScaleE = scannerA.minScaleE;
  maxScaleE = scannerA.maxScaleE;
  scaleStepE = scannerA.scaleStepE;
  borderWidthE = scannerA.borderWidthE;
  borderHeightE = scannerA.borderHeightE;
  return *this;
}

void vpf_SatScanner::freeWorkMemory() {
  // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
  std::vector<uint8>().swap(workE);
  std::vector<uint8>().swap(scaledE);
  std::vector<uint32>().swap(rowBufferE);
  std::vector<uint32>().swap(sumE);
  std::vector<uint32>().swap(squareE);
  std::vector<float>().swap(contrastE);
  std::vector<float>().swap(rowContrastE);
  contrastValidE = false;
  workWidthE = workHeightE = widthE = heightE = 0;
}

// Sampling relies on this bound: with a step below one pixel, createWorkImage() could read past
// the last source row or column. NaN throws too.
void vpf_SatScanner::checkMinScale() const {
  if (!(minScaleE >= 1.0f)) {
    vpf_throw(vpfScannerAssignSignature, "minScaleE == %f < 1.0 is not allowed", minScaleE);
  }
}

void vpf_SatScanner::assign(const eim_ByteImage& imageA, const ets_IntRect& regionA) const {
  const char* const signatureL = vpfScannerAssignSignature;
  checkMinScale();
  vpf_checkScaleStep(signatureL, scaleStepE);
  // The stored sizes are otherwise taken as they come: a negative window
  // divides the largest scale by zero or steps off the tables, a negative
  // border sizes the scaled image below its content, and a border width
  // beyond the bound overflows its int32 width. (An empty window scans
  // nothing: no window has a contrast.)
  if (patchWidthE < 0 || patchHeightE < 0 || borderWidthE < 0 || borderWidthE > vpf_maxBorderWidth ||
      borderHeightE < 0) {
    vpf_throw(signatureL, "patch size or border out of range");
  }
  int32 x1L = 0, y1L = 0, x2L = imageA.widthE, y2L = imageA.heightE;
  // An empty region means the whole image; others are cut to it. In an image 640 wide, x from 600
  // to 700 becomes 600 to 640, a width of 40.
  if (!regionA.isEmpty()) {
    x1L = std::clamp(regionA.x1(), 0, imageA.widthE);
    x2L = std::clamp(regionA.x2(), 0, imageA.widthE);
    y1L = std::clamp(regionA.y1(), 0, imageA.heightE);
    y2L = std::clamp(regionA.y2(), 0, imageA.heightE);
    // A region given with its corners the other way round (non-zero area
    // too) would otherwise copy a section of negative size.
    if (x2L < x1L) std::swap(x1L, x2L);
    if (y2L < y1L) std::swap(y1L, y2L);
  }
  workWidthE = x2L - x1L;
  workHeightE = y2L - y1L;
  workE.resize(static_cast<size_t>(workWidthE) * workHeightE);
  for (int32 y = 0; y < workHeightE; ++y) {
    std::memcpy(workE.data() + static_cast<size_t>(y) * workWidthE,
                imageA.dataE + static_cast<int64>(y + y1L) * imageA.widthE + x1L,
                static_cast<size_t>(workWidthE));
  }
  scaleE = minScaleE;
  // The added 1 leaves a pixel of margin for the row or column that resampling may drop, and keeps
  // an empty window from dividing by zero. A 640 x 480 region with a 24 x 24 window gives min(480
  // / 25, 640 / 25) = 19.2. A negative maxScaleE sets no further limit.
  effMaxScaleE = std::min(static_cast<float>(workHeightE) / static_cast<float>(patchHeightE + 1),
                          static_cast<float>(workWidthE) / static_cast<float>(patchWidthE + 1));
  if (maxScaleE >= 0 && maxScaleE < effMaxScaleE) effMaxScaleE = maxScaleE;
  halvingsE = 0;
  // The order matters: halving fixes the source size and the remaining step, resampling sets the
  // scaled size and scan region, and the tables and start position are taken from those.
  haveHalvingsFor(scaleE);
  createWorkImage();
  buildTables();
  resetPosition();
}

// Halves until the remaining step is at most 2. Scale 5 needs two halvings and leaves 5 / 4 =
// 1.25; scale 4 needs one and leaves exactly 2, as the comparison is strict.
void vpf_SatScanner::haveHalvingsFor(float scaleA) const {
  while (std::ldexp(1.0, halvingsE + 1) < scaleA) halve();
}

// Works in place: a target pixel never lies beyond the source pixels still to be read. The added 2
// rounds to nearest, so 10, 11, 11, 11 gives 45 >> 2 = 11. An odd last row or column is dropped.
void vpf_SatScanner::halve() const {
  const int32 wL = workWidthE / 2;
  const int32 hL = workHeightE / 2;
  uint8* pL = workE.data();
  for (int32 y = 0; y < hL; ++y) {
    const uint8* r0L = pL + static_cast<size_t>(2 * y) * workWidthE;
    const uint8* r1L = r0L + workWidthE;
    for (int32 x = 0; x < wL; ++x) {
      pL[static_cast<size_t>(y) * wL + x] = static_cast<uint8>(
          (r0L[2 * x] + r0L[2 * x + 1] + r1L[2 * x] + r1L[2 * x + 1] + 2) >> 2);
    }
  }
  workWidthE = wL;
  workHeightE = hL;
  ++halvingsE;
}

void vpf_SatScanner::createWorkImage() const {
  if (borderHeightE >= 32) {
    vpf_throw("void vpf_SatScanner::createWorkImage() const", " borderHeightE >= 32");
  }
  // The remaining scale as a fixed-point step with 16 fraction bits, so 1.25 becomes 81920.
  const uint32 stepL = static_cast<uint32>(std::ldexp(static_cast<double>(scaleE), -halvingsE) * 65536.0);
  const uint64 w0L = static_cast<uint64>(workWidthE) << 16;
  const uint64 h0L = static_cast<uint64>(workHeightE) << 16;
  uint64 nL = stepL > 0 ? w0L / stepL : 0;
  uint64 mL = stepL > 0 ? h0L / stepL : 0;
  // Interpolation reads the next pixel too, so an exact fit gives up its last sample. At width 100
  // and step 1.25, 80 samples become 79; the last one lies at 78 * 1.25 = 97.5 and reads columns
  // 97 and 98.
  if (nL > 0 && nL * stepL >= w0L) --nL;
  if (mL > 0 && mL * stepL >= h0L) --mL;
  widthE = static_cast<int32>(nL) + 2 * borderWidthE;
  heightE = static_cast<int32>(mL) + 2 * borderHeightE;
  scanRectE.set(0, 0, widthE, heightE);
  scaledE.assign(static_cast<size_t>(widthE) * heightE, 128);
  rowBufferE.assign(static_cast<size_t>(workWidthE), 0);
  const uint8* pL = workE.data();
  for (uint32 j = 0; j < mL; ++j) {
    const uint32 gL = j * stepL;
    const uint32 fyL = gL & 0xFFFFu;
    const uint32 rL = gL >> 16;
    const uint8* row0L = pL + static_cast<size_t>(rL) * workWidthE;
    const uint8* row1L = row0L + workWidthE;
    for (int32 k = 0; k < workWidthE; ++k) {
      // Dropping 10 of the 16 fraction bits leaves 6, so that the second weighting stays within 32
      // bits: at most 255 * 64 * 65536, about 2^30. The later shift by 22 removes those 6 and the
      // 16 new ones.
      rowBufferE[k] = (row0L[k] * (65536u - fyL) + row1L[k] * fyL) >> 10;
    }
    uint8* outL = scaledE.data() + static_cast<size_t>(borderHeightE + j) * widthE + borderWidthE;
    for (uint32 l = 0; l < nL; ++l) {
      const uint32 oL = l * stepL;
      const uint32 fxL = oL & 0xFFFFu;
      const uint32 cL = oL >> 16;
      outL[l] = static_cast<uint8>((rowBufferE[cL + 1] * fxL + (65536u - fxL) * rowBufferE[cL]) >> 22);
    }
  }
}

void vpf_buildSatTables(const uint8* imageA, int32 widthA, int32 heightA,
                        std::vector<uint32>& sumA, std::vector<uint32>& squareA) {
  // The extra row and column of zeros let windows at the top and left edge use the same
  // four-corner difference as all others. For the rows 1 2 and 3 4 the last entries are 10 and,
  // for the squares, 30. The sums may wrap in a large image; a window's difference is still exact
  // as long as its own total fits 32 bits.
  const int32 rowL = widthA + 1;
  // Every entry is written: the first row and column 0, the rest summed.
  sumA.resize(static_cast<size_t>(rowL) * (heightA + 1));
  squareA.resize(sumA.size());
  std::fill(sumA.begin(), sumA.begin() + rowL, 0u);
  std::fill(squareA.begin(), squareA.begin() + rowL, 0u);
  for (int32 y = 0; y < heightA; ++y) {
    const uint8* srcL = imageA + static_cast<size_t>(y) * widthA;
    uint32 lineL = 0;
    uint32 lineSqL = 0;
    uint32* sL = sumA.data() + static_cast<size_t>(y + 1) * rowL;
    uint32* qL = squareA.data() + static_cast<size_t>(y + 1) * rowL;
    sL[0] = 0;
    qL[0] = 0;
    for (int32 x = 0; x < widthA; ++x) {
      lineL += srcL[x];
      lineSqL += static_cast<uint32>(srcL[x]) * srcL[x];
      sL[x + 1] = sL[x + 1 - rowL] + lineL;
      qL[x + 1] = qL[x + 1 - rowL] + lineSqL;
    }
  }
}

float vpf_tableActivity(const vpf_Feature& featureA, const uint32* sumA, const uint32* squareA,
                        int32 rowA, int32 xA, int32 yA, int32 patchWidthA, int32 patchHeightA,
                        float limitA) {
  // The position is not checked here: the caller must keep the window within the image. A
  // deviation of exactly -1 marks a rejected window, which is passed on as the activity.
  const size_t topL = static_cast<size_t>(yA) * rowA + xA;
  const float invDevL = vpf_windowInvDev(sumA, squareA, topL, rowA, patchWidthA, patchHeightA, limitA);
  if (invDevL == -1.0f) return -1.0f;
  return featureA.activity(sumA + topL, rowA, invDevL);
}

void vpf_SatScanner::buildTables() const {
  contrastValidE = false;
  vpf_buildSatTables(scaledE.data(), widthE, heightE, sumE, squareE);
}

void vpf_SatScanner::prepareContrast(float limitA) const {
  // The map holds for one limit and patch size, and those fields can change between calls, hence
  // the comparison. If the image is smaller than the window the map stays invalid and activity()
  // works from the tables.
  if (contrastValidE && contrastLimitE == limitA && contrastPatchWidthE == patchWidthE &&
      contrastPatchHeightE == patchHeightE) {
    return;
  }
  contrastValidE = false;
  if (widthE < patchWidthE || heightE < patchHeightE) return;
  const int32 rowL = widthE + 1;
  // One entry per window position: a 24 wide window in a 40 wide image has 17.
  contrastWidthE = widthE - patchWidthE + 1;
  contrastHeightE = heightE - patchHeightE + 1;
  contrastE.resize(static_cast<size_t>(contrastWidthE) * contrastHeightE);
  for (int32 y = 0; y < contrastHeightE; ++y) {
    float* outL = contrastE.data() + static_cast<size_t>(y) * contrastWidthE;
    const size_t topL = static_cast<size_t>(y) * rowL;
    for (int32 x = 0; x < contrastWidthE; ++x) {
      outL[x] = vpf_windowInvDev(sumE.data(), squareE.data(), topL + x, rowL, patchWidthE, patchHeightE, limitA);
    }
  }
  contrastLimitE = limitA;
  contrastPatchWidthE = patchWidthE;
  contrastPatchHeightE = patchHeightE;
  contrastValidE = true;
}

bool vpf_SatScanner::nextScale() const {
  const float sL = scaleStepE * scaleE;
  // A product that rounds back to the scale would never reach the maximum:
  // the series ends there.
  if (!(sL < effMaxScaleE) || !(sL > scaleE)) return false;
  scaleE = sL;
  haveHalvingsFor(scaleE);
  createWorkImage();
  buildTables();
  resetPosition();
  return true;
}

bool vpf_SatScanner::goToScale(float scaleA) const {
  // Nothing is rebuilt for the present scale, and the position stays where it was.
  if (scaleA == scaleE) return true;
  if (scaleA < scaleE) {
    vpf_throw("bool vpf_SatScanner::goToScale( float scaleA ) const",
              "scaleA < scaleE: This function can only handle increasing scales");
  }
  if (scaleA > effMaxScaleE) return false;
  scaleE = scaleA;
  haveHalvingsFor(scaleE);
  createWorkImage();
  buildTables();
  resetPosition();
  return true;
}

void vpf_SatScanner::resetPosition() const {
  xE = scanRectE.x1();
  yE = scanRectE.y1();
}

bool vpf_SatScanner::goTo(int32 xA, int32 yA) const {
  if (scanRectE.x1() != 0 || scanRectE.y1() != 0 || scanRectE.x2() != widthE ||
      scanRectE.y2() != heightE) {
    vpf_throw("bool vpf_SatScanner::goTo( int32 xA, int32 yA ) const",
              "This function may not be used when a (sub-) scan region was specified");
  }
  // A scaled image smaller than the window would make W − w negative, which
  // as unsigned lets every position through, off the tables.
  if (widthE < patchWidthE || heightE < patchHeightE) return false;
  // As unsigned, a negative coordinate becomes a huge one, so one comparison covers both ends. A
  // refused position leaves the current one unchanged.
  if (static_cast<uint32>(xA) > static_cast<uint32>(widthE - patchWidthE) ||
      static_cast<uint32>(yA) >= static_cast<uint32>(heightE - patchHeightE)) {
    return false;
  }
  xE = xA;
  yE = yA;
  return true;
}

bool vpf_SatScanner::goTo(const ets_Float3DVec& ulsA) const {
  // The z component is the scale; it has to be set first, since the mapping below divides by it.
  if (ulsA.zE != scaleE && !goToScale(ulsA.zE)) return false;
  int32 xL = 0;
  int32 yL = 0;
  toWorkCoords(ulsA, xL, yL);
  return goTo(xL, yL);
}

float vpf_SatScanner::activity(const vpf_Feature& featureA, float limitA) const {
  // The map is used when it was made for this limit and patch size and covers the position;
  // otherwise the same value is worked out from the tables.
  if (contrastValidE && limitA == contrastLimitE && patchWidthE == contrastPatchWidthE &&
      patchHeightE == contrastPatchHeightE && xE >= 0 && yE >= 0 && xE < contrastWidthE && yE < contrastHeightE) {
    const float invDevL = contrastE[static_cast<size_t>(yE) * contrastWidthE + xE];
    if (invDevL == -1.0f) return -1.0f;
    return featureA.activity(sumE.data() + static_cast<size_t>(yE) * (widthE + 1) + xE, widthE + 1, invDevL);
  }
  return vpf_tableActivity(featureA, sumE.data(), squareE.data(), widthE + 1, xE, yE, patchWidthE,
                           patchHeightE, limitA);
}

float vpf_SatScanner::angDeg(const vpf_RollEstimator& estimatorA, int32 xA, int32 yA,
                             float rollMidDegA, float rollRangeDegA, float* actA) const {
  // A negative position would read before the tables as well.
  if (xA < 0 || yA < 0 || xA > widthE - patchWidthE || yA > heightE - patchHeightE) {
    vpf_throw("float vpf_SatScanner::angDeg( const vpf_RollEstimator& estimatorA, int32 xA, int32 "
              "yA, float rollMidDegA, float rollRangeDegA ) const",
              "xA (%i) or yA (%i) out of range", static_cast<int>(xA), static_cast<int>(yA));
  }
  const int32 rowL = widthE + 1;
  const size_t topL = static_cast<size_t>(yA) * rowL + xA;
  const size_t bottomL = topL + static_cast<size_t>(patchHeightE) * rowL;
  const uint32 sumL = sumE[topL] + sumE[bottomL + patchWidthE] - sumE[topL + patchWidthE] - sumE[bottomL];
  const uint32 sqL = squareE[topL] + squareE[bottomL + patchWidthE] - squareE[topL + patchWidthE] -
                     squareE[bottomL];
  const double nL = static_cast<double>(patchWidthE) * patchHeightE;
  const double meanL = sumL / nL;
  const double varL = sqL / nL - meanL * meanL;
  // No contrast limit applies here, and a flat window gets 0 in place of a division by zero. The
  // pixels 10, 10, 20, 20 have mean 15 and variance 250 - 225 = 25, which gives 0.2.
  const float invDevL = varL > 0 ? static_cast<float>(1.0 / std::sqrt(varL)) : 0.0f;
  return estimatorA.angDeg(sumE.data() + topL, rowL, invDevL, rollMidDegA, rollRangeDegA, actA);
}

// The input counts from the corner of the assigned region at full size, and the border is added
// after scaling: x = 100 at scale 1.25 with a border of 4 gives 84.
void vpf_SatScanner::toWorkCoords(const ets_Float3DVec& ulsA, int32& xA, int32& yA) const {
  xA = vpf_roundToInt32(ulsA.xE / scaleE) + borderWidthE;
  yA = vpf_roundToInt32(ulsA.yE / scaleE) + borderHeightE;
}

esm_OutStream& vpf_SatScanner::write(esm_OutStream& outA) const {
  erf_writeHeader(outA, *this, vpfScannerVersion, false);
  erf_writeField(outA, "patch width =   ", patchWidthE);
  erf_writeField(outA, "patch height =  ", patchHeightE);
  erf_writeField(outA, "min scale =     ", minScaleE);
  erf_writeField(outA, "max scale =     ", maxScaleE);
  erf_writeField(outA, "scale step =    ", scaleStepE);
  erf_writeField(outA, "border width =  ", borderWidthE);
  erf_writeField(outA, "border height = ", borderHeightE);
  return outA;
}

esm_InStream& vpf_SatScanner::read(esm_InStream& inA) {
  // The values go straight into this object without a range check; assign() makes that check
  // before they are used.
  erf_readHeader(inA, *this, vpfScannerVersion, false);
  erf_readField(inA, "patch width =", patchWidthE);
  erf_readField(inA, "patch height =", patchHeightE);
  erf_readField(inA, "min scale =", minScaleE);
  erf_readField(inA, "max scale =", maxScaleE);
  erf_readField(inA, "scale step =", scaleStepE);
  erf_readField(inA, "border width =", borderWidthE);
  erf_readField(inA, "border height =", borderHeightE);
  return inA;
}
