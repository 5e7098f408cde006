#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_saturate.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr const char* rlEncodeSignature = "void vpt_rlEncode( const ebs_ByteArr& inA, ebs_ByteArr& outA )";
constexpr const char* rlDecodeSignature = "void vpt_rlDecode( const ebs_ByteArr& inA, ebs_ByteArr& outA )";
constexpr const char* huffmanEncodeSignature =
    "void vpt_huffmanEncode( const ebs_ByteArr& inA, ebs_ByteArr& outA )";
constexpr const char* huffmanDecodeSignature =
    "void vpt_huffmanDecode( const ebs_ByteArr& inA, ebs_ByteArr& outA )";
constexpr const char* graphEncodeSignature =
    "void vpt_graphEncode( const egp_SpatialGraph& graphA, ebs_ByteArr& outA )";
constexpr const char* graphDecodeSignature =
    "ebs_ByteArr vpt_graphDecode( const egp_SpatialGraph& graphA )";
constexpr uint32 coderOffset = 0x80808080u;
// The largest output of the one-value Huffman form, which has no sum.
constexpr int64 coderMaxSingleValueBytes = int64{1} << 26;

uint32 coderLoad32(const uint8* pA) {
  return uint32{pA[0]} | uint32{pA[1]} << 8 | uint32{pA[2]} << 16 | uint32{pA[3]} << 24;
}

void coderStore32(uint32 valueA, uint8* pA) {
  for (int32 k = 0; k < 4; ++k) pA[k] = static_cast<uint8>(valueA >> (8 * k));
}

uint32 coderSum(const ebs_ByteArr& arrA) {
  uint32 sumL = 0;
  for (int32 i = 0; i < arrA.sizeE; ++i) sumL += arrA.dataE[i];
  return sumL;
}

// Sizes |arrA| to |sizeA| bytes, or throws the array error when no byte
// array holds them.
void coderSize(ebs_ByteArr& arrA, int64 sizeA, const char* signatureA) {
  if (sizeA > ert_maxArrayBytes) ert_throwAllocationError(signatureA, sizeA, 1);
  arrA.size(static_cast<int32>(sizeA));
}

}  // namespace

void vpt_rlEncode(const ebs_ByteArr& inA, ebs_ByteArr& outA) {
  const uint8* inL = inA.dataE;
  const int64 nL = inA.sizeE;
  int64 countsL[256] = {};
  for (int64 i = 0; i < nL; ++i) ++countsL[inL[i]];
  int32 escapeL = 0;
  for (int32 v = 1; v < 256; ++v) {
    if (countsL[v] < countsL[escapeL]) escapeL = v;
  }
  // Calls runA(value, length) for every run.
  auto forRunsL = [&](auto runA) {
    for (int64 i = 0; i < nL;) {
      int64 lengthL = 1;
      while (i + lengthL < nL && lengthL < 256 && inL[i + lengthL] == inL[i]) ++lengthL;
      runA(inL[i], lengthL);
      i += lengthL;
    }
  };
  int64 sizeL = 9;
  forRunsL([&](uint8 valueA, int64 lengthA) {
    sizeL += lengthA >= 3 || valueA == escapeL ? 3 : lengthA;
  });
  ebs_ByteArr resultL;
  coderSize(resultL, sizeL, rlEncodeSignature);
  uint8* outL = resultL.dataE;
  coderStore32(static_cast<uint32>(nL), outL);
  outL[4] = static_cast<uint8>(escapeL);
  int64 posL = 5;
  forRunsL([&](uint8 valueA, int64 lengthA) {
    if (lengthA >= 3 || valueA == escapeL) {
      outL[posL++] = static_cast<uint8>(escapeL);
      outL[posL++] = static_cast<uint8>(lengthA - 1);
      outL[posL++] = valueA;
    } else {
      for (int64 k = 0; k < lengthA; ++k) outL[posL++] = valueA;
    }
  });
  if (posL + 4 != sizeL) throw ert_Error("%s:\nencoding error (size mismatch)", rlEncodeSignature);
  coderStore32(coderSum(inA), outL + posL);
  outA = resultL;
}

ebs_ByteArr vpt_rlEncode(const ebs_ByteArr& inA) {
  ebs_ByteArr outL;
  vpt_rlEncode(inA, outL);
  return outL;
}

