// The pieces every bit feature shares: population counts, the per-nibble
// pixel counts of the tiled and dense windows, weighted counts over weight
// planes, the library's errors and the stored form of a feature (version
// without label, labelled fields, read into a copy and checked before it
// replaces the fields).
#ifndef TARSEL_BITFEATURE_VBF_FORM_H_
#define TARSEL_BITFEATURE_VBF_FORM_H_

#include <string>
#include <tuple>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/modules/cascadefeature/erf_form.h"

// Set bits of a word. Without the processor's count instruction the
// builtin is a library call, which would cost more than the feature itself.
inline int32 vbf_popcount(uint32 wordA) {
#if defined(__POPCNT__)
  return __builtin_popcount(wordA);
#else
  wordA -= (wordA >> 1) & 0x55555555u;
  wordA = (wordA & 0x33333333u) + ((wordA >> 2) & 0x33333333u);
  wordA = (wordA + (wordA >> 4)) & 0x0F0F0F0Fu;
  return static_cast<int32>((wordA * 0x01010101u) >> 24);
#endif
}

// Set bits of four words: the byte counts of the four are summed before
// they are folded (each byte at most 32).
inline int32 vbf_popcount4(uint32 aA, uint32 bA, uint32 cA, uint32 dA) {
#if defined(__POPCNT__)
  return __builtin_popcount(aA) + __builtin_popcount(bA) + __builtin_popcount(cA) + __builtin_popcount(dA);
#else
  const auto bytesL = [](uint32 wordA) {
    wordA -= (wordA >> 1) & 0x55555555u;
    wordA = (wordA & 0x33333333u) + ((wordA >> 2) & 0x33333333u);
    return (wordA + (wordA >> 4)) & 0x0F0F0F0Fu;
  };
  const uint32 sumL = bytesL(aA) + bytesL(bA) + bytesL(cA) + bytesL(dA);
  return static_cast<int32>((sumL * 0x01010101u) >> 24);
#endif
}

// Set bits of each nibble of |wordA|, in that nibble (0..4).
inline uint32 vbf_nibbleCounts(uint32 wordA) {
  const uint32 pairsL = ((wordA >> 1) & 0x55555555u) + (wordA & 0x55555555u);
  return (pairsL & 0x33333333u) + ((pairsL >> 2) & 0x33333333u);
}

// Σ 2^(n-1-i) · popcount(M AND plane i) over the |countA| planes at
// |planesA|, the most significant plane first.
inline int32 vbf_planeCount(uint32 matchA, const uint32* planesA, int32 countA) {
  int32 sumL = 0;
  for (int32 i = 0; i < countA; ++i) sumL = 2 * sumL + vbf_popcount(matchA & planesA[i]);
  return sumL;
}

// The widest patch a stored feature may have (columns).
inline constexpr int32 vbf_maxPatchWidth = 4096;

// True when a scanner can walk a patch of |widthA| x |heightA|: the width
// not negative (the positions would run past the row words) and neither
// side beyond vbf_maxPatchWidth either way (the region arithmetic would
// overflow int32).
inline bool vbf_scanPatchFits(int32 widthA, int32 heightA) {
  return widthA >= 0 && widthA <= vbf_maxPatchWidth && heightA >= -vbf_maxPatchWidth &&
         heightA <= vbf_maxPatchWidth;
}

// True when every nibble of the |countA| words at |wordsA| is 7 or less.
bool vbf_nibblesBelow8(const int32* wordsA, int32 countA);

// Throws "<signatureA>:\n<message>" with the printf-style message.
[[noreturn]] void vbf_throw(const char* signatureA, const char* formatA, ...)
    ERT_PRINTF_FORMAT(2, 3);
// Throws "<signatureA>:\ninconsistent feature data (<fieldA>)".
[[noreturn]] void vbf_inconsistent(const char* signatureA, const char* fieldA);

// Signatures of the stored form's operations of class |nameA|.
std::string vbf_readSignature(const char* nameA);
std::string vbf_assignSignature(const char* nameA);

// The stored form of a feature whose fields() is a tuple of references and
// whose labels() gives the written label of each, with version |versionA|.
template <class Feature>
void vbf_writeFeature(esm_OutStream& outA, const Feature& featureA, int32 versionA) {
  erf_writeHeader(outA, featureA, versionA, true);
  const auto& labelsL = Feature::labels();
  std::apply(
      [&](const auto&... fieldsA) {
        int32 indexL = 0;
        (erf_writeField(outA, labelsL[indexL++], fieldsA), ...);
      },
      featureA.fields());
}

// Reads the fields of the stored form after its header into |featureA|.
template <class Feature>
void vbf_readFields(esm_InStream& inA, Feature& featureA) {
  const auto& labelsL = Feature::labels();
  std::apply(
      [&](auto&... fieldsA) {
        int32 indexL = 0;
        (erf_readField(inA, labelsL[indexL++], fieldsA), ...);
      },
      featureA.fields());
}

