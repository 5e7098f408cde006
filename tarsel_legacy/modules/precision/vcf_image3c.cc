#include "tarsel_legacy/modules/precision/vcf_image3c.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"

namespace {

constexpr int32 vcfImage3CVersion = 100;
// The scale is otherwise taken as given: above this many source pixels per
// output pixel the area sums could leave 32 bits.
constexpr float vcfImage3CMaxShrink = 128.0f;

int32 vcfRoundedInt(float valueA) { return static_cast<int32>(std::nearbyint(valueA)); }

uint8 vcfByteOf(int32 valueA) { return static_cast<uint8>(std::clamp(valueA, 0, 255)); }

}  // namespace

const eim_SegmLCByteImage& vcf_fullChroma(const eim_Image& imageA, const char* signatureA) {
  const auto& segmL = static_cast<const eim_SegmLCByteImage&>(imageA);
  if (segmL.log2SizeRatio() != 0 || segmL.uvImage().widthE != segmL.yImage().widthE ||
      segmL.uvImage().heightE != segmL.yImage().heightE) {
    throw ert_Error("%s:\neim_SegmLCByteImage::log2SizeRatio != 0", signatureA);
  }
  return segmL;
}

const ebs_ClassId& vcf_Image3C::staticClassId() { return vcf_classIdArr[0x11]; }

ebs_Object& vcf_Image3C::operator=(const ebs_Object& objectA) {
  const char* signatureL = "ebs_Object& vcf_Image3C::operator=( const ebs_Object& objectA )";
  const ebs_ClassId& cidL = objectA.classId();
  if (cidL.isDerivedFrom(staticClassId())) {
    return operator=(dynamic_cast<const vcf_Image3C&>(objectA));
  }
  if (cidL.isDerivedFrom(eim_RGBByteImage::staticClassId())) {
    const auto& rgbL = dynamic_cast<const eim_RGBByteImage&>(objectA);
    size(rgbL.widthE, rgbL.heightE);
    for (int32 i = 0; i < rgbL.sizeE; ++i) {
      dataE.dataE[3 * i] = rgbL.dataE[i].rE;
      dataE.dataE[3 * i + 1] = rgbL.dataE[i].gE;
      dataE.dataE[3 * i + 2] = rgbL.dataE[i].bE;
    }
    return *this;
  }
  if (cidL.isDerivedFrom(eim_SegmLCByteImage::staticClassId())) {
    const eim_SegmLCByteImage& segmL =
        vcf_fullChroma(dynamic_cast<const eim_SegmLCByteImage&>(objectA), signatureL);
    const eim_ByteImage& yL = segmL.yImage();
    size(yL.widthE, yL.heightE);
    for (int32 i = 0; i < yL.sizeE; ++i) {
      dataE.dataE[3 * i] = yL.dataE[i];
      dataE.dataE[3 * i + 1] = segmL.uvImage().dataE[i].uE;
      dataE.dataE[3 * i + 2] = segmL.uvImage().dataE[i].vE;
    }
    return *this;
  }
  ebs_throwConversionError("ebs_Object& vcf_Image3C::operator=( const ebs_Object& objectA ) : ",
                           objectA, staticClassId());
}

vcf_Image3C& vcf_Image3C::operator=(const vcf_Image3C& imageA) {
  if (&imageA == this) return *this;
  widthE = imageA.widthE;
  heightE = imageA.heightE;
  dataE = imageA.dataE;
  colorFormatE = imageA.colorFormatE;
  return *this;
}

esm_OutStream& vcf_Image3C::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, vcfImage3CVersion);
  evc_writeField(outA, "width =  ", widthE);
  evc_writeField(outA, "height = ", heightE);
  evc_writeField(outA, "data =   ", dataE);
  evc_writeField(outA, "color format = ", colorFormatE);
  return outA;
}

esm_InStream& vcf_Image3C::read(esm_InStream& inA) {
  evc_readHeader(inA, *this, vcfImage3CVersion);
  vcf_Image3C readL;
  evc_readField(inA, "width =", readL.widthE);
  evc_readField(inA, "height =", readL.heightE);
  evc_readField(inA, "data =", readL.dataE);
  evc_readField(inA, "color format =", readL.colorFormatE);
  // The stored size is otherwise taken as it comes, while every pixel
  // access and the integral images go by width and height: data of another
  // length would be read past its end.
  if (readL.widthE < 0 || readL.heightE < 0 ||
      static_cast<int64>(readL.widthE) * readL.heightE * 3 != readL.dataE.sizeE) {
    throw ert_Error("esm_InStream& vcf_Image3C::read( esm_InStream& inA ):\n"
                    "data size does not match %i x %i",
                    readL.widthE, readL.heightE);
  }
  operator=(readL);
  return inA;
}

