#include "tarsel_legacy/modules/pretemplate/vpt_jpv.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_cpu.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/vectorop/vop_twin.h"

const int32 vpt_zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

namespace {

const char kJpvGreyDecodeSignature[] =
    "void vpt_Jpv::decode( const ebs_ByteArr& inA, eim_ByteImage& imageA ) const";
const char kJpvUVDecodeSignature[] =
    "void vpt_Jpv::decode( const ebs_ByteArr& inA, eim_UVByteImage& imageA ) const";

uint32 jpvLittleEndian(const uint8* bytesA) {
  return uint32{bytesA[0]} | uint32{bytesA[1]} << 8 | uint32{bytesA[2]} << 16 | uint32{bytesA[3]} << 24;
}

void jpvAppendUint32(std::vector<uint8>& outA, uint32 valueA) {
  for (int32 k = 0; k < 4; ++k) outA.push_back(static_cast<uint8>(valueA >> (8 * k)));
}

[[noreturn]] void jpvCorrupt(const char* signatureA) {
  throw ert_Error("%s:\ncorrupt pre-template", signatureA);
}

#if defined(__x86_64__) || defined(__i386__)

// The quantised values of a block's coefficients |coefA| in scan order
// with the reciprocals |rA| (in scan order), eight at a time, and the masks
// of the positions whose high and low bytes are not 0x80. The products
// are formed in 64 bits, of which the value keeps bits 16 to 47, as the
// portable loop's cast does.
__attribute__((target("avx2"))) void jpvQuantiseAvx2(const int32 coefA[64], const int32 rA[64], uint32 valueA[64],
                                                     uint64& highMaskA, uint64& lowMaskA) {
  const __m256i halfL = _mm256_set1_epi64x(32768);
  const __m256i offsetL = _mm256_set1_epi32(32896);
  const __m256i byteL = _mm256_set1_epi32(0xFF);
  const __m256i middleL = _mm256_set1_epi32(0x80);
  uint64 highL = 0;
  uint64 lowL = 0;
  for (int32 g = 0; g < 8; ++g) {
    const __m256i scanL = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(vpt_zigzag + 8 * g));
    const __m256i cL = _mm256_i32gather_epi32(coefA, scanL, 4);
    const __m256i rL = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rA + 8 * g));
    const __m256i evenL = _mm256_add_epi64(_mm256_mul_epi32(cL, rL), halfL);
    const __m256i oddL =
        _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(cL, 32), _mm256_srli_epi64(rL, 32)), halfL);
    const __m256i vL = _mm256_add_epi32(
        _mm256_blend_epi32(_mm256_srli_epi64(evenL, 16), _mm256_slli_epi64(oddL, 16), 0xAA), offsetL);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(valueA + 8 * g), vL);
    const __m256i highEqualL = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_srli_epi32(vL, 8), byteL), middleL);
    const __m256i lowEqualL = _mm256_cmpeq_epi32(_mm256_and_si256(vL, byteL), middleL);
    highL |= static_cast<uint64>(~_mm256_movemask_ps(_mm256_castsi256_ps(highEqualL)) & 0xFF) << (8 * g);
    lowL |= static_cast<uint64>(~_mm256_movemask_ps(_mm256_castsi256_ps(lowEqualL)) & 0xFF) << (8 * g);
  }
  highMaskA = highL;
  lowMaskA = lowL;
}

#else

// Elsewhere the portable loop alone.
void jpvQuantiseAvx2(const int32*, const int32*, uint32*, uint64&, uint64&) {}

#endif

}  // namespace

bool vpt_blockOutside(int32 widthA, int32 heightA, int32 radiusA, int32 iA, int32 jA) {
  const int64 wL = widthA;
  const int64 hL = heightA;
  const int64 rL = radiusA;
  const int64 fL = wL * 256 / hL;
  const int64 gL = wL * (rL * rL * wL / 10000);
  const int64 txL = 8 - wL + 16 * static_cast<int64>(iA);
  const int64 tyL = ((8 - hL + 16 * static_cast<int64>(jA)) * fL + 128) >> 8;
  return txL * txL + tyL * tyL > gL;
}

const ebs_ClassId& vpt_Jpv::staticClassId() { return vpt_classIdArr[0x004]; }

ebs_Object& vpt_Jpv::operator=(const ebs_Object& objectA) {
  return operator=(
      ebs_assignable<vpt_Jpv>(objectA, "ebs_Object& vpt_Jpv::operator=( const ebs_Object& objectA ) : "));
}

bool vpt_Jpv::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

vpt_Jpv& vpt_Jpv::operator=(const vpt_Jpv& jpvA) {
  paramE = jpvA.paramE;
  return *this;
}