// Reads the stored form into a copy of |featureA| (fields absent from an
// older version keep their values) with |readA|(stream, copy, stored
// version); the copy replaces the fields only when its data fit its patch,
// else "inconsistent feature data" names the first field that does not.
// Read in place, the fields read before a failure would keep their new
// values, and the activity, which checks nothing, takes the arrays at the
// sizes the patch gives: a half-read feature or arrays too short for the
// patch would be read past their ends at every scan position.
template <class Feature, class Read>
void vbf_readFeature(esm_InStream& inA, Feature& featureA, int32 versionA, Read readA) {
  Feature copyL(featureA);
  const int32 storedL = erf_readHeader(inA, copyL, versionA, true);
  readA(inA, copyL, storedL);
  if (const char* fieldL = copyL.inconsistentField()) {
    vbf_inconsistent(vbf_readSignature(featureA.classId().nameE).c_str(), fieldL);
  }
  featureA.fields() = std::as_const(copyL).fields();
}

template <class Feature>
void vbf_readFeature(esm_InStream& inA, Feature& featureA, int32 versionA) {
  vbf_readFeature(inA, featureA, versionA,
                  [](esm_InStream& streamA, Feature& copyA, int32) { vbf_readFields(streamA, copyA); });
}

// The typed assignment: the source's data are checked first, so that a
// refused source leaves |featureA| as it was (arrays too short for the
// patch would otherwise be read past their ends by the activity).
template <class Feature>
Feature& vbf_assignFeature(Feature& featureA, const Feature& sourceA) {
  if (&sourceA == &featureA) return featureA;
  if (const char* fieldL = sourceA.inconsistentField()) {
    vbf_inconsistent(vbf_assignSignature(featureA.classId().nameE).c_str(), fieldL);
  }
  featureA.fields() = sourceA.fields();
  return featureA;
}

// The generic assignment of a variant: the class itself or a derived one,
// else "ebs_Object& <class>::operator=( const ebs_Object& objectA ) :
// cannot convert class ...".
template <class Feature>
Feature& vbf_assignObject(Feature& featureA, const ebs_Object& objectA) {
  const Feature* sourceL = objectA.classId().isDerivedFrom(Feature::staticClassId())
                               ? dynamic_cast<const Feature*>(&objectA)
                               : nullptr;
  if (sourceL == nullptr) {
    const std::string signatureL = std::string("ebs_Object& ") + Feature::staticClassId().nameE +
                                   "::operator=( const ebs_Object& objectA ) : ";
    ebs_throwConversionError(signatureL.c_str(), objectA, Feature::staticClassId());
  }
  return featureA = *sourceL;
}

// Steps of a window |windowA| columns wide over |widthA| columns.
inline int32 vbf_steps(int32 widthA, int32 windowA) {
  return widthA >= windowA ? widthA - windowA + 1 : 0;
}

// The first patch size that does not fit a stored feature: "patch width"
// outside [0, vbf_maxPatchWidth], "patch height" outside [minHeightA, 32];
// null when both fit. The variants derive their step counts, record sizes
// and row masks from the patch size: a height past 32 or below a window's
// rows would shift by 32 or more or by a negative count, and an unbounded
// width overflow the int32 record counts. The variants whose activity does
// not use the patch height check the width alone (vbf_widthField).
inline const char* vbf_widthField(int32 widthA) {
  return widthA < 0 || widthA > vbf_maxPatchWidth ? "patch width" : nullptr;
}
inline const char* vbf_patchField(int32 widthA, int32 heightA, int32 minHeightA = 0) {
  if (const char* fieldL = vbf_widthField(widthA)) return fieldL;
  if (heightA < minHeightA || heightA > 32) return "patch height";
  return nullptr;
}

// The match word of one group of 8 columns of tiled 2x4 tiles: bit 4i + k
// is set when the tile of column pair k in band i (rows 4i .. 4i+3) differs
// from its patterns in fewer than 8 - offset pixels. |pairsA| holds (pattern
// a, pattern b, offsets) for the pairs 0..3; offsets are at most 7.
inline uint32 vbf_tiledMatch(const uint32* wordsA, const uint32* pairsA) {
  uint32 failL = 0;
  for (int32 k = 0; k < 4; ++k) {
    const uint32 sumL = vbf_nibbleCounts(wordsA[2 * k] ^ pairsA[3 * k]) +
                        vbf_nibbleCounts(wordsA[2 * k + 1] ^ pairsA[3 * k + 1]) + pairsA[3 * k + 2];
    failL |= (sumL >> (3 - k)) & (0x11111111u << k);
  }
  return ~failL;
}

