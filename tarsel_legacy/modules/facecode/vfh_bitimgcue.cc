#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tarsel_legacy/modules/facecode/vfh_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facecode/vfh_bitcount.h"
#include "tarsel_legacy/modules/facefinder/vfr_hammingdistance.h"

namespace {

constexpr const char* bitImgPatch32Signature =
    "void vfh_BitImgCue::getPatch32( int32 xA, int32 yA, uint32* arrA ) const";
constexpr const char* bitImgPatch16Signature =
    "void vfh_BitImgCue::getPatch16( int32 xA, int32 yA, uint32* arrA ) const";
constexpr const char* bitImgErr32Signature =
    "uint32 vfh_BitImgCue::err32( int32 xA, int32 yA, const uint32* patchA ) const";
constexpr const char* bitImgBinarizeSignature =
    "void vfh_BitImgCue::binarize( const eim_ByteImage& imageA, int32 radiusA )";

// The widest box side taken in the comparison S < value · side²: a box of
// 2^24 pixels a side holds more than any image's 255 · pixels, so a wider
// one compares alike, and value · side² stays inside 64 bits.
constexpr int64 bitImgMaxSide = int64{1} << 24;

// Throws the patch access's range errors for a start of a |patchA|-pixel
// window (rows checked first).
void bitImgCheckStart(const char* signatureA, int32 xA, int32 yA, int32 maxXA, int32 maxYA) {
  if (yA < 0 || yA > maxYA) throw ert_Error("%s:yA (%i) is out of range", signatureA, yA);
  if (xA < 0 || xA > maxXA) throw ert_Error("%s:xA (%i) is out of range", signatureA, xA);
}

// The 32 bits of |rowA| from bit column |xA| on (the next word must exist
// unless |xA| is a multiple of 32).
inline uint32 bitImgBits32(const uint32* rowA, int32 xA) {
  const int32 wordL = xA >> 5;
  const int32 shiftL = xA & 31;
  if (shiftL == 0) return rowA[wordL];
  return (rowA[wordL] >> shiftL) | (rowA[wordL + 1] << (32 - shiftL));
}

// The 16 bits of |rowA| from bit column |xA| on, in the low half.
inline uint32 bitImgBits16(const uint32* rowA, int32 xA) {
  const int32 wordL = xA >> 5;
  const int32 shiftL = xA & 31;
  uint32 bitsL = rowA[wordL] >> shiftL;
  if (shiftL > 16) bitsL |= rowA[wordL + 1] << (32 - shiftL);
  return bitsL & 0xFFFFu;
}

// The valid start positions a search covers: x in xs .. xEnd − 1, y in
// ys .. yEnd − 1.
struct bitImgSearchArea {
  int32 xsE, xEndE, ysE, yEndE;
};

// The best start in the area, column by column: the window bits of every
// row the column's windows use are taken once, and the errors of all starts
// of the column are summed row by row (a loop over the starts that the
// compiler can run in vector lanes). Equal errors: the earlier row, then
// column, wins.
template <int32 Patch, int32 Kind>
[[gnu::always_inline]] inline void bitImgSearch(const vfh_BitImgCue& cueA, const bitImgSearchArea& areaA,
                                                const uint32* patchA, uint32& bestA, int32& bestXA, int32& bestYA) {
  const int32 startsL = areaA.yEndE - areaA.ysE;
  const int32 rowsL = startsL + Patch - 1;
  std::vector<uint32> columnL(static_cast<size_t>(rowsL));
  std::vector<uint32> errL(static_cast<size_t>(startsL));
  for (int32 x = areaA.xsE; x < areaA.xEndE; ++x) {
    for (int32 r = 0; r < rowsL; ++r) {
      const uint32* srcL = cueA.row(areaA.ysE + r);
      columnL[static_cast<size_t>(r)] = Patch == 32 ? bitImgBits32(srcL, x) : bitImgBits16(srcL, x);
    }
    uint32* errsL = errL.data();
    const uint32* colL = columnL.data();
    if constexpr (Patch == 32 && Kind == vfh_countShuffle) {
      vfh_windowErrors32Shuffle(patchA, colL, startsL, errsL);
    } else if constexpr (Patch == 32) {
      for (int32 y = 0; y < startsL; ++y) errsL[y] = 0;
      for (int32 i = 0; i < 32; ++i) {
        const uint32 wordL = patchA[i];
        for (int32 y = 0; y < startsL; ++y) errsL[y] += vfh_bitsOf<Kind>(wordL ^ colL[y + i]);
      }
    } else {
      for (int32 y = 0; y < startsL; ++y) errsL[y] = 0;
      for (int32 i = 0; i < 8; ++i) {
        const uint32 wordL = patchA[i];
        for (int32 y = 0; y < startsL; ++y) {
          errsL[y] += vfh_bitsOf<Kind>(wordL ^ (colL[y + 2 * i] | (colL[y + 2 * i + 1] << 16)));
        }
      }
    }
    for (int32 y = 0; y < startsL; ++y) {
      const int32 yL = areaA.ysE + y;
      if (errsL[y] < bestA || (errsL[y] == bestA && (yL < bestYA || (yL == bestYA && x < bestXA)))) {
        bestA = errsL[y];
        bestXA = x;
        bestYA = yL;
      }
    }
  }
}

template <int32 Patch>
VFH_COUNT_TARGET void bitImgSearchCounted(const vfh_BitImgCue& cueA, const bitImgSearchArea& areaA,
                                          const uint32* patchA, uint32& bestA, int32& bestXA, int32& bestYA) {
  bitImgSearch<Patch, vfh_countInstruction>(cueA, areaA, patchA, bestA, bestXA, bestYA);
}

// The 32-pixel windows by the vector adders; 16-pixel ones by the scalar
// count instruction.
template <int32 Patch>
VFH_SHUFFLE_COUNT_TARGET void bitImgSearchShuffle(const vfh_BitImgCue& cueA, const bitImgSearchArea& areaA,
                                                  const uint32* patchA, uint32& bestA, int32& bestXA,
                                                  int32& bestYA) {
  bitImgSearch<Patch, Patch == 32 ? vfh_countShuffle : vfh_countInstruction>(cueA, areaA, patchA, bestA, bestXA,
                                                                             bestYA);
}

template <int32 Patch>
VFH_VECTOR_COUNT_TARGET void bitImgSearchVector(const vfh_BitImgCue& cueA, const bitImgSearchArea& areaA,
                                                const uint32* patchA, uint32& bestA, int32& bestXA,
                                                int32& bestYA) {
  bitImgSearch<Patch, vfh_vectorCountInstruction>(cueA, areaA, patchA, bestA, bestXA, bestYA);
}

}  // namespace