void vcf_Image3C::free() {
  dataE.ert_TmplArr<uint8>::free();
  widthE = 0;
  heightE = 0;
}

// A negative side would otherwise size the pixel array from a wrapped
// product: refused like a size too large to allocate.
void vcf_Image3C::size(int32 widthA, int32 heightA) {
  const int64 bytesL = 3 * static_cast<int64>(std::max(widthA, 0)) * std::max(heightA, 0);
  if (widthA < 0 || heightA < 0 || bytesL > ert_maxArrayBytes) {
    ert_throwAllocationError("void ert_TmplArr<Type>::size( int32 sizeA )", bytesL, 1);
  }
  dataE.size(static_cast<int32>(bytesL));
  widthE = widthA;
  heightE = heightA;
}

ets_Float3DVec vcf_Image3C::create(const eim_Image& srcA, int32 levelA, int32 xOffA, int32 yOffA,
                                   const ets_IntRect& rectA, float scaleA, int32 colorFormatA,
                                   float softeningA, ebs_IntArr& workA) {
  const char* signatureL =
      "ets_Float3DVec vcf_Image3C::create( const eim_Image& srcA, int32 levelA, int32 xOffA, "
      "int32 yOffA, const ets_IntRect& rectA, float scaleA, int32 colorFormatA, float "
      "softeningA, ebs_IntArr& workA )";
  if (colorFormatA != 1) throw ert_Error("%s:\nunhandled color format", signatureL);
  if (!srcA.classId().isDerivedFrom(eim_SegmLCByteImage::staticClassId())) {
    throw ert_Error("%s:\nunhandled image format", signatureL);
  }
  const eim_SegmLCByteImage& segmL = vcf_fullChroma(srcA, signatureL);
  // The tile's corners are shifted by the level: a negative one, or one of
  // 31 and more, shifts undefined. A scale of 0 or less divides the norm
  // by zero.
  if (levelA < 0 || levelA > 30) throw ert_Error("%s:\nlevelA out of range", signatureL);
  const float sL = scaleA * std::ldexp(1.0f, -levelA);
  if (!(sL > 0.0f) || !(sL <= vcfImage3CMaxShrink)) {
    throw ert_Error("%s:\nscale %g out of range", signatureL, static_cast<double>(scaleA));
  }
  colorFormatE = 3;

  // The tile on the source grid and the part of it that exists.
  const int32 rx1L = (rectA.x1() - xOffA) >> levelA;
  const int32 ry1L = (rectA.y1() - yOffA) >> levelA;
  const int32 rx2L = (rectA.x2() - xOffA) >> levelA;
  const int32 ry2L = (rectA.y2() - yOffA) >> levelA;
  const int32 vx1L = std::clamp(rx1L, 0, segmL.width());
  const int32 vy1L = std::clamp(ry1L, 0, segmL.height());
  const int32 vx2L = std::clamp(rx2L, vx1L, segmL.width());
  const int32 vy2L = std::clamp(ry2L, vy1L, segmL.height());

  const int32 stepL = vcfRoundedInt(sL * 65536.0f);
  const int32 normL = vcfRoundedInt(65536.0f / (sL * sL));
  const float invSL = 1.0f / sL;
  const int32 leftL = vcfRoundedInt(static_cast<float>(vx1L - rx1L) * invSL);
  const int32 rightL = vcfRoundedInt(static_cast<float>(std::max(rx2L - vx2L, 0)) * invSL);
  const int32 topL = vcfRoundedInt(static_cast<float>(vy1L - ry1L) * invSL);
  const int32 bottomL = vcfRoundedInt(static_cast<float>(std::max(ry2L - vy2L, 0)) * invSL);
  const int32 vwL = vx2L - vx1L;
  const int32 vhL = vy2L - vy1L;
  const int32 wL = static_cast<int32>(static_cast<float>(vwL) * invSL);
  const int32 hL = static_cast<int32>(static_cast<float>(vhL) * invSL);
  size(leftL + wL + rightL, topL + hL + bottomL);

  if (wL > 0 && hL > 0) {
    const int32 rowL = segmL.width();
    const uint8* yL = segmL.yImage().dataE + static_cast<int64>(vy1L) * rowL + vx1L;
    const uint8* uvL = reinterpret_cast<const uint8*>(segmL.uvImage().dataE +
                                                      static_cast<int64>(vy1L) * rowL + vx1L);
    if (sL > 1.0f) {
      shrink(yL, uvL, rowL, vwL, vhL, stepL, normL, leftL, topL, wL, hL, workA);
    } else {
      enlarge(yL, uvL, rowL, vwL, vhL, stepL, leftL, topL, wL, hL, workA);
    }
  }
  softenBorder(leftL, rightL, topL, bottomL, softeningA);

  const float x0L = leftL >= 1 ? static_cast<float>(xOffA) - static_cast<float>(leftL) * scaleA
                               : static_cast<float>(rx1L * (1 << levelA) + xOffA);
  const float y0L = topL >= 1 ? static_cast<float>(yOffA) - static_cast<float>(topL) * scaleA
                              : static_cast<float>(ry1L * (1 << levelA) + yOffA);
  return ets_Float3DVec(x0L, y0L, scaleA);
}

