#include "tarsel_legacy/Kernel/common/src/cue/vpt_templatecoders.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_cpu.h"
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
// The largest output of the one-value Huffman form, which has no sum. A
// larger stored length is refused, where it would be allocated as it
// stands: six stored bytes could otherwise ask for gigabytes.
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
  // Four counts per value, so that runs of one value do not wait on
  // their own increments.
  int64 countsL[256] = {};
  {
    int64 partL[4][256] = {};
    int64 i = 0;
    for (; i + 4 <= nL; i += 4) {
      ++partL[0][inL[i]];
      ++partL[1][inL[i + 1]];
      ++partL[2][inL[i + 2]];
      ++partL[3][inL[i + 3]];
    }
    for (; i < nL; ++i) ++partL[0][inL[i]];
    for (int32 v = 0; v < 256; ++v) countsL[v] = partL[0][v] + partL[1][v] + partL[2][v] + partL[3][v];
  }
  // Working nodes: the leaves (distinct values, ascending), then the
  // internal nodes in the order they are made.
  int64 weightL[511];
  int32 valueL[256];
  int32 mL = 0;
  for (int32 v = 0; v < 256; ++v) {
    if (countsL[v] > 0) {
      weightL[mL] = countsL[v];
      valueL[mL] = v;
      ++mL;
    }
  }
  outL[4] = static_cast<uint8>(mL - 1);
  if (mL <= 1) {
    outL[5] = static_cast<uint8>(valueL[0]);
    resultL.size(6, true);
    outA = resultL;
    return;
  }
  // Each step merges the two lightest free nodes, the lower index first
  // among equal weights. The merged weights never decrease, so the made
  // nodes wait in making order behind the leaves sorted by weight, and
  // the lightest free node is at the front of one of the two queues (the
  // leaf on a tie, its index being lower).
  int32 leafOrderL[256];
  for (int32 i = 0; i < mL; ++i) leafOrderL[i] = i;
  std::stable_sort(leafOrderL, leafOrderL + mL, [&](int32 xA, int32 yA) { return weightL[xA] < weightL[yA]; });
  int32 parentL[511];
  uint8 bitL[511];
  int32 childL[510];
  int32 nextLeafL = 0;
  int32 nextMadeL = mL;
  auto takeL = [&](int32 madeEndA) {
    if (nextLeafL < mL && (nextMadeL >= madeEndA || weightL[leafOrderL[nextLeafL]] <= weightL[nextMadeL])) {
      return leafOrderL[nextLeafL++];
    }
    return nextMadeL++;
  };
  for (int32 s = 0; s < mL - 1; ++s) {
    const int32 createdL = mL + s;
    const int32 firstL = takeL(createdL);
    const int32 secondL = takeL(createdL);
    weightL[createdL] = weightL[firstL] + weightL[secondL];
    parentL[firstL] = parentL[secondL] = createdL;
    bitL[firstL] = 0;
    bitL[secondL] = 1;
    childL[2 * s] = firstL;
    childL[2 * s + 1] = secondL;
  }
  parentL[2 * mL - 2] = -1;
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
  // The code of each value, root branch first from bit 0. A code of L bits
  // needs a count of at least the Fibonacci number F(L + 2), so codes of
  // arrays that fit a byte array stay below 46 bits.
  uint64 codeL[256] = {};
  int32 lengthL[256] = {};
  int64 bitsL = 0;
  int32 longestL = 0;
  for (int32 leafL = 0; leafL < mL; ++leafL) {
    uint64 bitsOfL = 0;
    int32 depthL = 0;
    for (int32 i = leafL; parentL[i] >= 0; i = parentL[i]) bitsOfL = bitsOfL << 1 | bitL[i], ++depthL;
    codeL[valueL[leafL]] = bitsOfL;
    lengthL[valueL[leafL]] = depthL;
    bitsL += countsL[valueL[leafL]] * depthL;
    if (depthL > longestL) longestL = depthL;
  }
  const int64 endBitL = posL * 8 + bitsL;
  // A code bit beyond the buffer is an encoding error.
  if (bitsL > 0 && ((endBitL - 1) >> 3) >= capacityL) throw ert_Error("%s:\nencoding error", huffmanEncodeSignature);
  uint64 pendingL = 0;
  int32 pendingBitsL = 0;
  uint8* writeL = outL + posL;
  // With codes of at most 32 bits, whole codes join fewer than 32 pending
  // bits.
  for (int64 i = 0; i < nL && longestL <= 32; ++i) {
    pendingL |= codeL[inL[i]] << pendingBitsL;
    pendingBitsL += lengthL[inL[i]];
    if (pendingBitsL >= 32) {
      coderStore32(static_cast<uint32>(pendingL), writeL);
      writeL += 4;
      pendingL >>= 32;
      pendingBitsL -= 32;
    }
  }
  for (int64 i = 0; i < nL && longestL > 32; ++i) {
    const int32 lengthOfL = lengthL[inL[i]];
    uint64 bitsOfL = codeL[inL[i]];
    int32 leftL = lengthOfL;
    // At most 32 bits at a time, so that the pending bits never exceed 64.
    while (leftL > 0) {
      const int32 takeBitsL = leftL < 32 ? leftL : 32;
      pendingL |= (bitsOfL & ((uint64{1} << takeBitsL) - 1)) << pendingBitsL;
      pendingBitsL += takeBitsL;
      bitsOfL >>= takeBitsL;
      leftL -= takeBitsL;
      if (pendingBitsL >= 32) {
        coderStore32(static_cast<uint32>(pendingL), writeL);
        writeL += 4;
        pendingL >>= 32;
        pendingBitsL -= 32;
      }
    }
  }
  for (; pendingBitsL > 0; pendingBitsL -= 8) {
    *writeL++ = static_cast<uint8>(pendingL);
    pendingL >>= 8;
  }
  posL = (endBitL + 7) >> 3;
  if (posL + 4 > capacityL) throw ert_Error("%s:\nencoding error", huffmanEncodeSignature);
  coderStore32(coderSum(inA), outL + posL);
  resultL.size(static_cast<int32>(posL + 4), true);
  outA = resultL;
}