void vpt_rlDecode(const ebs_ByteArr& inA, ebs_ByteArr& outA) {
  const uint8* inL = inA.dataE;
  const int64 lengthL = inA.sizeE;
  auto corruptL = [] {
    throw ert_Error("%s:\ndecoding error (input maybe corrupt)", rlDecodeSignature);
  };
  if (lengthL < 5) corruptL();
  const uint32 nL = coderLoad32(inL);
  // Every input byte gives at most 256 output bytes.
  if ((nL & 0x80000000u) != 0 || nL > 256 * lengthL) corruptL();
  const uint8 escapeL = inL[4];
  ebs_ByteArr resultL;
  coderSize(resultL, nL, rlDecodeSignature);
  uint8* outL = resultL.dataE;
  int64 doneL = 0;
  int64 posL = 5;
  while (doneL < nL) {
    if (posL >= lengthL) corruptL();
    const uint8 byteL = inL[posL];
    if (byteL == escapeL) {
      if (posL + 2 >= lengthL) corruptL();
      const int64 runL = int64{inL[posL + 1]} + 1;
      if (doneL + runL > nL) corruptL();
      std::memset(outL + doneL, inL[posL + 2], static_cast<size_t>(runL));
      doneL += runL;
      posL += 3;
    } else {
      outL[doneL++] = byteL;
      ++posL;
    }
  }
  if (posL + 4 > lengthL) corruptL();
  if (coderLoad32(inL + posL) != coderSum(resultL)) {
    throw ert_Error("%s:\nchecksum error", rlDecodeSignature);
  }
  outA = resultL;
}

ebs_ByteArr vpt_rlDecode(const ebs_ByteArr& inA) {
  ebs_ByteArr outL;
  vpt_rlDecode(inA, outL);
  return outL;
}

void vpt_huffmanEncode(const ebs_ByteArr& inA, ebs_ByteArr& outA) {
  const uint8* inL = inA.dataE;
  const int64 nL = inA.sizeE;
  ebs_ByteArr resultL;
  coderSize(resultL, nL + 1024, huffmanEncodeSignature);
  uint8* outL = resultL.dataE;
  const int64 capacityL = resultL.sizeE;
  coderStore32(static_cast<uint32>(nL), outL);
  if (nL == 0) {
    resultL.size(4, true);
    outA = resultL;
    return;
  }
  int64 countsL[256] = {};
  for (int64 i = 0; i < nL; ++i) ++countsL[inL[i]];
  // Working nodes: the leaves (distinct values, ascending), then the
  // internal nodes in the order they are made.
  std::vector<int64> weightL;
  std::vector<int32> valueL;
  for (int32 v = 0; v < 256; ++v) {
    if (countsL[v] > 0) {
      weightL.push_back(countsL[v]);
      valueL.push_back(v);
    }
  }
  const int32 mL = static_cast<int32>(valueL.size());
  outL[4] = static_cast<uint8>(mL - 1);
  if (mL == 1) {
    outL[5] = static_cast<uint8>(valueL[0]);
    resultL.size(6, true);
    outA = resultL;
    return;
  }
  const int32 totalL = 2 * mL - 1;
  weightL.resize(totalL);
  std::vector<bool> mergedL(totalL, false);
  std::vector<int32> parentL(totalL, -1);
  std::vector<uint8> bitL(totalL, 0);
  std::vector<int32> childL(2 * (mL - 1));
  for (int32 s = 0; s < mL - 1; ++s) {
    const int32 createdL = mL + s;
    int32 firstL = -1, secondL = -1;
    for (int32 i = 0; i < createdL; ++i) {
      if (mergedL[i]) continue;
      if (firstL < 0 || weightL[i] < weightL[firstL]) {
        secondL = firstL;
        firstL = i;
      } else if (secondL < 0 || weightL[i] < weightL[secondL]) {
        secondL = i;
      }
    }
    weightL[createdL] = weightL[firstL] + weightL[secondL];
    mergedL[firstL] = mergedL[secondL] = true;
    parentL[firstL] = parentL[secondL] = createdL;
    bitL[firstL] = 0;
    bitL[secondL] = 1;
    childL[2 * s] = firstL;
    childL[2 * s + 1] = secondL;
  }
  // Internal node made at step s is output number m - 2 - s.
  const int32 entriesL = 2 * (mL - 1);
  int64 posL = 5;
  uint8* flagsL = outL + posL + entriesL;
  std::memset(flagsL, 0, static_cast<size_t>((entriesL + 7) / 8));
  for (int32 k = 0; k < mL - 1; ++k) {
    const int32 stepL = mL - 2 - k;
    for (int32 b = 0; b < 2; ++b) {
      const int32 childIndexL = childL[2 * stepL + b];
      const int32 entryL = 2 * k + b;
      if (childIndexL < mL) {
        outL[posL + entryL] = static_cast<uint8>(valueL[childIndexL]);
        flagsL[entryL / 8] |= static_cast<uint8>(1u << (entryL % 8));
      } else {
        outL[posL + entryL] = static_cast<uint8>(mL - 2 - (childIndexL - mL));
      }
    }
  }
  posL += entriesL + (entriesL + 7) / 8;
  // The code of each value, root branch first.
  std::vector<std::vector<uint8>> codeL(256);
  for (int32 leafL = 0; leafL < mL; ++leafL) {
    std::vector<uint8>& bitsL = codeL[valueL[leafL]];
    for (int32 i = leafL; parentL[i] >= 0; i = parentL[i]) bitsL.push_back(bitL[i]);
    std::reverse(bitsL.begin(), bitsL.end());
  }
  int64 bitPosL = posL * 8;
  for (int64 i = 0; i < nL; ++i) {
    for (uint8 b : codeL[inL[i]]) {
      const int64 byteL = bitPosL >> 3;
      if (byteL >= capacityL) throw ert_Error("%s:\nencoding error", huffmanEncodeSignature);
      if ((bitPosL & 7) == 0) outL[byteL] = 0;
      outL[byteL] |= static_cast<uint8>(b << (bitPosL & 7));
      ++bitPosL;
    }
  }
  posL = (bitPosL + 7) >> 3;
  if (posL + 4 > capacityL) throw ert_Error("%s:\nencoding error", huffmanEncodeSignature);
  coderStore32(coderSum(inA), outL + posL);
  resultL.size(static_cast<int32>(posL + 4), true);
  outA = resultL;
}

