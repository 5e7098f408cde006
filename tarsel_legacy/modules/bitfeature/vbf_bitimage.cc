#include "tarsel_legacy/modules/bitfeature/vbf_bitimage.h"

#include <cstring>

#include "tarsel_legacy/modules/bitfeature/vbf_form.h"

namespace {

struct vbfScaledContext {
  const eim_ByteImage* workE;
  uint32 stepE;
  int32 widthE;
  uint16* rowE;
};

void vbfImageRow(const void* contextA, int32 yA, uint8* rowA) {
  const auto* imageL = static_cast<const eim_ByteImage*>(contextA);
  std::memcpy(rowA, imageL->row(yA), static_cast<size_t>(imageL->widthE));
}

// Row |yA| of the scaled image: the two work rows blended into 16-bit
// values (64 times the grey value), then the columns.
void vbfScaledRow(const void* contextA, int32 yA, uint8* rowA) {
  const auto* contextL = static_cast<const vbfScaledContext*>(contextA);
  const eim_ByteImage& workL = *contextL->workE;
  const uint32 posL = static_cast<uint32>(yA) * contextL->stepE;
  const uint32 fracL = posL & 0xFFFFu;
  const uint8* upperL = workL.row(static_cast<int32>(posL >> 16));
  const uint8* lowerL = upperL + workL.widthE;
  uint16* blendL = contextL->rowE;
  for (int32 i = 0; i < workL.widthE; ++i) {
    blendL[i] = static_cast<uint16>((upperL[i] * (65536u - fracL) + lowerL[i] * fracL) >> 10);
  }
  uint32 uL = 0;
  for (int32 x = 0; x < contextL->widthE; ++x, uL += contextL->stepE) {
    const uint32 qL = uL >> 16;
    const uint32 gL = uL & 0xFFFFu;
    rowA[x] = static_cast<uint8>(((blendL[qL + 1] * gL + blendL[qL] * (65536u - gL)) >> 22) & 0xFFu);
  }
}

}  // namespace

vbf_BitImageSize vbf_scaledSize(int32 widthA, int32 heightA, uint32 stepA) {
  vbf_BitImageSize sizeL;
  // The rule takes the sizes in 32-bit arithmetic and always lowers an
  // exact multiple by one: a step of 0 would divide by zero, an empty work
  // image would wrap to a huge size and a side of 65536 or more would
  // overflow, so those give an empty image and the sides are scaled in 64
  // bits.
  if (stepA == 0 || widthA <= 0 || heightA <= 0) return sizeL;
  const uint64 widthL = static_cast<uint64>(widthA) << 16;
  const uint64 heightL = static_cast<uint64>(heightA) << 16;
  uint64 nL = widthL / stepA;
  uint64 dL = heightL / stepA;
  if (nL > 0 && nL * stepA >= widthL) --nL;
  if (dL > 0 && dL * stepA >= heightL) --dL;
  sizeL.widthE = static_cast<int32>(nL);
  sizeL.heightE = static_cast<int32>(dL);
  return sizeL;
}