esm_OutStream& vpt_Jpv::write(esm_OutStream& outA) const {
  vop_writeHeader(outA, *this, 100);
  evc_writeField(outA, "param = ", paramE);
  return outA;
}

esm_InStream& vpt_Jpv::read(esm_InStream& inA) {
  vpt_Jpv readL;
  vop_readHeader(inA, readL, 100);
  evc_readField(inA, "param =", readL.paramE);
  operator=(readL);
  return inA;
}

void vpt_Jpv::prepare() const { paramE.tables(stepE, reciprocalE); }

void vpt_Jpv::encodePlane(const uint8* planeA, int32 strideA, int32 widthA, int32 heightA,
                          std::vector<uint8>& outA) const {
  prepare();
  jpvAppendUint32(outA, static_cast<uint32>(widthA));
  jpvAppendUint32(outA, static_cast<uint32>(heightA));
  const int32 colsL = (widthA + 7) / 8;
  const int32 rowsL = (heightA + 7) / 8;
  // The reciprocals in scan order, for blocks inside and outside the
  // ellipse.
  int32 reciprocalL[2][64];
  const int32 outShiftL = paramE.outDownExpE;
  const int32 outHalfL = outShiftL > 0 ? 1 << (outShiftL - 1) : 0;
  for (int32 k = 0; k < 64; ++k) {
    const int32 rL = reciprocalE[vpt_zigzag[k]];
    reciprocalL[0][k] = rL;
    reciprocalL[1][k] = k == 0 ? rL : static_cast<int32>((static_cast<int64>(rL) + outHalfL) >> outShiftL);
  }
  const bool vectorL = ebs_hasAvx2();
  std::vector<int32> upL(static_cast<size_t>(colsL), 0);
  int32 blockL[64];
  int32 coefL[64];
  uint32 valueL[64];
  // The bytes of one block: the two counts and at most 64 bytes of each
  // kind.
  uint8 bytesL[2 + 2 * 64];
  for (int32 j = 0; j < rowsL; ++j) {
    int32 leftL = 0;
    for (int32 i = 0; i < colsL; ++i) {
      // Level-shifted samples; the right and bottom edges repeat the last
      // visible column and row.
      for (int32 y = 0; y < 8; ++y) {
        const int32 syL = 8 * j + y < heightA ? 8 * j + y : heightA - 1;
        const uint8* rowL = planeA + static_cast<int64>(syL) * widthA * strideA;
        for (int32 x = 0; x < 8; ++x) {
          const int32 sxL = 8 * i + x < widthA ? 8 * i + x : widthA - 1;
          blockL[8 * y + x] = static_cast<int32>(rowL[static_cast<int64>(sxL) * strideA]) - 128;
        }
      }
      vpt_dct8x8(blockL, coefL);
      const int32 dcL = coefL[0];
      const int32 predL = (upL[static_cast<size_t>(i)] + leftL + 1) >> 1;
      coefL[0] = dcL - predL;
      const int32* rL =
          reciprocalL[outShiftL > 0 && vpt_blockOutside(widthA, heightA, paramE.radiusE, i, j) ? 1 : 0];
      // Bit k of the masks: whether the high (low) byte of position k is
      // not 0x80.
      uint64 highMaskL = 0;
      uint64 lowMaskL = 0;
      if (vectorL) {
        jpvQuantiseAvx2(coefL, rL, valueL, highMaskL, lowMaskL);
      } else {
        for (int32 k = 0; k < 64; ++k) {
          const uint32 vL =
              static_cast<uint32>(((static_cast<int64>(rL[k]) * coefL[vpt_zigzag[k]] + 32768) >> 16) + 32896);
          valueL[k] = vL;
          highMaskL |= static_cast<uint64>(((vL >> 8) & 0xFF) != 0x80) << k;
          lowMaskL |= static_cast<uint64>((vL & 0xFF) != 0x80) << k;
        }
      }
      // The last such positions, -1 for none.
      const int32 aL = highMaskL == 0 ? -1 : 63 - __builtin_clzll(highMaskL);
      const int32 bL = lowMaskL == 0 ? -1 : 63 - __builtin_clzll(lowMaskL);
      uint8* byteL = bytesL;
      *byteL++ = static_cast<uint8>(aL + 129);
      *byteL++ = static_cast<uint8>(127 - bL);
      for (int32 k = aL; k >= 0; --k) *byteL++ = static_cast<uint8>(valueL[k] >> 8);
      for (int32 k = bL; k >= 0; --k) *byteL++ = static_cast<uint8>(valueL[k]);
      outA.insert(outA.end(), bytesL, byteL);
      // The next blocks are otherwise predicted from this block's own mean,
      // while the decoder predicts from the decoded means: the rounding of
      // the means would add up along the image (a drift beyond the
      // quantisation error). They are predicted from the mean the decoder
      // will see; any decoder reads the stream alike.
      const int32 decodedDcL = (static_cast<int32>(valueL[0] & 0xFFFFu) - 32896) * stepE[0] + predL;
      upL[static_cast<size_t>(i)] = decodedDcL;
      leftL = decodedDcL;
    }
  }
}