const ebs_ClassId& vfh_BitImgCue::staticClassId() { return vfh_classIdArr[0x16]; }

const vfh_BitImgCue* vfh_asBitImgCue(const evc_Cue& cueA) {
  return cueA.classId().isDerivedFrom(vfh_BitImgCue::staticClassId()) ? dynamic_cast<const vfh_BitImgCue*>(&cueA)
                                                                      : nullptr;
}

ebs_Object& vfh_BitImgCue::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfh_BitImgCue>(
      objectA, "ebs_Object& vfh_BitImgCue::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Cue& vfh_BitImgCue::operator=(const evc_Cue& cueA) {
  operator=(static_cast<const ebs_Object&>(cueA));
  return *this;
}

vfh_BitImgCue& vfh_BitImgCue::operator=(const vfh_BitImgCue& cueA) {
  if (&cueA == this) return *this;
  widthE = cueA.widthE;
  imageE = cueA.imageE;
  refGraphE = cueA.refGraphE;
  return *this;
}

void vfh_BitImgCue::free() {
  widthE = 0;
  imageE.free();
  refGraphE.clear();
}

esm_OutStream& vfh_BitImgCue::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "width = ", widthE);
  evc_writeField(outA, "image = ", imageE);
  evc_writeField(outA, "ref graph = ", refGraphE);
  return outA;
}