vbf_BitImageSize vbf_BitImageBuilder::build(int32 widthA, int32 heightA, RowSource sourceA,
                                            const void* contextA, const vbf_BitParam& paramA,
                                            int32 borderWidthA, int32 borderHeightA,
                                            const char* signatureA, const char* tooSmallA,
                                            eim_IntImage& bitsA) {
  // Compared unsigned, so that a negative border height, which would write
  // before the word image, is refused with the same text.
  if (static_cast<uint32>(borderHeightA) >= 32) vbf_throw(signatureA, " borderHeightE >= 32");
  // The border width has no limit of its own in the bit image's rules; a
  // negative one would write before each word row and a huge one overflow
  // the int32 width of the word image.
  if (borderWidthA < 0 || borderWidthA > vbf_maxPatchWidth) {
    vbf_throw(signatureA, " borderWidthE out of range");
  }
  const uint32 outerL = static_cast<uint32>(paramA.outerRadiusE);
  const uint32 innerL = static_cast<uint32>(paramA.innerRadiusE);
  if (outerL <= innerL) vbf_throw(signatureA, " outer radius <= inner radius");
  const uint64 sideL = 2 * static_cast<uint64>(outerL) + 1;
  if (widthA <= 0 || heightA <= 0 || static_cast<uint64>(widthA) <= sideL ||
      static_cast<uint64>(heightA) <= sideL) {
    vbf_throw(signatureA, "%s", tooSmallA);
  }
  // From here on both radii are below the image's half side.
  const int32 ro = static_cast<int32>(outerL);
  const int32 ri = static_cast<int32>(innerL);
  const int32 bitWidthL = widthA + 2 * borderWidthA;
  const int32 bitHeightL = heightA + 2 * borderHeightA;
  bitsA.size(bitWidthL, (bitHeightL + 31) / 32);
  bitsA.fill(0);
  uint32* wordsL = reinterpret_cast<uint32*>(bitsA.dataE);

  const int32 rowLengthL = widthA + 2 * ro + 1;
  const int32 ringRowsL = 2 * ro + 2;
  ringE.assign(static_cast<size_t>(rowLengthL) * ringRowsL, 0u);
  rowE.resize(static_cast<size_t>(widthA));
  const uint32 outerAreaL = static_cast<uint32>((2 * ro + 1) * (2 * ro + 1));
  const uint32 innerAreaL = static_cast<uint32>((2 * ri + 1) * (2 * ri + 1));
  // Table row k (image row k, from -ro - 1 on) sits in ring row
  // (k + ro + 1) mod ringRowsL; rows -ro - 1 .. -1 are zero.
  auto ringRow = [&](int32 kA) {
    return ringE.data() + static_cast<size_t>((kA + ro + 1) % ringRowsL) * rowLengthL;
  };
  for (int32 t = 0; t < heightA + ro; ++t) {
    uint32* currentL = ringRow(t);
    const uint32* previousL = ringRow(t - 1);
    if (t < heightA) {
      sourceA(contextA, t, rowE.data());
      // Columns up to j - ro - 1: none for the first ro + 1 entries, the
      // row total for the last ro.
      uint32 sumL = 0;
      int32 j = 0;
      for (; j <= ro; ++j) currentL[j] = previousL[j];
      for (; j <= ro + widthA; ++j) {
        sumL += rowE[static_cast<size_t>(j - ro - 1)];
        currentL[j] = previousL[j] + sumL;
      }
      for (; j < rowLengthL; ++j) currentL[j] = previousL[j] + sumL;
    } else {
      std::memcpy(currentL, previousL, sizeof(uint32) * static_cast<size_t>(rowLengthL));
    }
    if (t < ro) continue;
    const int32 y = t - ro;
    const uint32* outerTopL = ringRow(y - ro - 1);
    const uint32* outerBottomL = currentL;
    const uint32* innerTopL = ringRow(y - ri - 1);
    const uint32* innerBottomL = ringRow(y + ri);
    const int32 bitRowL = borderHeightA + y;
    uint32* wordRowL = wordsL + static_cast<size_t>(bitRowL >> 5) * bitWidthL + borderWidthA;
    const int32 shiftL = bitRowL & 31;
    const int32 innerLeftL = ro - ri;
    const int32 innerRightL = ro + ri + 1;
    const int32 outerRightL = 2 * ro + 1;
    for (int32 x = 0; x < widthA; ++x) {
      const uint32 outerSumL = outerBottomL[x + outerRightL] - outerBottomL[x] -
                               outerTopL[x + outerRightL] + outerTopL[x];
      const uint32 innerSumL = innerBottomL[x + innerRightL] - innerBottomL[x + innerLeftL] -
                               innerTopL[x + innerRightL] + innerTopL[x + innerLeftL];
      const uint32 bitL = innerSumL * outerAreaL > outerSumL * innerAreaL ? 1u : 0u;
      wordRowL[x] |= bitL << shiftL;
    }
  }
  return {bitWidthL, bitHeightL};
}

void vbf_scaleImage(const eim_ByteImage& workA, uint32 stepA, int32 borderWidthA, int32 borderHeightA,
                    eim_ByteImage& outA) {
  const vbf_BitImageSize sizeL = vbf_scaledSize(workA.widthE, workA.heightE, stepA);
  outA.size(sizeL.widthE + 2 * borderWidthA, sizeL.heightE + 2 * borderHeightA);
  outA.fill(0);
  std::vector<uint16> blendL(static_cast<size_t>(workA.widthE));
  const vbfScaledContext contextL{&workA, stepA, sizeL.widthE, blendL.data()};
  for (int32 y = 0; y < sizeL.heightE; ++y) vbfScaledRow(&contextL, y, outA.row(y + borderHeightA) + borderWidthA);
}

vbf_BitImageSize vbf_BitImageBuilder::build(const eim_ByteImage& imageA, const vbf_BitParam& paramA,
                                            int32 borderWidthA, int32 borderHeightA,
                                            const char* signatureA, const char* tooSmallA,
                                            eim_IntImage& bitsA) {
  return build(imageA.widthE, imageA.heightE, vbfImageRow, &imageA, paramA, borderWidthA,
               borderHeightA, signatureA, tooSmallA, bitsA);
}

vbf_BitImageSize vbf_BitImageBuilder::buildScaled(const eim_ByteImage& workA, uint32 stepA,
                                                  const vbf_BitParam& paramA, int32 borderWidthA,
                                                  int32 borderHeightA, const char* signatureA,
                                                  const char* tooSmallA, eim_IntImage& bitsA) {
  // The resampling is given for steps of 65536 and more only: a smaller
  // step reads the row and the column after the last of the work image.
  if (stepA < 65536u) vbf_throw(signatureA, " scale below 1");
  const vbf_BitImageSize sizeL = vbf_scaledSize(workA.widthE, workA.heightE, stepA);
  scaledRowE.resize(static_cast<size_t>(workA.widthE));
  const vbfScaledContext contextL{&workA, stepA, sizeL.widthE, scaledRowE.data()};
  return build(sizeL.widthE, sizeL.heightE, vbfScaledRow, &contextL, paramA, borderWidthA,
               borderHeightA, signatureA, tooSmallA, bitsA);
}

void vbf_BitImageBuilder::freeWorkMemory() {
  std::vector<uint32>().swap(ringE);
  std::vector<uint8>().swap(rowE);
  std::vector<uint16>().swap(scaledRowE);
}