template <class SizeImage>
int64 vpt_Jpv::decodePlane(const uint8* inA, int64 sizeA, SizeImage sizeImageA) const {
  prepare();
  if (sizeA < 8) return -1;
  const uint32 wordWL = jpvLittleEndian(inA);
  const uint32 wordHL = jpvLittleEndian(inA + 4);
  // The stored size otherwise sizes the image unchecked: a forged one
  // beyond 32 bits, or beyond maxPixels (a face crop is far smaller), would
  // have the decoder take gigabytes of memory.
  if (wordWL > 0x7FFFFFFFu || wordHL > 0x7FFFFFFFu || static_cast<int64>(wordWL) * wordHL > maxPixels) {
    return -1;
  }
  const int32 widthL = static_cast<int32>(wordWL);
  const int32 heightL = static_cast<int32>(wordHL);
  int32 strideL = 1;
  uint8* planeL = sizeImageA(widthL, heightL, strideL);
  if (planeL == nullptr) return -1;
  const int32 colsL = (widthL + 7) / 8;
  const int32 rowsL = (heightL + 7) / 8;
  // The steps in scan order, for blocks inside and outside the ellipse.
  int64 stepL[2][64];
  const int32 outShiftL = paramE.outDownExpE;
  for (int32 k = 0; k < 64; ++k) {
    const int64 sL = stepE[vpt_zigzag[k]];
    stepL[0][k] = sL;
    stepL[1][k] = k == 0 ? sL : sL << outShiftL;
  }
  std::vector<int32> upL(static_cast<size_t>(colsL), 0);
  int64 posL = 8;
  // The coefficients, 0 but where a block sets them (and back to 0 after
  // it).
  int32 coefL[64] = {};
  int32 blockL[64];
  // Dequantised coefficients beyond this come only from forged streams; the
  // products and the inverse transform would overflow 32 bits with them.
  constexpr int64 limitL = int64{1} << 30;
  auto boundedL = [](int64 vA) { return static_cast<int32>(vA < -limitL ? -limitL : (vA > limitL ? limitL : vA)); };
  for (int32 j = 0; j < rowsL; ++j) {
    int32 leftL = 0;
    for (int32 i = 0; i < colsL; ++i) {
      // The block bytes are otherwise read as the counts say, unchecked; a
      // stream shorter than them, or counts beyond 64 values, would be read
      // past its end.
      if (posL + 2 > sizeA) return -1;
      const int32 firstL = inA[posL];
      const int32 secondL = inA[posL + 1];
      if (firstL < 128 || firstL > 192 || secondL < 64 || secondL > 128) return -1;
      const int32 highCountL = firstL - 128;
      const int32 lowCountL = 128 - secondL;
      if (posL + 2 + highCountL + lowCountL > sizeA) return -1;
      const uint8* highL = inA + posL + 2;
      const uint8* lowL = highL + highCountL;
      posL += 2 + highCountL + lowCountL;
      const int64* stepOfL =
          stepL[outShiftL > 0 && vpt_blockOutside(widthL, heightL, paramE.radiusE, i, j) ? 1 : 0];
      // Positions beyond both counts hold 0x80 twice, level 0.
      const int32 countL = highCountL > lowCountL ? highCountL : lowCountL;
      const int32 predL = (upL[static_cast<size_t>(i)] + leftL + 1) >> 1;
      const int32 meanHighL = highCountL > 0 ? highL[highCountL - 1] : 0x80;
      const int32 meanLowL = lowCountL > 0 ? lowL[lowCountL - 1] : 0x80;
      coefL[0] = boundedL(int64{((meanHighL << 8) | meanLowL) - 32896} * stepOfL[0] + predL);
      for (int32 k = 1; k < countL; ++k) {
        const int32 hiL = k < highCountL ? highL[highCountL - 1 - k] : 0x80;
        const int32 loL = k < lowCountL ? lowL[lowCountL - 1 - k] : 0x80;
        coefL[vpt_zigzag[k]] = boundedL(int64{((hiL << 8) | loL) - 32896} * stepOfL[k]);
      }
      upL[static_cast<size_t>(i)] = coefL[0];
      leftL = coefL[0];
      vpt_idct8x8(coefL, blockL);
      for (int32 k = 0; k < countL; ++k) coefL[vpt_zigzag[k]] = 0;
      coefL[0] = 0;
      if (strideL == 1 && 8 * i + 8 <= widthL && 8 * j + 8 <= heightL) {
        uint8* cornerL = planeL + static_cast<int64>(8 * j) * widthL + 8 * i;
        for (int32 y = 0; y < 8; ++y) {
          uint8* rowL = cornerL + static_cast<int64>(y) * widthL;
          for (int32 x = 0; x < 8; ++x) {
            const int32 vL = blockL[8 * y + x] + 128;
            rowL[x] = static_cast<uint8>(vL < 0 ? 0 : (vL > 255 ? 255 : vL));
          }
        }
        continue;
      }
      for (int32 y = 0; y < 8 && 8 * j + y < heightL; ++y) {
        uint8* rowL = planeL + (static_cast<int64>(8 * j + y) * widthL + 8 * i) * strideL;
        for (int32 x = 0; x < 8 && 8 * i + x < widthL; ++x) {
          const int32 vL = blockL[8 * y + x] + 128;
          rowL[static_cast<int64>(x) * strideL] = static_cast<uint8>(vL < 0 ? 0 : (vL > 255 ? 255 : vL));
        }
      }
    }
  }
  return posL;
}