namespace {

// The code bits that the decoder's table looks ahead.
constexpr int32 coderLookBits = 10;
// Table entries: a value in the low byte and its code length above it; 0
// for a code longer than the table looks; coderBadNode for a path that
// meets a node number beyond the table.
constexpr uint16 coderBadNode = 0xFFFF;

}  // namespace

void vpt_huffmanDecode(const ebs_ByteArr& inA, ebs_ByteArr& outA) {
  const uint8* inL = inA.dataE;
  const int64 lengthL = inA.sizeE;
  auto failL = [](const char* messageA) {
    throw ert_Error("%s:\n%s", huffmanDecodeSignature, messageA);
  };
  // The empty form is the 4-byte header alone, as the encoder writes it:
  // it reads back before the header length is checked, else the coding of
  // an empty array could not be decoded.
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
  // Every value takes at least one code bit: a count beyond them runs out
  // of input.
  if (nL > 8 * (lengthL - codeAtL)) failL("parse error");
  auto leafL = [&](int32 entryA) { return ((inL[flagsAtL + entryA / 8] >> (entryA % 8)) & 1) != 0; };
  coderSize(resultL, nL, huffmanDecodeSignature);
  // What the walk from the root meets on every path of coderLookBits bits,
  // the first bit lowest: the paths of a forged table may cross, so each is
  // followed on its own (at most 2^coderLookBits steps).
  uint16 lookL[1 << coderLookBits];
  {
    struct Step {
      int32 node, depth, path;
    };
    Step stackL[2 * coderLookBits + 2];
    int32 topL = 0;
    stackL[topL++] = {0, 0, 0};
    while (topL > 0) {
      const Step stepL = stackL[--topL];
      if (stepL.depth == coderLookBits) {
        lookL[stepL.path] = 0;
        continue;
      }
      for (int32 bitL = 1; bitL >= 0; --bitL) {
        const int32 entryL = 2 * stepL.node + bitL;
        const int32 depthL = stepL.depth + 1;
        const int32 pathL = stepL.path | bitL << stepL.depth;
        uint16 fillL;
        if (leafL(entryL)) {
          fillL = static_cast<uint16>(tableL[entryL] | depthL << 8);
        } else if (tableL[entryL] > mL - 2) {
          fillL = coderBadNode;
        } else {
          stackL[topL++] = {tableL[entryL], depthL, pathL};
          continue;
        }
        for (int32 highL = 0; highL < 1 << (coderLookBits - depthL); ++highL) lookL[pathL | highL << depthL] = fillL;
      }
    }
  }
  int64 bitPosL = codeAtL * 8;
  const int64 bitEndL = lengthL * 8;
  // The bits from bitPosL on: |availableL| of them in |bufferL| (zeros past
  // the end count as read), the next byte to join them at |nextByteL|.
  uint64 bufferL = 0;
  int32 availableL = 0;
  int64 nextByteL = codeAtL;
  auto refillL = [&] {
    if (nextByteL + 8 <= lengthL) {
      uint64 wordL;
      std::memcpy(&wordL, inL + nextByteL, 8);
      if constexpr (std::endian::native == std::endian::big) wordL = __builtin_bswap64(wordL);
      // Bits beyond the counted ones are the stream's own, so joining them
      // again later changes nothing.
      bufferL |= wordL << availableL;
      const int32 bytesL = (63 - availableL) >> 3;
      nextByteL += bytesL;
      availableL += 8 * bytesL;
      return;
    }
    for (; availableL <= 56; availableL += 8, ++nextByteL) {
      bufferL |= uint64{nextByteL < lengthL ? inL[nextByteL] : uint8{0}} << availableL;
    }
  };
  for (uint32 i = 0; i < nL; ++i) {
    if (availableL < 32) refillL();
    const uint16 lookedL = lookL[bufferL & ((1u << coderLookBits) - 1)];
    if (lookedL == coderBadNode) failL("parse error");
    if (lookedL != 0) {
      const int32 usedL = lookedL >> 8;
      bitPosL += usedL;
      if (bitPosL > bitEndL) failL("parse error");
      bufferL >>= usedL;
      availableL -= usedL;
      resultL.dataE[i] = static_cast<uint8>(lookedL);
      continue;
    }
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
    bufferL = 0;
    availableL = 0;
    nextByteL = bitPosL >> 3;
    refillL();
    bufferL >>= bitPosL & 7;
    availableL -= static_cast<int32>(bitPosL & 7);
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
  // The size is compared in 64 bits, where it could be compared modulo
  // 2^32: a forged count whose product wraps onto the length would pass, and
  // the nodes would be read far past the planes.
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

// The 8x8 forms with eight rows or columns side by side in 32-bit lanes.
// Within the bounds below no sum or product of the kernels leaves 32 bits,
// so the results are those of the 64-bit kernels: for the forward form
// inputs below 2^17 in magnitude (the first pass gives at most 2^20), for
// the inverse one below 2^22 (at most 322 · 2^22 before the first shift,
// 1.26 times the input after it).
constexpr uint32 coderDctBound = uint32{1} << 17;
constexpr uint32 coderIdctBound = uint32{1} << 22;

#if defined(__x86_64__) || defined(__i386__)

__attribute__((target("avx2"))) inline void coderTranspose(__m256i vA[8]) {
  const __m256i t0L = _mm256_unpacklo_epi32(vA[0], vA[1]), t1L = _mm256_unpackhi_epi32(vA[0], vA[1]);
  const __m256i t2L = _mm256_unpacklo_epi32(vA[2], vA[3]), t3L = _mm256_unpackhi_epi32(vA[2], vA[3]);
  const __m256i t4L = _mm256_unpacklo_epi32(vA[4], vA[5]), t5L = _mm256_unpackhi_epi32(vA[4], vA[5]);
  const __m256i t6L = _mm256_unpacklo_epi32(vA[6], vA[7]), t7L = _mm256_unpackhi_epi32(vA[6], vA[7]);
  const __m256i u0L = _mm256_unpacklo_epi64(t0L, t2L), u1L = _mm256_unpackhi_epi64(t0L, t2L);
  const __m256i u2L = _mm256_unpacklo_epi64(t1L, t3L), u3L = _mm256_unpackhi_epi64(t1L, t3L);
  const __m256i u4L = _mm256_unpacklo_epi64(t4L, t6L), u5L = _mm256_unpackhi_epi64(t4L, t6L);
  const __m256i u6L = _mm256_unpacklo_epi64(t5L, t7L), u7L = _mm256_unpackhi_epi64(t5L, t7L);
  vA[0] = _mm256_permute2x128_si256(u0L, u4L, 0x20);
  vA[1] = _mm256_permute2x128_si256(u1L, u5L, 0x20);
  vA[2] = _mm256_permute2x128_si256(u2L, u6L, 0x20);
  vA[3] = _mm256_permute2x128_si256(u3L, u7L, 0x20);
  vA[4] = _mm256_permute2x128_si256(u0L, u4L, 0x31);
  vA[5] = _mm256_permute2x128_si256(u1L, u5L, 0x31);
  vA[6] = _mm256_permute2x128_si256(u2L, u6L, 0x31);
  vA[7] = _mm256_permute2x128_si256(u3L, u7L, 0x31);
}

__attribute__((target("avx2"))) inline __m256i coderTimes(__m256i vA, int32 factorA) {
  return _mm256_mullo_epi32(vA, _mm256_set1_epi32(factorA));
}

// (vA + 128) >> 8, rounding as the 64-bit kernels.
__attribute__((target("avx2"))) inline __m256i coderRound(__m256i vA) {
  return _mm256_srai_epi32(_mm256_add_epi32(vA, _mm256_set1_epi32(128)), 8);
}

// vpt_dct8 lane by lane: x[n] holds sample n of eight rows.
__attribute__((target("avx2"))) inline void coderDctLanes(__m256i xA[8]) {
  const __m256i aL = _mm256_add_epi32(xA[1], xA[6]), bL = _mm256_add_epi32(xA[2], xA[5]);
  const __m256i gL = _mm256_add_epi32(xA[3], xA[4]), dL = _mm256_add_epi32(xA[0], xA[7]);
  const __m256i pL = _mm256_sub_epi32(xA[0], xA[7]), qL = _mm256_sub_epi32(xA[1], xA[6]);
  const __m256i rL = _mm256_sub_epi32(xA[2], xA[5]), sL = _mm256_sub_epi32(xA[3], xA[4]);
  const __m256i dgL = _mm256_sub_epi32(dL, gL), abL = _mm256_sub_epi32(aL, bL);
  xA[0] = _mm256_add_epi32(_mm256_add_epi32(aL, bL), _mm256_add_epi32(gL, dL));
  xA[4] = coderRound(coderTimes(_mm256_sub_epi32(_mm256_add_epi32(dL, gL), _mm256_add_epi32(bL, aL)), 181));
  xA[2] = coderRound(_mm256_add_epi32(coderTimes(dgL, 236), coderTimes(abL, 98)));
  xA[6] = coderRound(_mm256_sub_epi32(coderTimes(dgL, 98), coderTimes(abL, 236)));
  xA[1] = coderRound(_mm256_add_epi32(_mm256_add_epi32(coderTimes(pL, 251), coderTimes(qL, 213)),
                                      _mm256_add_epi32(coderTimes(rL, 142), coderTimes(sL, 50))));
  xA[3] = coderRound(_mm256_sub_epi32(_mm256_sub_epi32(coderTimes(pL, 213), coderTimes(qL, 50)),
                                      _mm256_add_epi32(coderTimes(rL, 251), coderTimes(sL, 142))));
  xA[5] = coderRound(_mm256_add_epi32(_mm256_sub_epi32(coderTimes(pL, 142), coderTimes(qL, 251)),
                                      _mm256_add_epi32(coderTimes(rL, 50), coderTimes(sL, 213))));
  xA[7] = coderRound(_mm256_add_epi32(_mm256_sub_epi32(coderTimes(pL, 50), coderTimes(qL, 142)),
                                      _mm256_sub_epi32(coderTimes(rL, 213), coderTimes(sL, 251))));
}

// vpt_idct8 lane by lane.
__attribute__((target("avx2"))) inline void coderIdctLanes(__m256i xA[8]) {
  const __m256i aL = _mm256_slli_epi32(xA[0], 5), bL = coderTimes(xA[4], 45);
  const __m256i qL = _mm256_add_epi32(coderTimes(xA[2], 59), coderTimes(xA[6], 24));
  const __m256i fL = _mm256_sub_epi32(coderTimes(xA[2], 24), coderTimes(xA[6], 59));
  const __m256i dL = _mm256_add_epi32(_mm256_add_epi32(aL, bL), qL);
  const __m256i gL = _mm256_sub_epi32(_mm256_add_epi32(aL, fL), bL);
  const __m256i eL = _mm256_add_epi32(_mm256_add_epi32(coderTimes(xA[1], 62), coderTimes(xA[3], 53)),
                                      _mm256_add_epi32(coderTimes(xA[5], 35), coderTimes(xA[7], 12)));
  const __m256i hL = _mm256_sub_epi32(_mm256_sub_epi32(coderTimes(xA[1], 53), coderTimes(xA[3], 12)),
                                      _mm256_add_epi32(coderTimes(xA[5], 62), coderTimes(xA[7], 35)));
  const __m256i lL = _mm256_add_epi32(_mm256_sub_epi32(coderTimes(xA[1], 35), coderTimes(xA[3], 62)),
                                      _mm256_add_epi32(coderTimes(xA[5], 12), coderTimes(xA[7], 53)));
  const __m256i mL = _mm256_add_epi32(_mm256_sub_epi32(coderTimes(xA[1], 12), coderTimes(xA[3], 35)),
                                      _mm256_sub_epi32(coderTimes(xA[5], 53), coderTimes(xA[7], 62)));
  const __m256i abfL = _mm256_sub_epi32(_mm256_sub_epi32(aL, bL), fL);
  const __m256i abqL = _mm256_sub_epi32(_mm256_add_epi32(aL, bL), qL);
  xA[0] = coderRound(_mm256_add_epi32(dL, eL));
  xA[7] = coderRound(_mm256_sub_epi32(dL, eL));
  xA[1] = coderRound(_mm256_add_epi32(gL, hL));
  xA[6] = coderRound(_mm256_sub_epi32(gL, hL));
  xA[2] = coderRound(_mm256_add_epi32(abfL, lL));
  xA[5] = coderRound(_mm256_sub_epi32(abfL, lL));
  xA[3] = coderRound(_mm256_add_epi32(abqL, mL));
  xA[4] = coderRound(_mm256_sub_epi32(abqL, mL));
}

// coderTransform8x8 in lanes: the rows turned into columns, transformed
// side by side (each result n a row of the first pass's output), turned
// again for the second pass, whose results n are the output's columns n.
// False, with nothing written, for an input beyond |boundA|.
template <bool Inverse>
__attribute__((target("avx2"))) bool coderTransform8x8Avx2(const int32 inA[64], int32 outA[64], uint32 boundA) {
  const auto* inL = reinterpret_cast<const __m256i*>(inA);
  __m256i vL[8] = {_mm256_loadu_si256(inL),     _mm256_loadu_si256(inL + 1), _mm256_loadu_si256(inL + 2),
                   _mm256_loadu_si256(inL + 3), _mm256_loadu_si256(inL + 4), _mm256_loadu_si256(inL + 5),
                   _mm256_loadu_si256(inL + 6), _mm256_loadu_si256(inL + 7)};
  // The magnitude of the most negative value stays above every bound.
  __m256i maxL = _mm256_max_epu32(_mm256_max_epu32(_mm256_abs_epi32(vL[0]), _mm256_abs_epi32(vL[1])),
                                  _mm256_max_epu32(_mm256_abs_epi32(vL[2]), _mm256_abs_epi32(vL[3])));
  maxL = _mm256_max_epu32(maxL, _mm256_max_epu32(_mm256_max_epu32(_mm256_abs_epi32(vL[4]), _mm256_abs_epi32(vL[5])),
                                                 _mm256_max_epu32(_mm256_abs_epi32(vL[6]), _mm256_abs_epi32(vL[7]))));
  // Lanes whose largest magnitude reaches the bound.
  const __m256i overL = _mm256_cmpeq_epi32(_mm256_max_epu32(maxL, _mm256_set1_epi32(static_cast<int32>(boundA))), maxL);
  if (_mm256_testz_si256(overL, overL) == 0) return false;
  auto kernelL = [](__m256i xA[8]) __attribute__((target("avx2"))) {
    if constexpr (Inverse) {
      coderIdctLanes(xA);
    } else {
      coderDctLanes(xA);
    }
  };
  coderTranspose(vL);
  kernelL(vL);
  coderTranspose(vL);
  kernelL(vL);
  coderTranspose(vL);
  auto* outL = reinterpret_cast<__m256i*>(outA);
  _mm256_storeu_si256(outL, vL[0]);
  _mm256_storeu_si256(outL + 1, vL[1]);
  _mm256_storeu_si256(outL + 2, vL[2]);
  _mm256_storeu_si256(outL + 3, vL[3]);
  _mm256_storeu_si256(outL + 4, vL[4]);
  _mm256_storeu_si256(outL + 5, vL[5]);
  _mm256_storeu_si256(outL + 6, vL[6]);
  _mm256_storeu_si256(outL + 7, vL[7]);
  return true;
}

#else

// Elsewhere the portable kernels alone.
template <bool Inverse>
bool coderTransform8x8Avx2(const int32*, int32*, uint32) {
  return false;
}

#endif

}  // namespace

void vpt_dct8x8(const int32 inA[64], int32 outA[64]) {
  if (!ebs_hasAvx2() || !coderTransform8x8Avx2<false>(inA, outA, coderDctBound)) {
    coderTransform8x8<vpt_dct8>(inA, outA);
  }
}

void vpt_idct8x8(const int32 inA[64], int32 outA[64]) {
  if (!ebs_hasAvx2() || !coderTransform8x8Avx2<true>(inA, outA, coderIdctBound)) {
    coderTransform8x8<vpt_idct8>(inA, outA);
  }
}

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