// Area averaging in 16.16: a cell's end cuts one source pixel (row) of
// which the part -g / 256 counts in this cell and the rest in the next.
void vcf_Image3C::shrink(const uint8* yA, const uint8* uvA, int32 rowA, int32 vwA, int32 vhA,
                         int32 stepA, int32 normA, int32 leftA, int32 topA, int32 wA, int32 hA,
                         ebs_IntArr& workA) {
  const int32 lineL = 3 * wA;
  // Three rows of sums (accumulator, current row, carry) and the column
  // layout, which is the same for every row: the end of the pixels wholly
  // inside output column j, its cut pixel (-1 for none) and that pixel's g.
  workA.size(3 * lineL + 8 * wA);
  int32* accL = workA.dataE;
  int32* curL = accL + lineL;
  int32* carryL = curL + lineL;
  int32* fullEndL = carryL + lineL;
  int32* cutL = fullEndL + wA;
  int32* cutGL = cutL + wA;
  // The same layout as weights for rows with at most one whole pixel per
  // column (fewer than 2 source pixels per output pixel): the whole pixel
  // (any pixel with weight 0 when there is none), the cut pixel (weight 0
  // when there is none), the cut pixel's weight here and in the next cell.
  int32* onePL = cutGL + wA;
  int32* oneWL = onePL + wA;
  int32* oneCutWL = oneWL + wA;
  int32* oneRestWL = oneCutWL + wA;
  int32* oneCutL = oneRestWL + wA;
  bool oneL = true;
  std::fill(carryL, carryL + lineL, 0);
  {
    int32 pL = 0;
    for (int32 j = 0; j < wA; ++j) {
      const int64 endL = static_cast<int64>(j + 1) * stepA;
      const int32 eL = static_cast<int32>(std::min<int64>(endL >> 16, vwA - 1));
      fullEndL[j] = std::max(pL, eL);
      const int32 wholeL = fullEndL[j] - pL;
      oneL = oneL && wholeL <= 1;
      onePL[j] = std::min(pL, vwA - 1);
      oneWL[j] = 256 * wholeL;
      if (eL >= pL) {
        cutL[j] = eL;
        cutGL[j] = static_cast<int32>((65536 * static_cast<int64>(eL) - endL + 128) >> 8);
        oneCutL[j] = eL;
        oneCutWL[j] = -cutGL[j];
        oneRestWL[j] = 256 + cutGL[j];
        pL = eL + 1;
      } else {
        cutL[j] = -1;
        cutGL[j] = 0;
        oneCutL[j] = 0;
        oneCutWL[j] = 0;
        oneRestWL[j] = 0;
      }
    }
  }

  // One source row reduced to 3 · w weighted sums (weights 256 per pixel).
  const auto reduceRowL = [&](int32 rA) {
    const uint8* yRowL = yA + static_cast<int64>(rA) * rowA;
    const uint8* uvRowL = uvA + 2 * static_cast<int64>(rA) * rowA;
    if (oneL) {
      int32 rest0L = 0, rest1L = 0, rest2L = 0;
      for (int32 j = 0; j < wA; ++j) {
        const int32 pL = onePL[j], eL = oneCutL[j], wL = oneWL[j], cL = oneCutWL[j], rL = oneRestWL[j];
        const int32 yeL = yRowL[eL], ueL = uvRowL[2 * eL], veL = uvRowL[2 * eL + 1];
        curL[3 * j] = rest0L + wL * yRowL[pL] + cL * yeL;
        curL[3 * j + 1] = rest1L + wL * uvRowL[2 * pL] + cL * ueL;
        curL[3 * j + 2] = rest2L + wL * uvRowL[2 * pL + 1] + cL * veL;
        rest0L = rL * yeL;
        rest1L = rL * ueL;
        rest2L = rL * veL;
      }
      return;
    }
    int32 pL = 0;
    int32 rest0L = 0, rest1L = 0, rest2L = 0;
    for (int32 j = 0; j < wA; ++j) {
      // The pixels wholly inside the cell, summed once and weighted by 256.
      int32 y0L = 0, u0L = 0, v0L = 0;
      for (const int32 fullL = fullEndL[j]; pL < fullL; ++pL) {
        y0L += yRowL[pL];
        u0L += uvRowL[2 * pL];
        v0L += uvRowL[2 * pL + 1];
      }
      int32 s0L = rest0L + 256 * y0L, s1L = rest1L + 256 * u0L, s2L = rest2L + 256 * v0L;
      const int32 eL = cutL[j];
      if (eL >= 0) {
        const int32 gL = cutGL[j];
        const int32 yL = yRowL[eL], uL = uvRowL[2 * eL], vL = uvRowL[2 * eL + 1];
        s0L -= gL * yL;
        s1L -= gL * uL;
        s2L -= gL * vL;
        rest0L = (256 + gL) * yL;
        rest1L = (256 + gL) * uL;
        rest2L = (256 + gL) * vL;
        pL = eL + 1;
      } else {
        rest0L = rest1L = rest2L = 0;
      }
      curL[3 * j] = s0L;
      curL[3 * j + 1] = s1L;
      curL[3 * j + 2] = s2L;
    }
  };

  // A row sum is at most 255 · 256 · (s + 1) and |g| at most 256, so below
  // 126 source pixels per output pixel their product fits 32 bits.
  const bool narrowL = stepA < 126 * 65536;
  int32 rL = 0;
  for (int32 i = 0; i < hA; ++i) {
    const int64 endL = static_cast<int64>(i + 1) * stepA;
    const int32 eL = static_cast<int32>(std::min<int64>(endL >> 16, vhA - 1));
    std::copy(carryL, carryL + lineL, accL);
    for (; rL < eL; ++rL) {
      reduceRowL(rL);
      for (int32 k = 0; k < lineL; ++k) accL[k] += curL[k];
    }
    if (eL >= rL) {
      reduceRowL(eL);
      const int64 gL = (65536 * static_cast<int64>(eL) - endL + 128) >> 8;
      if (narrowL) {
        const int32 g32L = static_cast<int32>(gL);
        for (int32 k = 0; k < lineL; ++k) {
          const int32 tL = (curL[k] * g32L + 128) >> 8;
          accL[k] -= tL;
          carryL[k] = curL[k] + tL;
        }
      } else {
        for (int32 k = 0; k < lineL; ++k) {
          const int32 tL = static_cast<int32>((curL[k] * gL + 128) >> 8);
          accL[k] -= tL;
          carryL[k] = curL[k] + tL;
        }
      }
      rL = eL + 1;
    } else {
      std::fill(carryL, carryL + lineL, 0);
    }
    uint8* outL = dataE.dataE + 3 * (static_cast<int64>(topA + i) * widthE + leftA);
    int32 kL = 0;
#if defined(__SSE2__)
    // Sums and factor are not negative: unsigned 32 × 32 → 64-bit products
    // of two lanes at a time; the results, at most a few thousand, saturate
    // to bytes.
    const __m128i normV = _mm_set1_epi32(normA);
    const __m128i halfV = _mm_set1_epi64x(int64{1} << 23);
    for (; kL + 4 <= lineL; kL += 4) {
      const __m128i aL = _mm_loadu_si128(reinterpret_cast<const __m128i*>(accL + kL));
      const __m128i evenL = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(aL, normV), halfV), 24);
      const __m128i oddL =
          _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(aL, 32), normV), halfV), 24);
      const __m128i vL = _mm_or_si128(evenL, _mm_slli_epi64(oddL, 32));
      const __m128i bytesL = _mm_packus_epi16(_mm_packs_epi32(vL, vL), vL);
      const int32 packedL = _mm_cvtsi128_si32(bytesL);
      std::memcpy(outL + kL, &packedL, 4);
    }