// The fail word of the dense windows of |ColumnsA| x |RowsA| pixels at one
// step: bit j is set when the window at row j differs from its patterns
// (column by column at |patternsA|) in d pixels with d + offset reaching
// the limit (8 for 2x4 windows, 16 for 3x3 and 4x4). Offset words t = 0..3
// at |offsetsA| hold the offset of position 4m + t in nibble m. Positions
// outside |validA| have distance 0. The 2x4 form sets no bit above 28.
template <int32 ColumnsA, int32 RowsA>
inline uint32 vbf_denseFail(const uint32* wordsA, const uint32* patternsA, const uint32* offsetsA,
                            uint32 validA) {
  constexpr int32 countL = ColumnsA * RowsA;
  static_assert(countL == 8 || countL == 9 || countL == 16);
  // Nibble lanes: lane t holds in nibble m the distance of position 4m + t
  // (at most 15 words fit). Up to three words are first summed in 2-bit
  // lanes: the even bits of the words (positions 4m and 4m + 2) and the
  // odd bits (4m + 1 and 4m + 3).
  constexpr int32 nibbleWordsL = countL == 16 ? 15 : countL;
  uint32 lanesL[4] = {0, 0, 0, 0};
  for (int32 first = 0; first < nibbleWordsL; first += 3) {
    uint32 evenL = 0;
    uint32 oddL = 0;
    for (int32 indexL = first; indexL < first + 3 && indexL < nibbleWordsL; ++indexL) {
      const uint32 diffL = ((wordsA[indexL / RowsA] >> (indexL % RowsA)) ^ patternsA[indexL]) & validA;
      evenL += diffL & 0x55555555u;
      oddL += (diffL >> 1) & 0x55555555u;
    }
    lanesL[0] += evenL & 0x33333333u;
    lanesL[2] += (evenL >> 2) & 0x33333333u;
    lanesL[1] += oddL & 0x33333333u;
    lanesL[3] += (oddL >> 2) & 0x33333333u;
  }
  uint32 lastL = 0;
  if constexpr (countL == 16) lastL = ((wordsA[3] >> 3) ^ patternsA[15]) & validA;
  if constexpr (countL == 8) {
    return (((lanesL[0] + offsetsA[0]) >> 3) & 0x11111111u) |
           (((lanesL[1] + offsetsA[1]) >> 2) & 0x02222222u) |
           (((lanesL[2] + offsetsA[2]) >> 1) & 0x04444444u) |
           ((lanesL[3] + offsetsA[3]) & 0x08888888u);
  } else {
    // Byte lanes: even nibbles and odd nibbles apart, so that a distance of
    // 16 plus an offset of 15 fits; the fail bit is bit 4 of each byte.
    uint32 failL = 0;
    for (int32 t = 0; t < 4; ++t) {
      uint32 evenL = (lanesL[t] & 0x0F0F0F0Fu) + (offsetsA[t] & 0x0F0F0F0Fu);
      uint32 oddL = ((lanesL[t] >> 4) & 0x0F0F0F0Fu) + ((offsetsA[t] >> 4) & 0x0F0F0F0Fu);
      if constexpr (countL == 16) {
        evenL += (lastL >> t) & 0x01010101u;
        oddL += (lastL >> (t + 4)) & 0x01010101u;
      }
      failL |= ((evenL & 0x10101010u) >> (4 - t)) | ((oddL & 0x10101010u) << t);
    }
    return failL;
  }
}

// The rows |rowsA| windows of |windowRowsA| rows can start at in a patch of
// |heightA| rows (at least windowRowsA - 1, at most 32): the position mask.
inline uint32 vbf_positionMask(int32 heightA, int32 windowRowsA) {
  const int32 countL = heightA - windowRowsA + 1;
  return countL >= 32 ? 0xFFFFFFFFu : (1u << countL) - 1u;
}

// The match word of the exact 2x2 windows of columns 0 and 1 at
// |wordsA|: bit j is set when every pixel of the window at rows j, j+1
// differs from its pattern bit (P0, P1 of column 0, P2, P3 of column 1).
inline uint32 vbf_exact2x2(const uint32* wordsA, const uint32* patternsA, uint32 validA) {
  return (wordsA[0] ^ patternsA[0]) & ((wordsA[0] >> 1) ^ patternsA[1]) &
         (wordsA[1] ^ patternsA[2]) & ((wordsA[1] >> 1) ^ patternsA[3]) & validA;
}

// Σ over the nibbles k of |matchA| below |countA| of
// tableA[16k + nibble k].
inline int32 vbf_tableSum(uint32 matchA, const int16* tableA, int32 countA) {
  int32 sumL = 0;
  for (int32 k = 0; k < countA; ++k) sumL += tableA[16 * k + ((matchA >> (4 * k)) & 15u)];
  return sumL;
}

