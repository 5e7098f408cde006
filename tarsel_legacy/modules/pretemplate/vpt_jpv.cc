#include "tarsel_legacy/modules/pretemplate/vpt_jpv.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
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
  std::vector<int32> upL(static_cast<size_t>(colsL), 0);
  int32 blockL[64];
  int32 coefL[64];
  uint32 valueL[64];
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
      const int32 shiftL = vpt_blockOutside(widthA, heightA, paramE.radiusE, i, j) ? paramE.outDownExpE : 0;
      const int32 halfL = shiftL > 0 ? 1 << (shiftL - 1) : 0;
      valueL[0] = static_cast<uint32>(((static_cast<int64>(reciprocalE[0]) * coefL[0] + 32768) >> 16) + 32896);
      for (int32 k = 1; k < 64; ++k) {
        const int32 pL = vpt_zigzag[k];
        const int64 rL = (static_cast<int64>(reciprocalE[pL]) + halfL) >> shiftL;
        valueL[k] = static_cast<uint32>(((rL * coefL[pL] + 32768) >> 16) + 32896);
      }
      int32 aL = -1;
      int32 bL = -1;
      for (int32 k = 0; k < 64; ++k) {
        if (((valueL[k] >> 8) & 0xFF) != 0x80) aL = k;
        if ((valueL[k] & 0xFF) != 0x80) bL = k;
      }
      outA.push_back(static_cast<uint8>(aL + 129));
      outA.push_back(static_cast<uint8>(127 - bL));
      for (int32 k = aL; k >= 0; --k) outA.push_back(static_cast<uint8>(valueL[k] >> 8));
      for (int32 k = bL; k >= 0; --k) outA.push_back(static_cast<uint8>(valueL[k]));
      // The next blocks are predicted from the mean the decoder will see,
      // so that the rounding of the means does not add up along the image.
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
  if (wordWL == 0 || wordHL == 0 || wordWL > 0x7FFFFFFFu || wordHL > 0x7FFFFFFFu ||
      static_cast<int64>(wordWL) * wordHL > maxPixels) {
    return -1;
  }
  const int32 widthL = static_cast<int32>(wordWL);
  const int32 heightL = static_cast<int32>(wordHL);
  int32 strideL = 1;
  uint8* planeL = sizeImageA(widthL, heightL, strideL);
  if (planeL == nullptr) return -1;
  const int32 colsL = (widthL + 7) / 8;
  const int32 rowsL = (heightL + 7) / 8;
  std::vector<int32> upL(static_cast<size_t>(colsL), 0);
  int64 posL = 8;
  int64 levelL[64];
  int32 coefL[64];
  int32 blockL[64];
  // Dequantised coefficients beyond this come only from forged streams.
  constexpr int64 limitL = int64{1} << 30;
  auto boundedL = [](int64 vA) { return static_cast<int32>(vA < -limitL ? -limitL : (vA > limitL ? limitL : vA)); };
  for (int32 j = 0; j < rowsL; ++j) {
    int32 leftL = 0;
    for (int32 i = 0; i < colsL; ++i) {
      if (posL + 2 > sizeA) return -1;
      const int32 firstL = inA[posL];
      const int32 secondL = inA[posL + 1];
      if (firstL < 128 || firstL > 192 || secondL < 64 || secondL > 128) return -1;
      const int32 highCountL = firstL - 128;
      const int32 lowCountL = 128 - secondL;
      if (posL + 2 + highCountL + lowCountL > sizeA) return -1;
      const uint8* highL = inA + posL + 2;
      const uint8* lowL = highL + highCountL;
      for (int32 k = 0; k < 64; ++k) {
        const int32 hiL = k < highCountL ? highL[highCountL - 1 - k] : 0x80;
        const int32 loL = k < lowCountL ? lowL[lowCountL - 1 - k] : 0x80;
        levelL[vpt_zigzag[k]] = ((hiL << 8) | loL) - 32896;
      }
      posL += 2 + highCountL + lowCountL;
      const int32 shiftL = vpt_blockOutside(widthL, heightL, paramE.radiusE, i, j) ? paramE.outDownExpE : 0;
      const int32 predL = (upL[static_cast<size_t>(i)] + leftL + 1) >> 1;
      coefL[0] = boundedL(levelL[0] * stepE[0] + predL);
      for (int32 p = 1; p < 64; ++p) coefL[p] = boundedL(levelL[p] * (static_cast<int64>(stepE[p]) << shiftL));
      upL[static_cast<size_t>(i)] = coefL[0];
      leftL = coefL[0];
      vpt_idct8x8(coefL, blockL);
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