#endif
    for (; kL < lineL; ++kL) {
      const int64 vL = (static_cast<int64>(accL[kL]) * normA + (int64{1} << 23)) >> 24;
      outL[kL] = static_cast<uint8>(std::min<int64>(vL, 255));
    }
  }
}

// Bilinear, centre-aligned samples in 16.16 with 8-bit fractions.
void vcf_Image3C::enlarge(const uint8* yA, const uint8* uvA, int32 rowA, int32 vwA, int32 vhA,
                          int32 stepA, int32 leftA, int32 topA, int32 wA, int32 hA,
                          ebs_IntArr& workA) {
  const int32 bufL = vwA + 2;
  workA.size(3 * bufL);
  const int64 firstL = (static_cast<int64>(stepA) - 65536) >> 1;
  for (int32 i = 0; i < hA; ++i) {
    const int64 pyL = firstL + static_cast<int64>(i) * stepA;
    const int32 rL = static_cast<int32>(std::clamp<int64>(pyL >> 16, 0, vhA - 1));
    const int32 r2L = std::min(rL + 1, vhA - 1);
    const int32 fyL = static_cast<int32>(((pyL & 0xFFFF) + 128) >> 8);
    for (int32 c = 0; c < 3; ++c) {
      int32* bL = workA.dataE + c * bufL;
      for (int32 k = 0; k < vwA; ++k) {
        const int32 aL = c == 0 ? yA[static_cast<int64>(rL) * rowA + k]
                                : uvA[2 * (static_cast<int64>(rL) * rowA + k) + c - 1];
        const int32 a2L = c == 0 ? yA[static_cast<int64>(r2L) * rowA + k]
                                 : uvA[2 * (static_cast<int64>(r2L) * rowA + k) + c - 1];
        bL[k + 1] = aL * (256 - fyL) + a2L * fyL;
      }
      bL[0] = bL[1];
      bL[vwA + 1] = bL[vwA];
    }
    uint8* outL = dataE.dataE + 3 * (static_cast<int64>(topA + i) * widthE + leftA);
    for (int32 j = 0; j < wA; ++j) {
      const int64 pxL = firstL + static_cast<int64>(j) * stepA;
      const int32 cxL = static_cast<int32>(std::clamp<int64>(pxL >> 16, -1, vwA - 1));
      const int32 fxL = static_cast<int32>(((pxL & 0xFFFF) + 128) >> 8);
      for (int32 c = 0; c < 3; ++c) {
        const int32* bL = workA.dataE + c * bufL;
        const int32 vL = (bL[cxL + 1] * (256 - fxL) + bL[cxL + 2] * fxL + 32768) >> 16;
        outL[3 * j + c] = vcfByteOf(vL);
      }
    }
  }
}