void vpt_huffmanDecode(const ebs_ByteArr& inA, ebs_ByteArr& outA) {
  const uint8* inL = inA.dataE;
  const int64 lengthL = inA.sizeE;
  auto failL = [](const char* messageA) {
    throw ert_Error("%s:\n%s", huffmanDecodeSignature, messageA);
  };
  // The empty form is the 4-byte header alone.
  if (lengthL >= 4 && coderLoad32(inL) == 0) {
    outA.size(0);
    return;
  }
  if (lengthL < 6) failL("invalid header");
  const uint32 nL = coderLoad32(inL);
  const int32 mL = int32{inL[4]} + 1;
  ebs_ByteArr resultL;
  if (mL == 1) {
    if (nL > coderMaxSingleValueBytes) failL("invalid header");
    coderSize(resultL, nL, huffmanDecodeSignature);
    std::memset(resultL.dataE, inL[5], nL);
    outA = resultL;
    return;
  }
  const int32 entriesL = 2 * (mL - 1);
  if (lengthL < 5 + entriesL) failL("invalid header");
  const uint8* tableL = inL + 5;
  const int64 flagsAtL = 5 + entriesL;
  const int64 codeAtL = flagsAtL + (entriesL + 7) / 8;
  if (codeAtL > lengthL) failL("parse error");
  // Every value takes at least one code bit.
  if (nL > 8 * (lengthL - codeAtL)) failL("invalid header");
  auto leafL = [&](int32 entryA) { return ((inL[flagsAtL + entryA / 8] >> (entryA % 8)) & 1) != 0; };
  coderSize(resultL, nL, huffmanDecodeSignature);
  int64 bitPosL = codeAtL * 8;
  const int64 bitEndL = lengthL * 8;
  for (uint32 i = 0; i < nL; ++i) {
    int32 nodeL = 0;
    for (;;) {
      if (bitPosL >= bitEndL) failL("parse error");
      const int32 bitL = (inL[bitPosL >> 3] >> (bitPosL & 7)) & 1;
      ++bitPosL;
      const int32 entryL = 2 * nodeL + bitL;
      if (leafL(entryL)) {
        resultL.dataE[i] = tableL[entryL];
        break;
      }
      nodeL = tableL[entryL];
      if (nodeL > mL - 2) failL("parse error");
    }
  }
  const int64 sumAtL = (bitPosL + 7) >> 3;
  if (sumAtL + 4 > lengthL || coderLoad32(inL + sumAtL) != coderSum(resultL)) {
    failL("checksum error");
  }
  outA = resultL;
}

void vpt_writeUint32(uint32 valueA, uint8* bufA, int32 strideA) {
  const uint32 uL = valueA - 0x7F7F7F80u;
  for (int32 k = 0; k < 4; ++k) bufA[static_cast<int64>(k) * strideA] = static_cast<uint8>(uL >> (8 * k));
}