esm_InStream& vfh_BitImgCue::read(esm_InStream& inA) {
  vfh_BitImgCue readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "width =", readL.widthE);
  evc_readField(inA, "image =", readL.imageE);
  evc_readField(inA, "ref graph =", readL.refGraphE);
  operator=(readL);
  return inA;
}

void vfh_BitImgCue::binarize(const eim_ByteImage& imageA, int32 radiusA) {
  // The radius is otherwise taken as it stands: a negative one has no box,
  // and the running sums would take rows beyond the image's last (a read
  // out of range).
  if (radiusA < 0) throw ert_Error("%s:\nfilter radius %i is negative", bitImgBinarizeSignature, radiusA);
  const int32 widthL = imageA.width();
  const int32 heightL = imageA.height();
  const int32 wprL = (widthL + 31) / 32;
  imageE.size(wprL, heightL);
  imageE.fill(0);
  widthE = widthL;
  if (widthL == 0 || heightL == 0) return;
  const int64 sideL = std::min(2 * static_cast<int64>(radiusA) + 1, bitImgMaxSide);
  const int64 areaL = sideL * sideL;
  const uint8* pixelsL = imageA.dataE;
  // Column sums over the rows y − a .. y + a inside the image.
  std::vector<int64> columnL(static_cast<size_t>(widthL), 0);
  const auto addRowL = [&](int32 rowA, int32 signA) {
    const uint8* srcL = pixelsL + static_cast<int64>(rowA) * widthL;
    for (int32 x = 0; x < widthL; ++x) columnL[static_cast<size_t>(x)] += signA * srcL[x];
  };
  for (int32 r = 0; r < heightL && r <= radiusA; ++r) addRowL(r, 1);
  const int32 reachL = std::min(radiusA, widthL - 1);
  for (int32 y = 0; y < heightL; ++y) {
    const uint8* srcL = pixelsL + static_cast<int64>(y) * widthL;
    uint32* dstL = reinterpret_cast<uint32*>(imageE.row(y));
    int64 sumL = 0;
    for (int32 x = 0; x <= reachL; ++x) sumL += columnL[static_cast<size_t>(x)];
    uint32 wordL = 0;
    for (int32 x = 0; x < widthL; ++x) {
      if (sumL < static_cast<int64>(srcL[x]) * areaL) wordL |= uint32{1} << (x & 31);
      if ((x & 31) == 31) {
        dstL[x >> 5] = wordL;
        wordL = 0;
      }
      const int64 enterL = static_cast<int64>(x) + radiusA + 1;
      if (enterL < widthL) sumL += columnL[static_cast<size_t>(enterL)];
      const int64 leaveL = static_cast<int64>(x) - radiusA;
      if (leaveL >= 0) sumL -= columnL[static_cast<size_t>(leaveL)];
    }
    if ((widthL & 31) != 0) dstL[widthL >> 5] = wordL;
    const int64 enterRowL = static_cast<int64>(y) + radiusA + 1;
    if (enterRowL < heightL) addRowL(static_cast<int32>(enterRowL), 1);
    const int64 leaveRowL = static_cast<int64>(y) - radiusA;
    if (leaveRowL >= 0) addRowL(static_cast<int32>(leaveRowL), -1);
  }
}

void vfh_BitImgCue::getPatch32(int32 xA, int32 yA, uint32* arrA) const {
  bitImgCheckStart(bitImgPatch32Signature, xA, yA, 32 * wordsPerRow() - 32, height() - 32);
  for (int32 i = 0; i < 32; ++i) arrA[i] = bitImgBits32(row(yA + i), xA);
}