void vcf_Image3C::softenBorder(int32 leftA, int32 rightA, int32 topA, int32 bottomA,
                               float softeningA) {
  const int32 innerWL = widthE - leftA - rightA;
  const int32 innerHL = heightE - topA - bottomA;
  uint8* dL = dataE.dataE;
  const auto pixL = [&](int32 xA, int32 yA) { return dL + 3 * (static_cast<int64>(yA) * widthE + xA); };
  if (softeningA == 0.0f || innerWL < 2 || innerHL < 2) {
    for (int32 y = 0; y < heightE; ++y) {
      const bool rowMarginL = y < topA || y >= heightE - bottomA;
      for (int32 x = 0; x < widthE; ++x) {
        if (rowMarginL || x < leftA || x >= widthE - rightA) std::fill(pixL(x, y), pixL(x, y) + 3, 128);
      }
    }
    return;
  }
  // The factors saturate where the original converts them unchecked: the
  // softening comes from a stored detector, and one far outside 0..1 (or
  // not a number) would make the conversion undefined.
  const int32 oL = ebs_saturatingCast<int32>(std::floor(softeningA * 65536.0f));
  const int32 mL = ebs_saturatingCast<int32>(std::floor((1.0f - softeningA) * 8388608.0f));
  const auto fadeL = [&](const uint8* aA, uint8* toA) {
    for (int32 c = 0; c < 3; ++c) {
      toA[c] = vcfByteOf(static_cast<int32>((mL + static_cast<int64>(oL) * aA[c]) >> 16));
    }
  };
  const auto fade2L = [&](const uint8* aA, const uint8* bA, uint8* toA) {
    for (int32 c = 0; c < 3; ++c) {
      toA[c] = vcfByteOf(
          static_cast<int32>((static_cast<int64>(oL) * (aA[c] + bA[c]) + 2 * static_cast<int64>(mL)) >> 17));
    }
  };
  const int32 x1L = leftA;
  const int32 x2L = widthE - rightA - 1;
  // Rows outward over the inner columns, from the row toward the inside.
  const auto rowL = [&](int32 yA, int32 fromA) {
    fadeL(pixL(x1L, fromA), pixL(x1L, yA));
    fadeL(pixL(x2L, fromA), pixL(x2L, yA));
    for (int32 x = x1L + 1; x < x2L; ++x) fade2L(pixL(x - 1, fromA), pixL(x + 1, fromA), pixL(x, yA));
  };
  for (int32 y = topA - 1; y >= 0; --y) rowL(y, y + 1);
  for (int32 y = heightE - bottomA; y < heightE; ++y) rowL(y, y - 1);
  // Columns outward over all rows.
  const auto columnL = [&](int32 xA, int32 fromA) {
    fadeL(pixL(fromA, 0), pixL(xA, 0));
    fadeL(pixL(fromA, heightE - 1), pixL(xA, heightE - 1));
    for (int32 y = 1; y < heightE - 1; ++y) fade2L(pixL(fromA, y - 1), pixL(fromA, y + 1), pixL(xA, y));
  };
  for (int32 x = leftA - 1; x >= 0; --x) columnL(x, x + 1);
  for (int32 x = widthE - rightA; x < widthE; ++x) columnL(x, x - 1);
}