uint32 vpt_readUint32(const uint8* bufA, int32 strideA) {
  uint32 uL = 0;
  for (int32 k = 0; k < 4; ++k) uL |= uint32{bufA[static_cast<int64>(k) * strideA]} << (8 * k);
  return uL + 0x7F7F7F80u;
}

void vpt_graphEncode(const egp_SpatialGraph& graphA, ebs_ByteArr& outA) {
  if (graphA.edgeSize() > 0) {
    throw ert_Error("%s:\ngraph has edges; encoding of edges not implementd", graphEncodeSignature);
  }
  const int64 kL = graphA.size();
  const int64 wordsL = 5 * kL + 9;
  ebs_ByteArr planesL;
  coderSize(planesL, 4 + 4 * wordsL, graphEncodeSignature);
  uint8* pL = planesL.dataE;
  coderStore32(static_cast<uint32>(kL) + coderOffset, pL);
  const int32 strideL = static_cast<int32>(wordsL);
  auto putL = [&](int64 wordA, int32 valueA) {
    vpt_writeUint32(static_cast<uint32>(valueA), pL + 4 + wordA, strideL);
  };
  const ets_Float3DMat& mL = graphA.principalMatE;
  const float matL[9] = {mL.a11E, mL.a12E, mL.a13E, mL.a21E, mL.a22E,
                         mL.a23E, mL.a31E, mL.a32E, mL.a33E};
  for (int32 i = 0; i < 9; ++i) {
    putL(i, ebs_saturatingCast<int32>(std::nearbyint(static_cast<double>(matL[i]) * 65536)));
  }
  for (int64 i = 0; i < kL; ++i) {
    const egp_SpatialNode& nodeL = graphA.spatialNode(static_cast<int32>(i));
    putL(9 + i, ebs_saturatingCast<int32>(static_cast<double>(nodeL.positionE.xE) * 256));
    putL(9 + kL + i, ebs_saturatingCast<int32>(static_cast<double>(nodeL.positionE.yE) * 256));
    putL(9 + 2 * kL + i, ebs_saturatingCast<int32>(static_cast<double>(nodeL.positionE.zE) * 256));
    putL(9 + 3 * kL + i, nodeL.idE);
    putL(9 + 4 * kL + i, static_cast<int32>(nodeL.groupsE.value() & 0x7FFFFFFFu));
  }
  vpt_rlEncode(planesL, outA);
}

egp_SpatialGraph vpt_graphDecode(const ebs_ByteArr& inA) {
  const ebs_ByteArr planesL = vpt_rlDecode(inA);
  const int64 lengthL = planesL.sizeE;
  if (lengthL < 4) throw ert_Error("%s:\nsize mismatch", graphDecodeSignature);
  const int64 kL = coderLoad32(planesL.dataE) + int64{0x7F7F7F80};
  const int64 countL = kL & 0xFFFFFFFF;
  if (4 * (5 * countL + 10) != lengthL) throw ert_Error("%s:\nsize mismatch", graphDecodeSignature);
  const uint8* pL = planesL.dataE;
  const int32 strideL = static_cast<int32>(5 * countL + 9);
  auto getL = [&](int64 wordA) { return static_cast<int32>(vpt_readUint32(pL + 4 + wordA, strideL)); };
  egp_SpatialGraph graphL;
  ets_Float3DMat& mL = graphL.principalMatE;
  float* matL[9] = {&mL.a11E, &mL.a12E, &mL.a13E, &mL.a21E, &mL.a22E,
                    &mL.a23E, &mL.a31E, &mL.a32E, &mL.a33E};
  for (int32 i = 0; i < 9; ++i) *matL[i] = static_cast<float>(getL(i) / 65536.0);
  for (int64 i = 0; i < countL; ++i) {
    egp_SpatialNode& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    nodeL.positionE = ets_Float3DVec(static_cast<float>(getL(9 + i) / 256.0),
                                     static_cast<float>(getL(9 + countL + i) / 256.0),
                                     static_cast<float>(getL(9 + 2 * countL + i) / 256.0));
    nodeL.idE = getL(9 + 3 * countL + i);
    nodeL.groupsE = ebs_Flags32(static_cast<uint32>(getL(9 + 4 * countL + i)) | 0x80000000u);
  }
  return graphL;
}