void vfh_BitImgCue::getPatch16(int32 xA, int32 yA, uint32* arrA) const {
  bitImgCheckStart(bitImgPatch16Signature, xA, yA, 32 * wordsPerRow() - 16, height() - 16);
  for (int32 i = 0; i < 8; ++i) {
    arrA[i] = bitImgBits16(row(yA + 2 * i), xA) | (bitImgBits16(row(yA + 2 * i + 1), xA) << 16);
  }
}

uint32 vfh_BitImgCue::err32(int32 xA, int32 yA, const uint32* patchA) const {
  bitImgCheckStart(bitImgErr32Signature, xA, yA, 32 * wordsPerRow() - 32, height() - 32);
  uint32 windowL[32];
  for (int32 i = 0; i < 32; ++i) windowL[i] = bitImgBits32(row(yA + i), xA);
  return hammingDistanceWords(patchA, windowL, 32);
}

template <int32 Patch>
uint32 vfh_BitImgCue::bestMatch(int32 x0A, int32 y0A, int32 wA, int32 hA, const uint32* patchA,
                                int32& bestXA, int32& bestYA) const {
  const int32 maxXL = 32 * wordsPerRow() - Patch;
  const int32 maxYL = height() - Patch;
  const int64 xsL = std::max(x0A, 0);
  const int64 ysL = std::max(y0A, 0);
  const int64 xEndL = xsL + std::min<int64>(wA, static_cast<int64>(maxXL) - x0A);
  const int64 yEndL = ysL + std::min<int64>(hA, static_cast<int64>(maxYL) - y0A);
  if (xsL >= xEndL || ysL >= yEndL) return 0xFFFFFFFFu;
  // A window reaching past the valid starts (only a negative start can)
  // fails where the plain position-by-position search would.
  const char* signatureL = Patch == 32 ? bitImgErr32Signature : bitImgPatch16Signature;
  bitImgCheckStart(signatureL, static_cast<int32>(xsL), static_cast<int32>(ysL), maxXL, maxYL);
  if (xEndL - 1 > maxXL) throw ert_Error("%s:xA (%i) is out of range", signatureL, maxXL + 1);
  if (yEndL - 1 > maxYL) throw ert_Error("%s:yA (%i) is out of range", signatureL, maxYL + 1);

  uint32 bestL = 0xFFFFFFFFu;
  int32 bestXL = 0;
  int32 bestYL = 0;
  const bitImgSearchArea areaL{static_cast<int32>(xsL), static_cast<int32>(xEndL), static_cast<int32>(ysL),
                               static_cast<int32>(yEndL)};
  switch (vfh_countKind()) {
    case vfh_vectorCountInstruction:
      bitImgSearchVector<Patch>(*this, areaL, patchA, bestL, bestXL, bestYL);
      break;
    case vfh_countShuffle:
      bitImgSearchShuffle<Patch>(*this, areaL, patchA, bestL, bestXL, bestYL);
      break;
    case vfh_countInstruction:
      bitImgSearchCounted<Patch>(*this, areaL, patchA, bestL, bestXL, bestYL);
      break;
    default:
      bitImgSearch<Patch, vfh_countSwar>(*this, areaL, patchA, bestL, bestXL, bestYL);
      break;
  }
  bestXA = bestXL;
  bestYA = bestYL;
  return bestL;
}

uint32 vfh_BitImgCue::bestMatch32(int32 x0A, int32 y0A, int32 wA, int32 hA, const uint32* patchA,
                                  int32& bestXA, int32& bestYA) const {
  return bestMatch<32>(x0A, y0A, wA, hA, patchA, bestXA, bestYA);
}

uint32 vfh_BitImgCue::bestMatch16(int32 x0A, int32 y0A, int32 wA, int32 hA, const uint32* patchA,
                                  int32& bestXA, int32& bestYA) const {
  return bestMatch<16>(x0A, y0A, wA, hA, patchA, bestXA, bestYA);
}