// The weighted count of the dense windows of |ColumnsA| x |RowsA| over
// |layersA| x |stepsA| records of |recordWordsA| words at |recordsA| (the
// patterns first, the offset words at |offsetsAtA|, |planesA| weight planes
// at |planesAtA|); the 2x4 match words hold positions 0..28.
template <int32 ColumnsA, int32 RowsA>
inline int32 vbf_denseSum(const uint32* wordsA, const uint32* recordsA, int32 layersA, int32 stepsA,
                          int32 recordWordsA, int32 offsetsAtA, int32 planesAtA, int32 planesA,
                          uint32 validA) {
  constexpr uint32 inMatchL = ColumnsA * RowsA == 8 ? 0x1FFFFFFFu : 0xFFFFFFFFu;
  int32 sumL = 0;
  for (int32 l = 0; l < layersA; ++l) {
    for (int32 s = 0; s < stepsA; ++s, recordsA += recordWordsA) {
      const uint32 matchL =
          ~vbf_denseFail<ColumnsA, RowsA>(wordsA + s, recordsA, recordsA + offsetsAtA, validA) & inMatchL;
      sumL += vbf_planeCount(matchL, recordsA + planesAtA, planesA);
    }
  }
  return sumL;
}

// The weights of the flagged positions (distance plus offset reaching 16)
// of the dense square windows of |SideA| over |stepsA| steps: per step
// SideA² pattern words, 4 offset words and 30 (3x3) or 29 (4x4) weights.
template <int32 SideA>
inline uint32 vbf_flaggedSum(const uint32* wordsA, const uint32* patternsA, const uint32* offsetsA,
                             const int16* weightsA, int32 stepsA, uint32 validA) {
  constexpr int32 positionsL = SideA == 3 ? 30 : 29;
  constexpr uint32 flagMaskL = (1u << positionsL) - 1u;
  uint32 sumL = 0;
  for (int32 s = 0; s < stepsA; ++s, patternsA += SideA * SideA, offsetsA += 4, weightsA += positionsL) {
    const uint32 flagsL = vbf_denseFail<SideA, SideA>(wordsA + s, patternsA, offsetsA, validA) & flagMaskL;
    int32 stepL = 0;
    for (int32 j = 0; j < positionsL; ++j) stepL += static_cast<int32>((flagsL >> j) & 1u) * weightsA[j];
    sumL += static_cast<uint32>(stepL);
  }
  return sumL;
}

// The block words of the 4x4 blocks over |widthA| columns in circular
// order from |xOffA| (rows from |yOffA|), one per complete set of four
// groups of 4 columns, each weighed against its record of |recordWordsA|
// words (the pattern, then |planesA| planes): Σ of the weighted counts of
// the blocks that differ from the pattern.
int32 vbf_compactSum4x4(const uint32* wordsA, int32 widthA, int32 xOffA, int32 yOffA,
                        const uint32* recordsA, int32 recordWordsA, int32 planesA);

// The votes of |entriesA| loose cells of 2x4 (|TwoColumnsA|) or 1x8 pixels
// (three 16-bit values each at |dataA|).
template <bool TwoColumnsA>
inline int32 vbf_looseSum(const uint32* wordsA, const int16* dataA, int32 entriesA) {
  int64 sumL = 0;
  for (int32 e = 0; e < entriesA; ++e, dataA += 3) {
    const uint32 placeL = static_cast<uint16>(dataA[0]);
    const uint32 testL = static_cast<uint16>(dataA[1]);
    const uint32* columnL = wordsA + (placeL & 0xFFu);
    const uint32 shiftL = (placeL >> 8) & 31u;
    uint32 cellL = 0;
    if constexpr (TwoColumnsA) {
      cellL = ((columnL[0] >> shiftL) & 0x0Fu) | (((columnL[1] >> shiftL) & 0x0Fu) << 4);
    } else {
      cellL = (columnL[0] >> shiftL) & 0xFFu;
    }
    const int32 distanceL = vbf_popcount(cellL ^ (testL & 0xFFu));
    sumL += distanceL <= static_cast<int32>(testL >> 8) ? dataA[2] : -dataA[2];
  }
  return static_cast<int32>(sumL);
}

// The masked cells of |groupsA| groups of 4 columns that differ from the
// pattern (records: pattern, mask), each cell of 2x2 pixels reduced to one
// bit by |cellWordA|.
inline int32 vbf_reducedSum(const uint32* wordsA, const uint32* recordsA, int32 groupsA,
                            uint32 (*cellWordA)(const uint32*)) {
  int32 sumL = 0;
  for (int32 g = 0; g < groupsA; ++g, recordsA += 2, wordsA += 4) {
    sumL += vbf_popcount((cellWordA(wordsA) ^ recordsA[0]) & recordsA[1]);
  }
  return sumL;
}

#endif  // TARSEL_BITFEATURE_VBF_FORM_H_
