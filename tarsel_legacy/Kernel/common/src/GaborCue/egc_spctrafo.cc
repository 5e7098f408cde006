/*
 * Computes the Gabor responses of a bank at one image point, as amplitude and phase per kernel.
 * init must come first, as it builds the kernels; both jet forms then go through jetOf, which
 * rounds the position, lets rawJet correlate the masks with sections of the pyramid levels, and
 * corrects the phases for the fraction of a pixel. The const methods write to the shared jet,
 * section and cache, so a returned jet is overwritten by the next call and one object must not
 * serve two threads at once.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_spctrafo.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispsim.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_phase.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"

namespace {

constexpr int32 spcTrafoMaxCacheRows = 1024;

// |valueA| brought into [0, sizeA).
inline int32 spcTrafoWrap(int32 valueA, int32 sizeA) {
  // The remainder takes the sign of valueA, so -3 in a size of 16 gives -3 and then 13. sizeA must
  // be positive.
  const int32 restL = valueA % sizeA;
  return restL < 0 ? restL + sizeA : restL;
}

// The nearest whole pixel; positions are 16-bit.
int32 spcTrafoRound(float valueA, const char* signatureA) {
  // NaN needs the finiteness test, since its comparison with the limit is false.
  if (!std::isfinite(valueA) || std::fabs(valueA) > 32767.0f) {
    throw ert_RangeError("%s: position %g out of range", signatureA, static_cast<double>(valueA));
  }
  return static_cast<int32>(std::nearbyint(valueA));
}

}  // namespace

const ebs_ClassId& egc_SpcTrafo::staticClassId() { return egc_classIdArr[0x02]; }

ebs_Object& egc_SpcTrafo::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egc_SpcTrafo>(
      objectA, "ebs_Object& egc_SpcTrafo::operator=( const ebs_Object& objectA ): "));
  return *this;
}

egc_SpcTrafo& egc_SpcTrafo::operator=(const egc_SpcTrafo& trafoA) {
  if (&trafoA == this) return *this;
  imageWidthE = trafoA.imageWidthE;
  kernelArrE = trafoA.kernelArrE;
  // Cached responses belong to the kernels just replaced. A lookup compares positions only, so old
  // rows would be taken as valid for the new kernels.
  positionCacheE.clear();
  responseCacheE.clear();
  return *this;
}

bool egc_SpcTrafo::operator==(const ebs_Object& objectA) const {
  if (!objectA.classId().isDerivedFrom(staticClassId())) return false;
  const auto* otherL = dynamic_cast<const egc_SpcTrafo*>(&objectA);
  return otherL != nullptr && otherL->imageWidthE == imageWidthE;
}

void egc_SpcTrafo::free() {
  kernelArrE.clear();
  positionCacheE.clear();
  responseCacheE.clear();
}

esm_OutStream& egc_SpcTrafo::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  throw ert_NotImplementedError("esm_OutStream& egc_SpcTrafo::write( esm_OutStream& ) const: "
                                "function is not available");
}

esm_InStream& egc_SpcTrafo::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  throw ert_NotImplementedError("esm_InStream& egc_SpcTrafo::read( esm_InStream& ): function "
                                "is not available");
}

void egc_SpcTrafo::init(const egc_GaborParam& gaborParamA, int32 imageWidthA, int32 maxLevelA) {
  const int32 sizeL = gaborParamA.size();
  // Checked before the loop, which reads the sigma and precision arrays at each index of the bank.
  if (gaborParamA.sigmaArrE.sizeE < sizeL || gaborParamA.precisionArrE.sizeE < sizeL) {
    throw ert_Error("void egc_SpcTrafo::init( const egc_GaborParam& gaborParamA, int32 "
                    "imageWidthA, int32 maxLevelA ): the bank's arrays differ in size");
  }
  imageWidthE = imageWidthA;
  // Kernels already in the array are kept, so create returns at once for those whose parameters,
  // image width and level limit are unchanged.
  kernelArrE.resize(static_cast<size_t>(sizeL));
  for (int32 i = 0; i < sizeL; ++i) {
    kernelArrE[static_cast<size_t>(i)].create(gaborParamA.kArrE.dataE[i],
                                              gaborParamA.sigmaArrE.dataE[i],
                                              gaborParamA.precisionArrE.dataE[i], imageWidthA,
                                              maxLevelA);
  }
  jetE.gaborParamE = gaborParamA;
  jetE.size(sizeL);
  // Cached corners are wrapped into the level image and so never negative, which makes (-1, -1) a
  // certain miss. This drops the responses of the former kernels while the rows stay allocated.
  for (size_t r = 0; r < positionCacheE.size(); ++r) {
    positionCacheE[r].size(sizeL);
    responseCacheE[r].size(sizeL);
    for (int32 i = 0; i < sizeL; ++i) positionCacheE[r].dataE[i] = ets_Int2DVec(-1, -1);
  }
}

void egc_SpcTrafo::copyImageSection(const eim_Image& srcImageA, int32 xA, int32 yA, int32 widthA,
                                    int32 heightA) const {
  if (srcImageA.width() < widthA || srcImageA.height() < heightA) {
    throw ert_Error("egc_SpcTrafo::copyImageSection(): dstImage must not be larger than "
                    "srcImage");
  }
  // Only byte pixels are taken, since the block sums in rawJet rely on values of at most 255. They
  // are widened to int16 in the section to match the masks.
  const auto* byteL = dynamic_cast<const eim_ByteImage*>(&srcImageA);
  if (byteL == nullptr) {
    throw ert_Error("egc_SpcTrafo::copyImageSection(): srcImage '%s' holds no byte pixels",
                    srcImageA.classId().nameE);
  }
  const int32 srcWidthL = byteL->width();
  const int32 srcHeightL = byteL->height();
  sectionE.size(widthA, heightA);
  if (xA >= 0 && yA >= 0 && xA + widthA <= srcWidthL && yA + heightA <= srcHeightL) {
    // Inside the image nothing wraps.
    for (int32 r = 0; r < heightA; ++r) {
      const uint8* rowL = byteL->dataE + static_cast<int64>(yA + r) * srcWidthL + xA;
      int16* dstL = sectionE.dataE + static_cast<int64>(r) * widthA;
      for (int32 c = 0; c < widthA; ++c) dstL[c] = rowL[c];
    }
    return;
  }
  // Outside the border the image repeats. Five columns from 14 in a width of 16 are 14, 15, 0, 1
  // and 2; the start is wrapped once, and after that a comparison per step is enough.
  const int32 firstColumnL = spcTrafoWrap(xA, srcWidthL);
  for (int32 r = 0; r < heightA; ++r) {
    const uint8* rowL = byteL->dataE + static_cast<int64>(spcTrafoWrap(yA + r, srcHeightL)) *
                                           srcWidthL;
    int16* dstL = sectionE.dataE + static_cast<int64>(r) * widthA;
    int32 columnL = firstColumnL;
    for (int32 c = 0; c < widthA; ++c) {
      dstL[c] = rowL[columnL];
      if (++columnL == srcWidthL) columnL = 0;
    }
  }
}

// Fills the jet entries startA to startA + countA - 1 for a whole pixel and leaves the others
// alone; the caller checks the range. A negative cacheRowA means no cache. A row is keyed by mask
// corner and not by image, so it must stay with one image until init resets it.
void egc_SpcTrafo::rawJet(int32 xA, int32 yA, const eim_PyramidalImage& pyrA, int32 startA,
                          int32 countA, int32 cacheRowA) const {
  const int32 kernelsL = static_cast<int32>(kernelArrE.size());
  ets_Int2DVecArr* positionsL = nullptr;
  ebs_ComplexArr* responsesL = nullptr;
  if (cacheRowA >= 0) {
    if (cacheRowA >= spcTrafoMaxCacheRows) {
      throw ert_RangeError("const egc_APhCue& egc_SpcTrafo::jet(): cache row %i beyond %i",
                           cacheRowA, spcTrafoMaxCacheRows - 1);
    }
    if (static_cast<size_t>(cacheRowA) >= positionCacheE.size()) {
      positionCacheE.resize(static_cast<size_t>(cacheRowA) + 1);
      responseCacheE.resize(static_cast<size_t>(cacheRowA) + 1);
    }
    // Taken only after the resize above, which may move the rows and leave earlier pointers
    // dangling.
    positionsL = &positionCacheE[static_cast<size_t>(cacheRowA)];
    responsesL = &responseCacheE[static_cast<size_t>(cacheRowA)];
    // A row that is new or made for another number of kernels is sized here and marked as holding
    // nothing.
    if (positionsL->sizeE != kernelsL || responsesL->sizeE != kernelsL) {
      positionsL->size(kernelsL);
      responsesL->size(kernelsL);
      for (int32 i = 0; i < kernelsL; ++i) positionsL->dataE[i] = ets_Int2DVec(-1, -1);
    }
  }
  // Describes what sectionE holds, so that successive kernels with the same level, corner and mask
  // side share one copy. The size of -1 forces the first copy of a call, as the section may come
  // from another image.
  int32 lastSizeL = -1;
  int32 lastXL = 0;
  int32 lastYL = 0;
  int32 lastLevelL = -1;
  for (int32 i = startA; i < startA + countA; ++i) {
    const egc_SpcKernel& kernelL = kernelArrE[static_cast<size_t>(i)];
    const int32 levelL = kernelL.levelE;
    const int32 sizeL = kernelL.maskSize();
    const eim_Image& levelImageL = pyrA.image(levelL);
    const int32 levelWidthL = pyrA.width() >> levelL;
    const int32 levelHeightL = pyrA.height() >> levelL;
    if (levelWidthL < 1 || levelHeightL < 1) {
      throw ert_Error("egc_SpcTrafo::copyImageSection(): dstImage must not be larger than "
                      "srcImage");
    }
    // The point is brought to the level first, then moved back by half a mask. For x = 3, level 1
    // and side 9 that is 1 - 4 = -3, or 29 in a level 32 pixels wide.
    const int32 gxL = spcTrafoWrap((xA >> levelL) - sizeL / 2, levelWidthL);
    const int32 gyL = spcTrafoWrap((yA >> levelL) - sizeL / 2, levelHeightL);
    ebs_Complex rawL;
    if (positionsL != nullptr && positionsL->dataE[i].xE == gxL &&
        positionsL->dataE[i].yE == gyL) {
      // The response is cached before the phase factors are applied, so points in the same level
      // pixel share it: at level 2, x = 12 to 15 give one corner and differ only in the factors
      // below.
      rawL = responsesL->dataE[i];
    } else {
      if (positionsL != nullptr) positionsL->dataE[i] = ets_Int2DVec(gxL, gyL);
      if (sizeL != lastSizeL || gxL != lastXL || gyL != lastYL || levelL != lastLevelL) {
        copyImageSection(levelImageL, gxL, gyL, sizeL, sizeL);
        lastSizeL = sizeL;
        lastXL = gxL;
        lastYL = gyL;
        lastLevelL = levelL;
      }
      // 64-bit sums: equal to the 32-bit ones whenever those do not
      // overflow. The section holds byte pixels, so a product stays below
      // 2^23 in magnitude and blocks of 256 add up exactly in 32 bits.
      int64 reL = 0;
      int64 imL = 0;
      const int32 areaL = sizeL * sizeL;
      const int16* pixL = sectionE.dataE;
      const int16* realL = kernelL.realMaskE.dataE;
      const int16* imagL = kernelL.imagMaskE.dataE;
      // The largest block sum is 256 * 255 * 32768 = 2139095040, just under the 32-bit limit of
      // 2147483647.
      for (int32 p0 = 0; p0 < areaL; p0 += 256) {
        const int32 endL = std::min(areaL, p0 + 256);
        int32 blockReL = 0;
        int32 blockImL = 0;
        for (int32 p = p0; p < endL; ++p) {
          blockReL += pixL[p] * realL[p];
          blockImL += pixL[p] * imagL[p];
        }
        reL += blockReL;
        imL += blockImL;
      }
      // scaleE undoes the quantisation of the masks, which makes amplitudes of different kernels
      // comparable.
      rawL = {static_cast<float>(reL) * kernelL.scaleE, static_cast<float>(imL) * kernelL.scaleE};
      if (responsesL != nullptr) responsesL->dataE[i] = rawL;
    }
    // The low bits are the place inside the level pixel: x = 13 at level 2 is pixel 3, place 1.
    // Negative positions agree with the shift above, as -1 gives pixel -1, place 3.
    const int32 maskL = (1 << levelL) - 1;
    const ebs_Complex& pxL = kernelL.xPhaseE.dataE[xA & maskL];
    const ebs_Complex& pyL = kernelL.yPhaseE.dataE[yA & maskL];
    // Multiplying by the two unit factors turns the phase from the middle of the level pixel to
    // the point itself and leaves the amplitude as it was, up to rounding.
    const ebs_Complex xzL = {rawL.reE * pxL.reE - rawL.imE * pxL.imE,
                             rawL.reE * pxL.imE + rawL.imE * pxL.reE};
    const ebs_Complex zL = {xzL.reE * pyL.reE - xzL.imE * pyL.imE,
                            xzL.reE * pyL.imE + xzL.imE * pyL.reE};
    jetE.dataE[i].absE = std::sqrt(zL.reE * zL.reE + zL.imE * zL.imE);
    jetE.dataE[i].phaseE = ebs_complexPhase(zL);
  }
}

const egc_APhCue& egc_SpcTrafo::jetOf(float xA, float yA, const eim_PyramidalImage& pyrA,
                                      int32 startA, int32 countA, bool normaliseA,
                                      int32 cacheRowA) const {
  const char* signatureL =
      "const egc_APhCue& egc_SpcTrafo::jet( float xA, float yA, const eim_PyramidalImage& pyrA, "
      "... ) const";
  const int32 kernelsL = static_cast<int32>(kernelArrE.size());
  // Added in 64 bits so that a large startA and countA cannot overflow and slip past the test.
  if (startA < 0 || countA < 0 || static_cast<int64>(startA) + countA > kernelsL) {
    throw ert_RangeError("%s: range %i + %i outside the %i kernels", signatureL, startA, countA,
                         kernelsL);
  }
  if (jetE.sizeE != kernelsL) jetE.size(kernelsL);
  // The whole jet is cleared, because rawJet writes only the requested range and the rest would
  // keep values of the previous call.
  for (int32 i = 0; i < kernelsL; ++i) jetE.dataE[i] = ebs_AbsPhase{};
  const int32 xiL = spcTrafoRound(xA, signatureL);
  const int32 yiL = spcTrafoRound(yA, signatureL);
  rawJet(xiL, yiL, pyrA, startA, countA, cacheRowA);
  const float dxL = xA - static_cast<float>(xiL);
  const float dyL = yA - static_cast<float>(yiL);
  // A fraction of a pixel changes only the phase, by d * k with the y part negated as in the phase
  // tables; the amplitude of the rounded pixel is kept. At x = 10.25 with k = (pi/2, 0) and a
  // whole y, the phase moves by pi/8.
  if (dxL != 0.0f || dyL != 0.0f) {
    for (int32 i = startA; i < startA + countA; ++i) {
      const ets_Float2DVec& kL = kernelArrE[static_cast<size_t>(i)].kE;
      const int16 shiftL = egc_phaseCode(dxL * kL.xE - dyL * kL.yE);
      // Added as unsigned so that the sum wraps round instead of leaving the int16 range: 32000 +
      // 1000 becomes -32536.
      jetE.dataE[i].phaseE = static_cast<int16>(
          static_cast<uint16>(static_cast<uint16>(jetE.dataE[i].phaseE) +
                              static_cast<uint16>(shiftL)));
    }
  }
  if (normaliseA) jetE.normalize();
  return jetE;
}

const egc_APhCue& egc_SpcTrafo::jet(float xA, float yA, const eim_PyramidalImage& pyrA,
                                    int32 cacheRowA) const {
  // Covers the whole bank, so the norm is taken over a complete jet.
  return jetOf(xA, yA, pyrA, 0, static_cast<int32>(kernelArrE.size()), true, cacheRowA);
}

const egc_APhCue& egc_SpcTrafo::jet(float xA, float yA, const eim_PyramidalImage& pyrA,
                                    int32 startA, int32 countA, int32 cacheRowA) const {
  // Not normalised: the norm would cover only the chosen kernels, and amplitudes from different
  // ranges could no longer be compared.
  return jetOf(xA, yA, pyrA, startA, countA, false, cacheRowA);
}
