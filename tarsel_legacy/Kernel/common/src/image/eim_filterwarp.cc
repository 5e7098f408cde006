/*
 * Resamples a grey or two-channel byte image by walking the destination and looking up each
 * pixel's source position through the inverse of the given map. filterWarpRun drives the work: it
 * checks the target size, inverts the map into fixed point, may halve the region to be read into
 * the caller's buffer, sizes the destination and calls the sampler. The pixel source and the map
 * belong together, so a step that replaces one must adjust the other. Source and destination may
 * be one image, so the destination is sized after the last read of the source's own storage. Two
 * rectangle helpers stand apart from this.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"

namespace {

constexpr const char* filterWarpSignature =
    "void eim_filterWarp( eim_ByteImage& dstImageA, .... )";
// The unit test compares this text literally as the head of the replication error.
constexpr const char* filterWarpUvSignature =
    "void eim_filterWarp( eim_UVByteImage& dstImageA, .... )";

// A value in 16.16 fixed point: trunc(v × 65536 + 0.5), held in 32 bits.
int64 filterWarpFixed(float valueA) {
  // Adding 0.5 before the truncation rounds positive values to the nearest unit. A negative whole
  // number of units ends one unit higher: -0.5 becomes -32767.5 and then -32767. The 64-bit return
  // type lets callers multiply by pixel indices without leaving the range.
  return ebs_saturatingCast<int32>(static_cast<double>(valueA) * 65536.0 + 0.5);
}

// The inverse map in fixed point: the source position of destination
// pixel (X, Y) is (a11 X + a12 Y + tx, a21 X + a22 Y + ty). Positions are
// kept in 64 bits, so that no map overflows them.
struct filterWarpMap {
  // The translations are in the pixel units of the image being sampled, so a reduction of that
  // image has to rescale all six values.
  int64 a11E, a12E, a21E, a22E, txE, tyE;
  int64 xAt(int64 xA, int64 yA) const { return a11E * xA + a12E * yA + txE; }
  int64 yAt(int64 xA, int64 yA) const { return a21E * xA + a22E * yA + tyE; }
};

// The pixels being sampled: |channels| bytes a pixel, rows without gaps.
struct filterWarpSource {
  // Borrowed, not owned: it points into the source image or the caller's work buffer, and resizing
  // that storage may leave it stale.
  const uint8* pixelsE;
  int32 widthE;
  int32 heightE;
};

// Averages 2 × 2 blocks, dropping an odd last column or row: 5 × 4 pixels give 2 × 2. Working in
// place relies on the rising loop order and on a stride of at least widthA × Channels bytes,
// because each write then lands at or before the first byte of its own block and never on a byte
// still to be read.
template <int Channels>
void filterWarpReduce(const uint8* srcA, int64 strideA, int32 widthA, int32 heightA, uint8* outA) {
  const int32 halfWidthL = widthA / 2;
  const int32 halfHeightL = heightA / 2;
  for (int32 j = 0; j < halfHeightL; ++j) {
    const uint8* pL = srcA + 2 * j * strideA;
    const uint8* qL = pL + strideA;
    uint8* toL = outA + static_cast<int64>(j) * halfWidthL * Channels;
    for (int32 i = 0; i < halfWidthL; ++i) {
      for (int32 c = 0; c < Channels; ++c) {
        const int32 aL = (2 * i) * Channels + c;
        const int32 bL = aL + Channels;
        // The 2 rounds the quarter half up: 0, 255, 255, 0 sum to 510 and give 512 >> 2 = 128.
        // Four times 255 gives 1022 >> 2 = 255, so the cast loses nothing.
        toL[i * Channels + c] = static_cast<uint8>((pL[aL] + pL[bL] + qL[aL] + qL[bL] + 2) >> 2);
      }
    }
  }
}

// One channel at (x, y) in fixed point: bilinear inside, the border
// repeated outside, as the warp's rules state.
template <int Channels>
uint8 filterWarpBilinear(const filterWarpSource& sA, int64 xA, int64 yA, int32 channelA) {
  // The shift floors, also below zero, and the masks below give the matching fraction from 0 to
  // 65535: position -0.25 is column -1 with fraction 0.75. Tests for the left and top borders
  // therefore look at the sign of the whole position.
  const int64 cL = xA >> 16;
  const int64 rL = yA >> 16;
  const int32 fxL = static_cast<int32>(xA & 0xFFFF);
  const int32 fyL = static_cast<int32>(yA & 0xFFFF);
  const int32 wL = sA.widthE;
  const int32 hL = sA.heightE;
  auto pL = [&](int64 colA, int64 rowA) -> int32 {
    return sA.pixelsE[(rowA * wL + colA) * Channels + channelA];
  };
  // Blends two pixels with weights that sum to 65536. The sum stays below 2^24, so 32 bits hold
  // it; 0 and 100 at fraction 32768 give 3309568 >> 16 = 50.
  auto alongL = [](int32 aA, int32 bA, int32 fA) {
    return static_cast<uint8>((aA * (65536 - fA) + bA * fA + 0x8000) >> 16);
  };
  // A row below must exist for the vertical blend. The last row is excluded here and handled with
  // the rows outside, where reading rL + 1 would leave the image.
  if (rL >= 0 && rL < hL - 1) {
    if (xA < 0) return alongL(pL(0, rL), pL(0, rL + 1), fyL);
    // From the last column on there is no right neighbour, so the column is held and the blend is
    // vertical alone.
    if (cL >= wL - 1) return alongL(pL(wL - 1, rL), pL(wL - 1, rL + 1), fyL);
    // The horizontal blends keep 4 extra bits, so that rounding twice costs little: 0 and 100 at
    // one half give 800, which is 50 × 16. The vertical blend removes those 4 bits and the 16 of
    // its weight by the shift of 20, and its largest sum, about 4080 × 65536, still fits 32 bits.
    const int32 topL = (pL(cL, rL) * (65536 - fxL) + pL(cL + 1, rL) * fxL + 2048) >> 12;
    const int32 bottomL = (pL(cL, rL + 1) * (65536 - fxL) + pL(cL + 1, rL + 1) * fxL + 2048) >> 12;
    return static_cast<uint8>((topL * (65536 - fyL) + bottomL * fyL + 0x80000) >> 20);
  }
  // The nearest border row stands in for the missing ones, so the blend is horizontal at most. A
  // source of one row always comes here.
  const int64 rowL = yA < 0 ? 0 : hL - 1;
  if (xA < 0) return static_cast<uint8>(pL(0, rowL));
  if (cL >= wL - 1) return static_cast<uint8>(pL(wL - 1, rowL));
  return alongL(pL(cL, rowL), pL(cL + 1, rowL), fxL);
}

// Both switches are template parameters, so the inner loops carry no runtime test for the mode or
// the channel count. Source and destination must not overlap.
template <int Channels, bool Interpolate>
void filterWarpSample(const filterWarpSource& sA, const filterWarpMap& mA, uint8* dstA,
                      int32 widthA, int32 heightA) {
  const int32 wL = sA.widthE;
  const int32 hL = sA.heightE;
  // Inside means that the right and lower neighbours exist too, which the unchecked path reads.
  // Testing four corners is enough because an affine map turns the destination into a
  // parallelogram, and one whose corners lie in a rectangle lies in it entirely.
  auto insideL = [&](int64 xA, int64 yA) {
    return xA >= 0 && (xA >> 16) < wL - 1 && yA >= 0 && (yA >> 16) < hL - 1;
  };
  // When the corners map inside, every pixel does.
  const bool allInsideL =
      Interpolate && insideL(mA.xAt(0, 0), mA.yAt(0, 0)) &&
      insideL(mA.xAt(widthA - 1, 0), mA.yAt(widthA - 1, 0)) &&
      insideL(mA.xAt(0, heightA - 1), mA.yAt(0, heightA - 1)) &&
      insideL(mA.xAt(widthA - 1, heightA - 1), mA.yAt(widthA - 1, heightA - 1));
  const int64 strideL = static_cast<int64>(wL) * Channels;
  for (int32 j = 0; j < heightA; ++j) {
    int64 xL = mA.xAt(0, j);
    int64 yL = mA.yAt(0, j);
    uint8* toL = dstA + static_cast<int64>(j) * widthA * Channels;
    // Stepping by the integer coefficients gives exactly xAt(i, j) and yAt(i, j), without
    // accumulated rounding.
    for (int32 i = 0; i < widthA; ++i, xL += mA.a11E, yL += mA.a21E) {
      if constexpr (!Interpolate) {
        // Rounds to the nearest pixel, halves upward: position 0.5 is 32768, which gives (1 + 1)
        // >> 1 = 1. The clamp then repeats the border.
        const int64 colL = std::clamp<int64>(((xL >> 15) + 1) >> 1, 0, wL - 1);
        const int64 rowL = std::clamp<int64>(((yL >> 15) + 1) >> 1, 0, hL - 1);
        for (int32 c = 0; c < Channels; ++c) {
          toL[i * Channels + c] = sA.pixelsE[rowL * strideL + colL * Channels + c];
        }
      } else if (allInsideL) {
        // The same arithmetic as in filterWarpBilinear without its border tests. A change to the
        // rounding must be made in both, or a pixel's value would depend on whether the whole
        // destination maps inside.
        const int32 fxL = static_cast<int32>(xL & 0xFFFF);
        const int32 fyL = static_cast<int32>(yL & 0xFFFF);
        const uint8* pL = sA.pixelsE + (yL >> 16) * strideL + (xL >> 16) * Channels;
        const uint8* qL = pL + strideL;
        for (int32 c = 0; c < Channels; ++c) {
          const int32 topL = (pL[c] * (65536 - fxL) + pL[c + Channels] * fxL + 2048) >> 12;
          const int32 bottomL = (qL[c] * (65536 - fxL) + qL[c + Channels] * fxL + 2048) >> 12;
          toL[i * Channels + c] =
              static_cast<uint8>((topL * (65536 - fyL) + bottomL * fyL + 0x80000) >> 20);
        }
      } else {
        for (int32 c = 0; c < Channels; ++c) {
          toL[i * Channels + c] = filterWarpBilinear<Channels>(sA, xL, yL, c);
        }
      }
    }
  }
}

// The warp of either image kind, |Channels| bytes a pixel.
template <int Channels, class Image>
void filterWarpRun(Image& dstA, const Image& srcA, const ets_Float2DAlt& altA, int32 widthA,
                   int32 heightA, ert_TmplArr<uint8>& bufferA, float maxStepA, bool interpolateA,
                   const char* signatureA) {
  // Comes before the destination and the buffer are touched.
  eim_checkTargetSize(signatureA, widthA, heightA);
  const int32 wL = srcA.widthE;
  const int32 hL = srcA.heightE;
  // Without pixels or without an inverse there is nothing to sample. sizeE counts pixels, so the
  // clearing below multiplies by the pixel size, which is two bytes for the chroma kind.
  if (wL == 0 || hL == 0 || altA.matE.det() == 0) {
    dstA.size(widthA, heightA);
    std::memset(static_cast<void*>(dstA.dataE), 0, static_cast<size_t>(dstA.sizeE) * sizeof(*dstA.dataE));
    return;
  }
  // The caller's map leads from source to destination, while the sampler asks where a destination
  // pixel comes from.
  const ets_Float2DAlt inverseL = altA.inverted();
  filterWarpMap mL{filterWarpFixed(inverseL.matE.a11E), filterWarpFixed(inverseL.matE.a12E),
                   filterWarpFixed(inverseL.matE.a21E), filterWarpFixed(inverseL.matE.a22E),
                   filterWarpFixed(inverseL.vecE.xE),   filterWarpFixed(inverseL.vecE.yE)};
  filterWarpSource sourceL{reinterpret_cast<const uint8*>(srcA.dataE), wL, hL};
  bool inBufferL = false;
  if (maxStepA > 0) {
    const int64 limitL = ebs_saturatingCast<int32>(static_cast<double>(maxStepA) * 65536.0);
    // The larger component gives the step along a destination row and along a column, and the
    // smaller of the two steps decides. With steps of 4 and 1.5 and a limit of 2 nothing is
    // reduced, so the finer direction is not blurred.
    const int64 stepL = std::min(std::max(std::abs(mL.a11E), std::abs(mL.a21E)),
                                 std::max(std::abs(mL.a12E), std::abs(mL.a22E)));
    if (limitL < stepL) {
      // Finds the fewest halvings that bring the step within the limit: a step of 4 needs one for
      // a limit of 2 or 3, two for a limit of 1. The count then falls until at least 2 pixels
      // remain each way, the least that bilinear sampling can blend.
      int32 i = 1;
      while ((stepL >> i) > limitL) ++i;
      while (i > 0 && (wL >> i) <= 1) --i;
      while (i > 0 && (hL >> i) <= 1) --i;
      // The part of the source that the destination reads.
      int64 minXL = INT64_MAX, minYL = INT64_MAX, maxXL = INT64_MIN, maxYL = INT64_MIN;
      // Extremes of an affine map lie at the corners. Using widthA and heightA rather than the
      // last indices takes in one pixel more than is sampled.
      for (const int64 xL : {int64{0}, static_cast<int64>(widthA)}) {
        for (const int64 yL : {int64{0}, static_cast<int64>(heightA)}) {
          minXL = std::min(minXL, mL.xAt(xL, yL) >> 16);
          maxXL = std::max(maxXL, mL.xAt(xL, yL) >> 16);
          minYL = std::min(minYL, mL.yAt(xL, yL) >> 16);
          maxYL = std::max(maxYL, mL.yAt(xL, yL) >> 16);
        }
      }
      const int64 leftL = std::max<int64>(minXL, 0);
      const int64 topL = std::max<int64>(minYL, 0);
      // One of the 2 added pixels makes the end exclusive, the other is the right neighbour of the
      // blend. A region wholly outside the source gives a size of zero or less, which drives the
      // count of halvings down to 0.
      const int64 boxWidthL = std::min<int64>(std::max<int64>(maxXL + 2, 0), wL) - leftL;
      const int64 boxHeightL = std::min<int64>(std::max<int64>(maxYL + 2, 0), hL) - topL;
      while (i > 0 && (boxWidthL >> i) < 2) --i;
      while (i > 0 && (boxHeightL >> i) < 2) --i;
      if (i > 0) {
        // Sized for the first halving; later ones are smaller and run in place.
        bufferA.size(static_cast<int32>((boxWidthL / 2) * (boxHeightL / 2) * Channels));
        const int64 strideL = static_cast<int64>(wL) * Channels;
        // Reads the box with the stride of the full source and writes to the buffer, so the source
        // image stays unchanged.
        filterWarpReduce<Channels>(sourceL.pixelsE + topL * strideL + leftL * Channels, strideL,
                                   static_cast<int32>(boxWidthL), static_cast<int32>(boxHeightL),
                                   bufferA.dataE);
        int32 curWidthL = static_cast<int32>(boxWidthL / 2);
        int32 curHeightL = static_cast<int32>(boxHeightL / 2);
        for (int32 k = 1; k < i; ++k) {
          filterWarpReduce<Channels>(bufferA.dataE, static_cast<int64>(curWidthL) * Channels,
                                     curWidthL, curHeightL, bufferA.dataE);
          curWidthL /= 2;
          curHeightL /= 2;
        }
        sourceL = {bufferA.dataE, curWidthL, curHeightL};
        // Moves the map into the reduced box: subtract its corner, then divide by 2^i. With leftL
        // = 10 and i = 1, source position 14 becomes (14 - 10) / 2 = 2, and a step of 4 becomes 2.
        mL.a11E >>= i;
        mL.a12E >>= i;
        mL.a21E >>= i;
        mL.a22E >>= i;
        mL.txE = (mL.txE - leftL * 65536) >> i;
        mL.tyE = (mL.tyE - topL * 65536) >> i;
        inBufferL = true;
      }
    }
  }
  // Warping an image onto itself would overwrite pixels still to be read, so they are copied
  // first. After a reduction the buffer already holds what is sampled.
  if (!inBufferL && &dstA == &srcA) {
    const int64 bytesL = static_cast<int64>(wL) * hL * Channels;
    // The buffer takes a 32-bit size, so a larger count has to stop here before the cast cuts it.
    if (bytesL > INT32_MAX) ert_throwAllocationError(signatureA, bytesL, 1);
    bufferA.size(static_cast<int32>(bytesL));
    std::memcpy(bufferA.dataE, sourceL.pixelsE, static_cast<size_t>(bytesL));
    sourceL.pixelsE = bufferA.dataE;
  }
  // The source's own pixels are no longer needed if both are one image. The data pointer is
  // fetched after the sizing, which may replace the storage.
  dstA.size(widthA, heightA);
  uint8* toL = reinterpret_cast<uint8*>(dstA.dataE);
  if (interpolateA) {
    filterWarpSample<Channels, true>(sourceL, mL, toL, widthA, heightA);
  } else {
    filterWarpSample<Channels, false>(sourceL, mL, toL, widthA, heightA);
  }
}

}  // namespace

void eim_filterWarpInterpolate(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                               const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                               ert_TmplArr<uint8>& bufferA, float maxStepA) {
  filterWarpRun<1>(dstImageA, srcImageA, altA, widthA, heightA, bufferA, maxStepA, true,
                   filterWarpSignature);
}

void eim_filterWarpReplicate(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                             const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                             ert_TmplArr<uint8>& bufferA, float maxStepA) {
  filterWarpRun<1>(dstImageA, srcImageA, altA, widthA, heightA, bufferA, maxStepA, false,
                   filterWarpSignature);
}

void eim_filterWarpInterpolate(eim_UVByteImage& dstImageA, const eim_UVByteImage& srcImageA,
                               const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                               ert_TmplArr<uint8>& bufferA, float maxStepA) {
  filterWarpRun<2>(dstImageA, srcImageA, altA, widthA, heightA, bufferA, maxStepA, true,
                   filterWarpUvSignature);
}

void eim_filterWarp(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                    ert_TmplArr<uint8>& bufferA, float maxStepA, bool interpolateA) {
  filterWarpRun<1>(dstImageA, srcImageA, altA, widthA, heightA, bufferA, maxStepA, interpolateA,
                   filterWarpSignature);
}

void eim_filterWarp(eim_UVByteImage& dstImageA, const eim_UVByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA,
                    ert_TmplArr<uint8>& bufferA, float maxStepA, bool interpolateA) {
  // Tested before any work; the shared routine itself would accept either mode for two channels.
  if (!interpolateA) {
    throw ert_Error("%s:\nPixel replication is not implemented for this image type. Use "
                    "interpolation.",
                    filterWarpUvSignature);
  }
  eim_filterWarpInterpolate(dstImageA, srcImageA, altA, widthA, heightA, bufferA, maxStepA);
}

void eim_filterWarp(eim_ByteImage& dstImageA, const eim_ByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA, float maxStepA,
                    bool interpolateA) {
  // Lives for this one call, so repeated warps that need a buffer do better with the overload that
  // takes one.
  ert_TmplArr<uint8> bufferL;
  eim_filterWarp(dstImageA, srcImageA, altA, widthA, heightA, bufferL, maxStepA, interpolateA);
}

void eim_filterWarp(eim_UVByteImage& dstImageA, const eim_UVByteImage& srcImageA,
                    const ets_Float2DAlt& altA, int32 widthA, int32 heightA, float maxStepA,
                    bool interpolateA) {
  ert_TmplArr<uint8> bufferL;
  eim_filterWarp(dstImageA, srcImageA, altA, widthA, heightA, bufferL, maxStepA, interpolateA);
}

void eim_reduce2x2(const uint8* srcA, int32 strideA, int32 widthA, int32 heightA, uint8* outA) {
  filterWarpReduce<1>(srcA, strideA, widthA, heightA, outA);
}

void eim_reduceUV2x2(const uint8* srcA, int32 strideA, int32 widthA, int32 heightA, uint8* outA) {
  filterWarpReduce<2>(srcA, strideA, widthA, heightA, outA);
}

ets_IntRect ets_subRect(const ets_IntRect& rectA, const ets_FloatRect& sectionA) {
  // Widening first keeps the difference of two far apart 32-bit corners from overflowing.
  const double dxL = static_cast<double>(rectA.x2()) - rectA.x1();
  const double dyL = static_cast<double>(rectA.y2()) - rectA.y1();
  auto partL = [](double lengthA, double fractionA) {
    return ebs_saturatingCast<int32>(lengthA * fractionA);
  };
  // A far fraction of 1 gives a product of 0 and so exactly the far corner. For fractions from 0
  // to 1 the truncation widens the section: with corners 0 and 10, fractions 0.25 and 0.75 give 0
  // + 2 and 10 - 2.
  return ets_IntRect(rectA.x1() + partL(dxL, sectionA.xMin()),
                     rectA.y1() + partL(dyL, sectionA.yMin()),
                     rectA.x2() + partL(dxL, sectionA.xMax() - 1.0),
                     rectA.y2() + partL(dyL, sectionA.yMax() - 1.0));
}

ets_FloatRect ets_subRect(const ets_FloatRect& rectA, const ets_FloatRect& sectionA) {
  const float dxL = rectA.xMax() - rectA.xMin();
  const float dyL = rectA.yMax() - rectA.yMin();
  // Measuring back from the far side keeps a fraction of 1 exact, where adding the rounded width
  // to the near corner might miss it.
  return ets_FloatRect(rectA.xMin() + dxL * sectionA.xMin(), rectA.yMin() + dyL * sectionA.yMin(),
                       rectA.xMax() + dxL * (sectionA.xMax() - 1),
                       rectA.yMax() + dyL * (sectionA.yMax() - 1));
}