void vcf_Image3C::integralImages(eim_IntImage& sumA, eim_IntImage& sqrSumA) const {
  const int32 rowL = 4 * (widthE + 1);
  sumA.size(rowL, heightE + 1);
  sqrSumA.size(rowL, heightE + 1);
  uint32* sL = reinterpret_cast<uint32*>(sumA.dataE);
  uint32* qL = reinterpret_cast<uint32*>(sqrSumA.dataE);
  std::fill(sL, sL + rowL, 0u);
  std::fill(qL, qL + rowL, 0u);
  for (int32 y = 0; y < heightE; ++y) {
    uint32* sRowL = sL + static_cast<int64>(y + 1) * rowL;
    uint32* qRowL = qL + static_cast<int64>(y + 1) * rowL;
    const uint32* sUpL = sRowL - rowL;
    const uint32* qUpL = qRowL - rowL;
    const uint8* pL = dataE.dataE + 3 * static_cast<int64>(y) * widthE;
    std::fill(sRowL, sRowL + 4, 0u);
    std::fill(qRowL, qRowL + 4, 0u);
#if defined(__SSE2__)
    // The four lanes (Y, U, V and the zero lane) of a cell at once; a
    // square of a byte fits 16 bits.
    const __m128i zeroL = _mm_setzero_si128();
    __m128i rsL = zeroL, rqL = zeroL;
    for (int32 x = 0; x < widthE; ++x) {
      const uint8* cL = pL + 3 * x;
      const int32 bytesL = cL[0] | (cL[1] << 8) | (cL[2] << 16);
      const __m128i v16L = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytesL), zeroL);
      rsL = _mm_add_epi32(rsL, _mm_unpacklo_epi16(v16L, zeroL));
      rqL = _mm_add_epi32(rqL, _mm_unpacklo_epi16(_mm_mullo_epi16(v16L, v16L), zeroL));
      const int32 kL = 4 * (x + 1);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(sRowL + kL),
                       _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sUpL + kL)), rsL));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(qRowL + kL),
                       _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qUpL + kL)), rqL));
    }
#else
    uint32 rs[3] = {0, 0, 0};
    uint32 rq[3] = {0, 0, 0};
    for (int32 x = 0; x < widthE; ++x) {
      const int32 kL = 4 * (x + 1);
      for (int32 c = 0; c < 3; ++c) {
        const uint32 vL = pL[3 * x + c];
        rs[c] += vL;
        rq[c] += vL * vL;
        sRowL[kL + c] = sUpL[kL + c] + rs[c];
        qRowL[kL + c] = qUpL[kL + c] + rq[c];
      }
      sRowL[kL + 3] = 0;
      qRowL[kL + 3] = 0;
    }
#endif
  }
}