void vpt_dct8(const int32 inA[8], int32 outA[8]) {
  const int64 x0 = inA[0], x1 = inA[1], x2 = inA[2], x3 = inA[3];
  const int64 x4 = inA[4], x5 = inA[5], x6 = inA[6], x7 = inA[7];
  const int64 a = x1 + x6, b = x2 + x5, g = x3 + x4, d = x0 + x7;
  const int64 p = x0 - x7, q = x1 - x6, r = x2 - x5, s = x3 - x4;
  outA[0] = static_cast<int32>(a + b + g + d);
  outA[4] = static_cast<int32>(((d + g - b - a) * 181 + 128) >> 8);
  outA[2] = static_cast<int32>(((d - g) * 236 + (a - b) * 98 + 128) >> 8);
  outA[6] = static_cast<int32>(((d - g) * 98 - (a - b) * 236 + 128) >> 8);
  outA[1] = static_cast<int32>((p * 251 + q * 213 + r * 142 + s * 50 + 128) >> 8);
  outA[3] = static_cast<int32>((p * 213 - q * 50 - r * 251 - s * 142 + 128) >> 8);
  outA[5] = static_cast<int32>((p * 142 - q * 251 + r * 50 + s * 213 + 128) >> 8);
  outA[7] = static_cast<int32>((p * 50 - q * 142 + r * 213 - s * 251 + 128) >> 8);
}

void vpt_idct8(const int32 inA[8], int32 outA[8]) {
  const int64 X0 = inA[0], X1 = inA[1], X2 = inA[2], X3 = inA[3];
  const int64 X4 = inA[4], X5 = inA[5], X6 = inA[6], X7 = inA[7];
  const int64 A = 32 * X0, B = 45 * X4, Q = 59 * X2 + 24 * X6, F = 24 * X2 - 59 * X6;
  const int64 D = A + B + Q, G = A + F - B;
  const int64 E = 62 * X1 + 53 * X3 + 35 * X5 + 12 * X7;
  const int64 H = 53 * X1 - 12 * X3 - 62 * X5 - 35 * X7;
  const int64 L = 35 * X1 - 62 * X3 + 12 * X5 + 53 * X7;
  const int64 M = 12 * X1 - 35 * X3 + 53 * X5 - 62 * X7;
  outA[0] = static_cast<int32>((D + E + 128) >> 8);
  outA[7] = static_cast<int32>((D - E + 128) >> 8);
  outA[1] = static_cast<int32>((G + H + 128) >> 8);
  outA[6] = static_cast<int32>((G - H + 128) >> 8);
  outA[2] = static_cast<int32>((A - B - F + L + 128) >> 8);
  outA[5] = static_cast<int32>((A - B - F - L + 128) >> 8);
  outA[3] = static_cast<int32>((A + B - Q + M + 128) >> 8);
  outA[4] = static_cast<int32>((A + B - Q - M + 128) >> 8);
}

namespace {

template <void (*Kernel)(const int32*, int32*)>
void coderTransform8x8(const int32 inA[64], int32 outA[64]) {
  int32 rowL[8];
  for (int32 i = 0; i < 8; ++i) {
    Kernel(inA + 8 * i, rowL);
    for (int32 j = 0; j < 8; ++j) outA[8 * j + i] = rowL[j];
  }
  for (int32 i = 0; i < 8; ++i) {
    Kernel(outA + 8 * i, rowL);
    std::memcpy(outA + 8 * i, rowL, sizeof(rowL));
  }
}

}  // namespace

void vpt_dct8x8(const int32 inA[64], int32 outA[64]) { coderTransform8x8<vpt_dct8>(inA, outA); }

void vpt_idct8x8(const int32 inA[64], int32 outA[64]) { coderTransform8x8<vpt_idct8>(inA, outA); }

float vpt_nodeDistance(const egp_SpatialGraph& graphA) {
  const egp_SpatialNode* firstL = nullptr;
  const egp_SpatialNode* secondL = nullptr;
  for (int32 i = 0; i < graphA.size() && (firstL == nullptr || secondL == nullptr); ++i) {
    const egp_SpatialNode& nodeL = graphA.spatialNode(i);
    if (nodeL.idE == 0 && firstL == nullptr) firstL = &nodeL;
    if (nodeL.idE == 1 && secondL == nullptr) secondL = &nodeL;
  }
  if (firstL == nullptr || secondL == nullptr) return -1;
  const double dxL = static_cast<double>(firstL->positionE.xE) - secondL->positionE.xE;
  const double dyL = static_cast<double>(firstL->positionE.yE) - secondL->positionE.yE;
  const double dzL = static_cast<double>(firstL->positionE.zE) - secondL->positionE.zE;
  return static_cast<float>(std::sqrt(dxL * dxL + dyL * dyL + dzL * dzL));
}