void vpt_Jpv::encode(const eim_ByteImage& imageA, ebs_ByteArr& outA) const {
  streamE.clear();
  encodePlane(imageA.dataE, 1, imageA.widthE, imageA.heightE, streamE);
  ebs_ByteArr plainL;
  plainL.size(static_cast<int32>(streamE.size()));
  if (!streamE.empty()) std::memcpy(plainL.dataE, streamE.data(), streamE.size());
  vpt_huffmanEncode(plainL, outA);
}

void vpt_Jpv::encode(const eim_UVByteImage& imageA, ebs_ByteArr& outA) const {
  streamE.assign(4, 0);
  const uint8* samplesL = reinterpret_cast<const uint8*>(imageA.dataE);
  encodePlane(samplesL, 2, imageA.widthE, imageA.heightE, streamE);
  vpt_writeUint32(static_cast<uint32>(streamE.size() - 4), streamE.data(), 1);
  encodePlane(samplesL + 1, 2, imageA.widthE, imageA.heightE, streamE);
  ebs_ByteArr plainL;
  plainL.size(static_cast<int32>(streamE.size()));
  std::memcpy(plainL.dataE, streamE.data(), streamE.size());
  vpt_huffmanEncode(plainL, outA);
}

void vpt_Jpv::decode(const ebs_ByteArr& inA, eim_ByteImage& imageA) const {
  ebs_ByteArr plainL;
  vpt_huffmanDecode(inA, plainL);
  const int64 readL = decodePlane(plainL.dataE, plainL.sizeE, [&](int32 wA, int32 hA, int32& strideA) {
    imageA.size(wA, hA);
    strideA = 1;
    return imageA.dataE;
  });
  if (readL < 0) jpvCorrupt(kJpvGreyDecodeSignature);
}

void vpt_Jpv::decode(const ebs_ByteArr& inA, eim_UVByteImage& imageA) const {
  ebs_ByteArr plainL;
  vpt_huffmanDecode(inA, plainL);
  if (plainL.sizeE < 4) jpvCorrupt(kJpvUVDecodeSignature);
  const uint32 uLengthL = vpt_readUint32(plainL.dataE, 1);
  // The U length is otherwise taken unchecked; one beyond the stream would
  // have the planes read past its end. The V plane must match the U plane
  // that sized the image.
  if (uLengthL > static_cast<uint32>(plainL.sizeE - 4)) jpvCorrupt(kJpvUVDecodeSignature);
  int32 widthL = 0;
  int32 heightL = 0;
  const uint8* uL = plainL.dataE + 4;
  const int64 uReadL = decodePlane(uL, uLengthL, [&](int32 wA, int32 hA, int32& strideA) {
    imageA.size(wA, hA);
    widthL = wA;
    heightL = hA;
    strideA = 2;
    return reinterpret_cast<uint8*>(imageA.dataE);
  });
  if (uReadL < 0) jpvCorrupt(kJpvUVDecodeSignature);
  bool sameSizeL = true;
  const int64 vReadL = decodePlane(uL + uLengthL, plainL.sizeE - 4 - static_cast<int64>(uLengthL),
                                   [&](int32 wA, int32 hA, int32& strideA) {
                                     sameSizeL = wA == widthL && hA == heightL;
                                     strideA = 2;
                                     // The V plane must match the U plane.
                                     return sameSizeL ? reinterpret_cast<uint8*>(imageA.dataE) + 1
                                                      : nullptr;
                                   });
  if (!sameSizeL || vReadL < 0) jpvCorrupt(kJpvUVDecodeSignature);
}
