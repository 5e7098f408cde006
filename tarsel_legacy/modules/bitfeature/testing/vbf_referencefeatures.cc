/*
 * Computes the activity of the bit features one pixel and one cell at a time, and builds random
 * features, patches and images as test material. In a patch, word c is a column and its bit r is
 * the pixel in row r. vbfReferenceActivity() picks a helper by class id and passes it the record
 * layout; many helpers first build a 32-bit match word and then sum weights or table entries over
 * it. vbfRandomVariant() sizes its arrays to the same layouts, so a record length has to change in
 * both places.
 */
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/modules/bitfeature/vbf_coverfeature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_i04dns2x2ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_i04dns2x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_i04tld2x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l00tld1x1ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01cpt4x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01dns2x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01raa2x2ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01rao2x2ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01roo2x2ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01sum2x2ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01tld1x1ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01tld2x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l04cpt4x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l04cpt6x6ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l04dns2x2ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l04dns2x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l04dns3x3ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l04tld2x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l06dns3x3ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l06dns4x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l06dnsnx4x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_loose1x8feature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_loose2x4feature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_startup.h"
#include "tarsel_legacy/modules/bitfeature/vbf_w16dns3x3ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_w16dns4x4ftr.h"

namespace {

// Pixel (c, r) of the patch: rows from 32 on are 0.
int32 vbfRefPixel(const uint32* wordsA, int32 cA, int32 rA) {
  // The bound comes first because shifting a 32-bit word by 32 or more is undefined. Such rows do
  // occur: with yOffE = 5 a compact variant reads up to row 36. Negative rows and columns outside
  // the patch are not caught here.
  return rA < 32 ? static_cast<int32>((wordsA[cA] >> rA) & 1u) : 0;
}

int32 vbfRefBit(int32 wordA, int32 bitA) {
  return bitA < 32 ? static_cast<int32>((static_cast<uint32>(wordA) >> bitA) & 1u) : 0;
}

// Weight of cell |jA| over |countA| planes at |planesA|, most significant
// first.
int32 vbfRefWeight(const int32* planesA, int32 countA, int32 jA) {
  int32 weightL = 0;
  // Plane bits 1, 0, 1, 1 at cell jA build up as 1, 2, 5, 11. With a single plane the weight is
  // just 0 or 1.
  for (int32 i = 0; i < countA; ++i) weightL = 2 * weightL + vbfRefBit(planesA[i], jA);
  return weightL;
}

int32 vbfRefNibble(int32 wordA, int32 nA) {
  // nA runs from 0 to 7, lowest nibble first: nibble 1 of 0x5A3 is 10.
  return static_cast<int32>((static_cast<uint32>(wordA) >> (4 * nA)) & 15u);
}

// Tile of column pair |kA| (columns |aA|, |aA| + 1) in band |iA|: matches.
bool vbfRefTile(const uint32* wordsA, int32 aA, const int32* pairA, int32 iA) {
  // Three words describe a column pair: the patterns of its two columns, then one offset nibble
  // per band. The band covers 8 pixels in rows 4 * iA to 4 * iA + 3.
  int32 distanceL = 0;
  for (int32 r = 4 * iA; r < 4 * iA + 4; ++r) {
    distanceL += vbfRefPixel(wordsA, aA, r) != vbfRefBit(pairA[0], r);
    distanceL += vbfRefPixel(wordsA, aA + 1, r) != vbfRefBit(pairA[1], r);
  }
  // The offset sets the tolerance. Offset 0 accepts up to 7 wrong pixels, offset 5 accepts 2, and
  // 8 or more can not match at all.
  return distanceL + vbfRefNibble(pairA[2], iA) < 8;
}

// Match bit j of the tiled group at |wordsA| with its pairs at |pairsA|.
uint32 vbfRefTiledMatch(const uint32* wordsA, const int32* pairsA) {
  uint32 matchL = 0;
  for (int32 i = 0; i < 8; ++i) {
    for (int32 k = 0; k < 4; ++k) {
      // Band i and column pair k own bit 4 * i + k, so band 2 with pair 3, columns 6 and 7, sets
      // bit 11. The pairs take 12 words in all.
      if (vbfRefTile(wordsA, 2 * k, pairsA + 3 * k, i)) matchL |= 1u << (4 * i + k);
    }
  }
  return matchL;
}

// Distance plus offset of the dense window at step |sA|, row |jA|.
int32 vbfRefDense(const uint32* wordsA, int32 sA, int32 jA, int32 cwA, int32 chA, int32 heightA,
                  const int32* patternsA, const int32* offsetsA) {
  int32 distanceL = 0;
  // A window that would reach below the patch counts no wrong pixels, which leaves only its offset
  // in the result.
  if (jA <= heightA - chA) {
    for (int32 dx = 0; dx < cwA; ++dx) {
      for (int32 dy = 0; dy < chA; ++dy) {
        // Unlike in the tiles, a pattern word here belongs to one cell of the window, and its bit
        // jA is the expected pixel for the window at row jA. Cells run down a column before moving
        // to the next.
        distanceL += vbfRefPixel(wordsA, sA + dx, jA + dy) != vbfRefBit(patternsA[dx * chA + dy], jA);
      }
    }
  }
  // Offsets are spread over four words: row 13 takes nibble 3 of word 1.
  return distanceL + vbfRefNibble(offsetsA[jA & 3], jA >> 2);
}

// Match word of the dense windows (in M: rows 0..28 for 2x4, all for the
// others; a window matches below the limit).
uint32 vbfRefDenseMatch(const uint32* wordsA, int32 sA, int32 cwA, int32 chA, int32 heightA,
                        const int32* patternsA, const int32* offsetsA) {
  // The 2x4 window has 8 cells and limit 8, and row 28 is the last where its four rows fit into
  // 32. For the larger windows all 32 rows are tested against 16. There a window reaching below
  // the patch matches whatever its offset, because a nibble is at most 15.
  const int32 limitL = cwA * chA == 8 ? 8 : 16;
  const int32 lastL = cwA * chA == 8 ? 28 : 31;
  uint32 matchL = 0;
  for (int32 j = 0; j <= lastL; ++j) {
    if (vbfRefDense(wordsA, sA, j, cwA, chA, heightA, patternsA, offsetsA) < limitL) matchL |= 1u << j;
  }
  return matchL;
}

uint32 vbfRefExact2x2(const uint32* wordsA, int32 sA, int32 heightA, const int32* patternsA) {
  uint32 matchL = 0;
  for (int32 j = 0; j <= heightA - 2; ++j) {
    // A hit needs all four pixels to differ from their pattern bits, so the words hold the inverse
    // of the wanted block: four zero bits hit where the block is completely set. The order is
    // upper then lower pixel, left column first.
    const bool hitL = vbfRefPixel(wordsA, sA, j) != vbfRefBit(patternsA[0], j) &&
                      vbfRefPixel(wordsA, sA, j + 1) != vbfRefBit(patternsA[1], j) &&
                      vbfRefPixel(wordsA, sA + 1, j) != vbfRefBit(patternsA[2], j) &&
                      vbfRefPixel(wordsA, sA + 1, j + 1) != vbfRefBit(patternsA[3], j);
    if (hitL) matchL |= 1u << j;
  }
  return matchL;
}

int32 vbfRefCount(uint32 matchA, const int32* planesA, int32 countA) {
  int32 sumL = 0;
  // Adds the weight of the cells whose match bit is set; the planes give that weight, highest
  // plane first.
  for (int32 j = 0; j < 32; ++j) {
    if ((matchA >> j) & 1u) sumL += vbfRefWeight(planesA, countA, j);
  }
  return sumL;
}

int32 vbfRefTable(uint32 matchA, const int16* tableA, int32 countA) {
  int32 sumL = 0;
  for (int32 k = 0; k < countA; ++k) {
    int32 indexL = 0;
    // Four neighbouring match bits form an index into a table of 16 entries. For k = 1 with bits 5
    // and 6 set the index is 6, and entry 16 + 6 = 22 is added.
    for (int32 b = 0; b < 4; ++b) indexL |= static_cast<int32>((matchA >> (4 * k + b)) & 1u) << b;
    sumL += tableA[16 * k + indexL];
  }
  return sumL;
}

template <class Feature>
float vbfRefTiled(const Feature& fA, const uint32* wA, int32 groupA, int32 recordA) {
  int32 sumL = 0;
  const int32* dL = fA.dataArrE.dataE;
  // Columns that do not fill a whole group are ignored: width 21 in groups of 8 gives 2 groups.
  for (int32 g = 0; g < fA.patchWidthE / groupA; ++g) {
    const int32* rL = dL + g * recordA;
    const uint32* gwL = wA + g * groupA;
    // The record length tells the layouts apart. 16 words are 12 for the column pairs and then
    // four weight planes; 13 words are one weight mask and then the 12.
    if (recordA == 16) sumL += vbfRefCount(vbfRefTiledMatch(gwL, rL), rL + 12, 4);
    if (recordA == 13) sumL += vbfRefCount(vbfRefTiledMatch(gwL, rL + 1), rL, 1);
    // Records of 8 or 4 words compare single pixels and add up the differing ones, not the
    // matching ones. With 8 words each column has a pattern followed by a mask, with 4 words only
    // a pattern, so each difference counts 1.
    for (int32 c = 0; c < 4 && recordA <= 8; ++c) {
      for (int32 r = 0; r < 32; ++r) {
        const bool differsL = vbfRefPixel(gwL, c, r) != vbfRefBit(rL[recordA == 8 ? 2 * c : c], r);
        const int32 maskL = recordA == 8 ? vbfRefBit(rL[2 * c + 1], r) : 1;
        sumL += differsL ? maskL : 0;
      }
    }
  }
  return fA.activityFactorE * static_cast<float>(sumL);
}

template <class Feature>
float vbfRefDensePlanes(const Feature& fA, const uint32* wA, int32 cwA, int32 chA, int32 layersA,
                        int32 planesA) {
  const int32 nL = cwA * chA;
  // With one plane the weight word stands before the four offsets, otherwise the planes follow
  // them. A 2x4 window with one plane takes 13 words, with four planes 16; a 3x3 window with six
  // planes takes 19.
  const int32 recordL = planesA == 1 ? nL + 5 : nL + 4 + planesA;
  // One step per start column: width 10 and a window 3 wide give 8. A patch narrower than the
  // window gives 0.
  const int32 stepsL = fA.patchWidthE >= cwA ? fA.patchWidthE - cwA + 1 : 0;
  int32 sumL = 0;
  const int32* rL = fA.dataArrE.dataE;
  for (int32 l = 0; l < layersA; ++l) {
    // The record pointer runs on across layers, so the data holds all steps of one layer before
    // the next, and each layer looks at the same patch.
    for (int32 s = 0; s < stepsL; ++s, rL += recordL) {
      const int32* offsetsL = rL + nL + (planesA == 1 ? 1 : 0);
      const uint32 matchL = vbfRefDenseMatch(wA, s, cwA, chA, fA.patchHeightE, rL, offsetsL);
      sumL += planesA == 1 ? vbfRefCount(matchL, rL + nL, 1) : vbfRefCount(matchL, rL + nL + 4, planesA);
    }
  }
  return fA.activityFactorE * static_cast<float>(sumL);
}

template <class Feature>
float vbfRefW16(const Feature& fA, const uint32* wA, int32 cwA, int32 npA) {
  const int32 nL = cwA * cwA;
  const int32 stepsL = fA.patchWidthE >= cwA ? fA.patchWidthE - cwA + 1 : 0;
  int64 sumL = 0;
  for (int32 s = 0; s < stepsL; ++s) {
    for (int32 j = 0; j < npA; ++j) {
      // Coefficients are added for windows that miss, the reverse of the match words. A window
      // reaching below the patch has only its offset of at most 15, so it adds nothing.
      if (vbfRefDense(wA, s, j, cwA, cwA, fA.patchHeightE, fA.ptnArrE.dataE + s * nL,
                      fA.thrArrE.dataE + 4 * s) >= 16) {
        sumL += fA.ffcArrE[s * npA + j];
      }
    }
  }
  // The 64-bit sum is cut to 32 bits after the offset is taken away and before the conversion to
  // float; the order affects the result for large sums.
  return fA.activityFactorE * static_cast<float>(static_cast<int32>(sumL - fA.sumOffsE));
}

// Cell bit of a 2x2 cell: a, b upper row (left, right), c, d lower row.
int32 vbfRefCell(uint32 classIdA, int32 aA, int32 bA, int32 cA, int32 dA) {
  // The variants differ only in this rule. With just the left column set, a and c, the any rule
  // and the default of at least two give 1, while the full-row and all-four rules give 0.
  switch (classIdA) {
    case 0x41600F: return (aA && bA) || (cA && dA);
    case 0x41600E: return aA || bA || cA || dA;
    case 0x41600D: return aA && bA && cA && dA;
    default: return aA + bA + cA + dA >= 2;
  }
}

template <class Feature>
float vbfRefReduced(const Feature& fA, const uint32* wA, uint32 classIdA) {
  int32 sumL = 0;
  for (int32 g = 0; g < fA.patchWidthE / 4; ++g) {
    for (int32 i = 0; i < 16; ++i) {
      for (int32 p = 0; p < 2; ++p) {
        // Four columns shrink to two cells side by side and 32 rows to 16, which fills one word: i
        // = 3 with p = 1 covers rows 6 and 7 and lands in bit 7.
        const int32 c0 = 4 * g + 2 * p;
        const int32 cellL = vbfRefCell(classIdA, vbfRefPixel(wA, c0, 2 * i), vbfRefPixel(wA, c0 + 1, 2 * i),
                                       vbfRefPixel(wA, c0, 2 * i + 1), vbfRefPixel(wA, c0 + 1, 2 * i + 1));
        const int32 bitL = 2 * i + p;
        // Two words per group, pattern and mask. A cell counts when it differs from the pattern
        // and its mask bit is set.
        if (cellL != vbfRefBit(fA.dataArrE[2 * g], bitL)) sumL += vbfRefBit(fA.dataArrE[2 * g + 1], bitL);
      }
    }
  }
  return fA.activityFactorE * static_cast<float>(sumL);
}

// The columns of the compact variants in circular order from x off.
std::vector<int32> vbfRefColumns(int32 widthA, int32 startA, int32 countA) {
  std::vector<int32> columnsL;
  // Width 10, start 8 and count 4 give columns 8, 9, 0, 1. The width must not be 0 unless the
  // count is.
  for (int32 k = 0; k < countA; ++k) columnsL.push_back((startA + k) % widthA);
  return columnsL;
}

template <class Feature>
float vbfRefCompact4(const Feature& fA, const uint32* wA, int32 recordA) {
  // A set is four blocks of four columns: width 40 has 10 blocks and so 2 sets, leaving 8 columns
  // unused.
  const int32 setsL = (fA.patchWidthE / 4) / 4;
  // Equals the result of a zero sum, including the sign: a factor of -1 gives -0.0.
  if (setsL == 0) return fA.activityFactorE * 0.0f;
  const std::vector<int32> colsL = vbfRefColumns(fA.patchWidthE, fA.xOffE, 16 * setsL);
  int32 sumL = 0;
  for (int32 set = 0; set < setsL; ++set) {
    uint32 blocksL = 0;
    for (int32 q = 0; q < 4; ++q) {
      for (int32 m = 0; m < 8; ++m) {
        int32 countL = 0;
        for (int32 k = 0; k < 4; ++k) {
          for (int32 r = 4 * m; r < 4 * m + 4; ++r) countL += vbfRefPixel(wA, colsL[16 * set + 4 * q + k], r + fA.yOffE);
        }
        // A block of 16 pixels becomes 1 when at least half are set. The first block of a set
        // takes the highest bit of its nibble, so m = 2 with q = 0 sets bit 11. Rows pushed past
        // 31 by yOffE count as unset.
        if (countL >= 8) blocksL |= 1u << (4 * m + 3 - q);
      }
    }
    const int32* rL = fA.dataArrE.dataE + set * recordA;
    const uint32 diffL = blocksL ^ static_cast<uint32>(rL[0]);
    // Weights are summed where the blocks differ from the pattern word. A record of 2 words has
    // one mask after the pattern, one of 5 words has four weight planes.
    sumL += recordA == 2 ? vbfRefCount(diffL, rL + 1, 1) : vbfRefCount(diffL, rL + 1, 4);
  }
  return fA.activityFactorE * static_cast<float>(sumL);
}

float vbfRefCompact6(const vbf_L04Cpt6x6Ftr& fA, const uint32* wA) {
  if (fA.dataArrE.size() < 5) return 0.0f;
  const int32 groupsL = fA.patchWidthE / 6;
  const std::vector<int32> colsL =
      groupsL > 0 ? vbfRefColumns(fA.patchWidthE, fA.xOffE, 6 * groupsL) : std::vector<int32>();
  uint32 blocksL = 0;
  for (int32 i = 0; i < groupsL; ++i) {
    for (int32 m = 0; m < 5; ++m) {
      int32 countL = 0;
      for (int32 k = 0; k < 6; ++k) {
        for (int32 r = 6 * m; r < 6 * m + 6; ++r) countL += vbfRefPixel(wA, colsL[6 * i + k], r + fA.yOffE);
      }
      // Of 36 pixels, bands 0, 2 and 4 need 19 set, bands 1 and 3 need 18, so an exact half counts
      // in the odd bands only. Bit 6 * m + 5 - i has room for six groups; a seventh would overlap
      // the band below and make the shift negative in band 0.
      if (countL >= (m % 2 == 0 ? 19 : 18)) blocksL |= 1u << (6 * m + 5 - i);
    }
  }
  const int32* rL = fA.dataArrE.dataE;
  // All 32 bits are compared, also those that no block can set. Pattern bits set there add their
  // weight too.
  return fA.activityFactorE * static_cast<float>(vbfRefCount(blocksL ^ static_cast<uint32>(rL[0]), rL + 1, 4));
}

template <class Feature>
float vbfRefLoose(const Feature& fA, const uint32* wA, bool twoColumnsA) {
  int64 sumL = 0;
  for (int32 e = 0; e + 2 < fA.dataE.size(); e += 3) {
    // An entry is three shorts: place, test and weight. Going through uint16 keeps a set top bit
    // from turning the value negative. Place 0x2503 is column 3 and row 37 % 32 = 5.
    const int32 placeL = static_cast<uint16>(fA.dataE[e]);
    const int32 testL = static_cast<uint16>(fA.dataE[e + 1]);
    const int32 cL = placeL & 255;
    const int32 rL = (placeL >> 8) % 32;
    int32 distanceL = 0;
    for (int32 b = 0; b < 8; ++b) {
      // Eight pixels are tested, either two columns of four rows or one column of eight.
      const int32 pixelL = twoColumnsA ? vbfRefPixel(wA, cL + b / 4, rL + b % 4) : vbfRefPixel(wA, cL, rL + b);
      distanceL += pixelL != ((testL >> b) & 1);
    }
    // The high byte of the test is the largest accepted distance, and a failed test subtracts the
    // weight instead of adding nothing. Test 0x02F0 expects bits 4 to 7 set and accepts two wrong
    // pixels.
    sumL += distanceL <= (testL >> 8) ? fA.dataE[e + 2] : -fA.dataE[e + 2];
  }
  return fA.activityFactorE * static_cast<float>(static_cast<int32>(sumL));
}

float vbfRefCover(const vbf_CoverFeature& fA, const uint32* wA) {
  int64 sumL = 0;
  for (int32 k = 0; k < fA.tfcArrE.size() / 2; ++k) {
    int32 distanceL = 0;
    for (int32 c = 0; c < fA.patchWidthE; ++c) {
      // Covers all 32 rows whatever the patch height is, with one pattern word per column and
      // template.
      for (int32 r = 0; r < 32; ++r) {
        distanceL += vbfRefPixel(wA, c, r) != vbfRefBit(fA.ptnArrE[k * fA.patchWidthE + c], r);
      }
    }
    // Entries come in pairs, the largest accepted distance and then the weight, which is
    // subtracted when the distance is exceeded.
    sumL += distanceL <= fA.tfcArrE[2 * k] ? fA.tfcArrE[2 * k + 1] : -fA.tfcArrE[2 * k + 1];
  }
  return fA.activityFactorE * static_cast<float>(static_cast<int32>(sumL));
}

template <class Feature>
const Feature& vbfRefAs(const vbf_Feature& featureA) {
  // The cast throws std::bad_cast if the object is not of the class its id was taken for.
  return dynamic_cast<const Feature&>(featureA);
}

}  // namespace

const std::vector<uint32>& vbfVariantIds() {
  static const std::vector<uint32> idsL = [] {
    std::vector<uint32> listL;
    for (uint32 id = 0x416009; id <= 0x416027; ++id) {
      // Of the 31 ids in the range these five have no case in vbfReferenceActivity() or
      // vbfRandomVariant(), which leaves 26.
      if (id == 0x416012 || id == 0x416013 || (id >= 0x416024 && id <= 0x416026)) continue;
      listL.push_back(id);
    }
    return listL;
  }();
  return idsL;
}

// wA must provide a word for each column of the patch, because the helpers do not check its
// length. An id without a case gives 0.
float vbfReferenceActivity(const vbf_Feature& featureA, const uint32* wA) {
  const uint32 idL = featureA.classId().idE;
  switch (idL) {
    case 0x416027: return vbfRefTiled(vbfRefAs<vbf_L04Tld2x4Ftr>(featureA), wA, 8, 16);
    case 0x41601B: return vbfRefTiled(vbfRefAs<vbf_L01Tld2x4Ftr>(featureA), wA, 8, 13);
    case 0x416011: return vbfRefTiled(vbfRefAs<vbf_L01Tld1x1Ftr>(featureA), wA, 4, 8);
    case 0x416010: return vbfRefTiled(vbfRefAs<vbf_L00Tld1x1Ftr>(featureA), wA, 4, 4);
    case 0x41601D: return vbfRefDensePlanes(vbfRefAs<vbf_L04Dns2x4Ftr>(featureA), wA, 2, 4, 1, 4);
    case 0x41601C: return vbfRefDensePlanes(vbfRefAs<vbf_L01Dns2x4Ftr>(featureA), wA, 2, 4, 1, 1);
    case 0x41601F: return vbfRefDensePlanes(vbfRefAs<vbf_L04Dns3x3Ftr>(featureA), wA, 3, 3, 1, 4);
    case 0x416020: return vbfRefDensePlanes(vbfRefAs<vbf_L06Dns3x3Ftr>(featureA), wA, 3, 3, 1, 6);
    case 0x416022: return vbfRefDensePlanes(vbfRefAs<vbf_L06Dns4x4Ftr>(featureA), wA, 4, 4, 1, 6);
    case 0x416023: {
      const auto& fL = vbfRefAs<vbf_L06DnsNx4x4Ftr>(featureA);
      // A negative layer count is treated as 0, which leaves a zero sum.
      return vbfRefDensePlanes(fL, wA, 4, 4, fL.layersE > 0 ? fL.layersE : 0, 6);
    }
    case 0x41601E: return vbfRefW16(vbfRefAs<vbf_W16Dns3x3Ftr>(featureA), wA, 3, 30);
    case 0x416021: return vbfRefW16(vbfRefAs<vbf_W16Dns4x4Ftr>(featureA), wA, 4, 29);
    case 0x416019: {
      const auto& fL = vbfRefAs<vbf_I04Tld2x4Ftr>(featureA);
      int32 sumL = 0;
      for (int32 g = 0; g < fL.patchWidthE / 8; ++g) {
        // Tiles without weight planes: 12 words per group, and a table of 128 entries, 16 for each
        // of the 8 bands. The four pair bits of a band form the index.
        sumL += vbfRefTable(vbfRefTiledMatch(wA + 8 * g, fL.dataArrE.dataE + 12 * g), fL.tableE.dataE + 128 * g, 8);
      }
      return fL.activityFactorE * static_cast<float>(sumL);
    }
    case 0x41601A:
    case 0x416018: {
      const bool denseL = idL == 0x41601A;
      int32 widthL = 0, heightL = 0;
      const int32* cellsL = nullptr;
      const int16* tableL = nullptr;
      float factorL = 0;
      if (denseL) {
        const auto& fL = vbfRefAs<vbf_I04Dns2x4Ftr>(featureA);
        widthL = fL.patchWidthE, heightL = fL.patchHeightE, cellsL = fL.dataArrE.dataE;
        tableL = fL.tableE.dataE, factorL = fL.activityFactorE;
      } else {
        const auto& fL = vbfRefAs<vbf_I04Dns2x2Ftr>(featureA);
        widthL = fL.patchWidthE, heightL = fL.patchHeightE, cellsL = fL.ptnArrE.dataE;
        tableL = fL.tableE.dataE, factorL = fL.activityFactorE;
      }
      // Only complete groups of four rows are looked up. Height 30 gives 7, so match bits from 28
      // on are ignored; a height below 4 adds nothing.
      const int32 subL = heightL / 4;
      int32 sumL = 0;
      for (int32 s = 0; s + 1 < widthL && subL > 0; ++s) {
        // A dense step takes 12 words, 8 cells and 4 offsets, while an exact step takes 4. From
        // here on both use the same table lookup, whose stride depends on the patch height.
        const uint32 matchL = denseL ? vbfRefDenseMatch(wA, s, 2, 4, heightL, cellsL + 12 * s, cellsL + 12 * s + 8)
                                     : vbfRefExact2x2(wA, s, heightL, cellsL + 4 * s);
        sumL += vbfRefTable(matchL, tableL + 16 * subL * s, subL);
      }
      return factorL * static_cast<float>(sumL);
    }
    case 0x416016: {
      const auto& fL = vbfRefAs<vbf_L04Dns2x2Ftr>(featureA);
      int32 weightsL = 0, hitsL = 0;
      for (int32 s = 0; s + 1 < fL.patchWidthE; ++s) {
        const uint32 matchL = vbfRefExact2x2(wA, s, fL.patchHeightE, fL.dataArrE.dataE + 8 * s);
        weightsL += vbfRefCount(matchL, fL.dataArrE.dataE + 8 * s + 4, 4);
        for (int32 j = 0; j < 32; ++j) hitsL += (matchL >> j) & 1u;
      }
      // Besides the weighted sum, each hit adds wShiftE, which the factor does not scale. A weight
      // sum of 10 and 4 hits with factor 0.25 and shift 0.5 give 2.5 + 2 = 4.5.
      return fL.activityFactorE * static_cast<float>(weightsL) + fL.wShiftE * static_cast<float>(hitsL);
    }
    case 0x41600C: return vbfRefReduced(vbfRefAs<vbf_L01Sum2x2Ftr>(featureA), wA, idL);
    case 0x41600D: return vbfRefReduced(vbfRefAs<vbf_L01Raa2x2Ftr>(featureA), wA, idL);
    case 0x41600E: return vbfRefReduced(vbfRefAs<vbf_L01Roo2x2Ftr>(featureA), wA, idL);
    case 0x41600F: return vbfRefReduced(vbfRefAs<vbf_L01Rao2x2Ftr>(featureA), wA, idL);
    case 0x41600B: return vbfRefCompact4(vbfRefAs<vbf_L01Cpt4x4Ftr>(featureA), wA, 2);
    case 0x41600A: return vbfRefCompact4(vbfRefAs<vbf_L04Cpt4x4Ftr>(featureA), wA, 5);
    case 0x416009: return vbfRefCompact6(vbfRefAs<vbf_L04Cpt6x6Ftr>(featureA), wA);
    case 0x416015: return vbfRefLoose(vbfRefAs<vbf_Loose2x4Feature>(featureA), wA, true);
    case 0x416014: return vbfRefLoose(vbfRefAs<vbf_Loose1x8Feature>(featureA), wA, false);
    case 0x416017: return vbfRefCover(vbfRefAs<vbf_CoverFeature>(featureA), wA);
    default: return 0.0f;
  }
}

namespace {

// Draws from the caller's generator by reference, so adding, dropping or moving a draw changes all
// that is drawn from it later.
struct vbfRandom {
  std::mt19937& rngE;
  int32 word() { return static_cast<int32>(rngE()); }
  // Gives 0 to nA - 1. For nA of 0 or less it returns 0 without using up a draw.
  int32 below(int32 nA) { return nA <= 0 ? 0 : static_cast<int32>(rngE() % static_cast<uint32>(nA)); }
  int16 weight() { return static_cast<int16>(below(2001) - 1000); }
  float factor() {
    const float factorsL[] = {1.0f, -1.0f, 0.25f};
    return factorsL[below(3)];
  }
  void words(ebs_IntArr& arrA, int32 countA) {
    arrA.size(countA);
    for (int32 i = 0; i < countA; ++i) arrA[i] = word();
  }
  void shorts(ebs_ShortArr& arrA, int32 countA) {
    arrA.size(countA);
    for (int32 i = 0; i < countA; ++i) arrA[i] = weight();
  }
  // Offsets of at most 7 in every nibble at |indexA| of each record.
  void smallOffsets(ebs_IntArr& arrA, int32 recordA, int32 firstA, int32 countA, int32 strideA = 1) {
    for (int32 r = 0; r + recordA <= arrA.size(); r += recordA) {
      // Clears the top bit of each nibble, turning 15 into 7 and 8 into 0. Against a limit of 8,
      // larger offsets would rule out any match.
      for (int32 k = 0; k < countA; ++k) arrA[r + firstA + k * strideA] &= 0x77777777;
    }
  }
};

template <class Feature>
ebs_ObjectPtr vbfRandomBasic(int32 wA, int32 hA, vbfRandom& rA, int32 countA) {
  auto* fL = new Feature;
  fL->patchWidthE = wA;
  fL->patchHeightE = hA;
  rA.words(fL->dataArrE, countA);
  fL->activityFactorE = rA.factor();
  ebs_ObjectPtr ptrL;
  // Hands the new object over to the pointer that is returned.
  ptrL.adoptNew(fL);
  return ptrL;
}

int32 vbfSteps(int32 wA, int32 cwA) { return wA >= cwA ? wA - cwA + 1 : 0; }

}  // namespace

// One less than the window height, the height at which the number of window rows, height - window
// + 1, is exactly 0. Variants without a sliding window have no lower bound.
int32 vbfMinPatchHeight(uint32 classIdA) {
  switch (classIdA) {
    case 0x41601D: case 0x41601C: case 0x41601A: return 3;
    case 0x41601F: case 0x416020: case 0x41601E: return 2;
    case 0x416022: case 0x416023: case 0x416021: return 3;
    case 0x416016: case 0x416018: return 1;
    default: return 0;
  }
}

// 41 columns make six groups of 6, the most that vbfRefCompact6() can place in its bands; 42 would
// make a seventh.
int32 vbfMaxPatchWidth(uint32 classIdA) { return classIdA == 0x416009 ? 41 : 64; }

ebs_ObjectPtr vbfRandomVariant(uint32 classIdA, int32 wA, int32 hA, std::mt19937& rngA) {
  vbfRandom rL{rngA};
  ebs_ObjectPtr ptrL;
  switch (classIdA) {
    case 0x416027:
      ptrL = vbfRandomBasic<vbf_L04Tld2x4Ftr>(wA, hA, rL, (wA >> 3) * 16);
      // The offset is the third word of each column pair, hence words 2, 5, 8 and 11. In the
      // 13-word record below they sit one further on, behind the weight mask.
      rL.smallOffsets(dynamic_cast<vbf_L04Tld2x4Ftr&>(*ptrL).dataArrE, 16, 2, 4, 3);
      return ptrL;
    case 0x41601B:
      ptrL = vbfRandomBasic<vbf_L01Tld2x4Ftr>(wA, hA, rL, (wA >> 3) * 13);
      rL.smallOffsets(dynamic_cast<vbf_L01Tld2x4Ftr&>(*ptrL).dataArrE, 13, 3, 4, 3);
      return ptrL;
    case 0x416011: return vbfRandomBasic<vbf_L01Tld1x1Ftr>(wA, hA, rL, (wA >> 2) * 8);
    case 0x416010: return vbfRandomBasic<vbf_L00Tld1x1Ftr>(wA, hA, rL, (wA >> 2) * 4);
    case 0x41601D:
      ptrL = vbfRandomBasic<vbf_L04Dns2x4Ftr>(wA, hA, rL, vbfSteps(wA, 2) * 16);
      rL.smallOffsets(dynamic_cast<vbf_L04Dns2x4Ftr&>(*ptrL).dataArrE, 16, 8, 4);
      return ptrL;
    case 0x41601C:
      ptrL = vbfRandomBasic<vbf_L01Dns2x4Ftr>(wA, hA, rL, vbfSteps(wA, 2) * 13);
      rL.smallOffsets(dynamic_cast<vbf_L01Dns2x4Ftr&>(*ptrL).dataArrE, 13, 9, 4);
      return ptrL;
    // From 3x3 windows up the limit is 16, so the offsets keep their full range of 0 to 15.
    case 0x41601F: return vbfRandomBasic<vbf_L04Dns3x3Ftr>(wA, hA, rL, vbfSteps(wA, 3) * 17);
    case 0x416020: return vbfRandomBasic<vbf_L06Dns3x3Ftr>(wA, hA, rL, vbfSteps(wA, 3) * 19);
    case 0x416022: return vbfRandomBasic<vbf_L06Dns4x4Ftr>(wA, hA, rL, vbfSteps(wA, 4) * 26);
    case 0x416023: {
      // Gives 0, 1 or 2 layers; with 0 the data is empty.
      const int32 layersL = rL.below(3);
      ptrL = vbfRandomBasic<vbf_L06DnsNx4x4Ftr>(wA, hA, rL, layersL * vbfSteps(wA, 4) * 26);
      dynamic_cast<vbf_L06DnsNx4x4Ftr&>(*ptrL).layersE = layersL;
      return ptrL;
    }
    case 0x41601E:
    case 0x416021: {
      const bool smallL = classIdA == 0x41601E;
      const int32 cwL = smallL ? 3 : 4;
      const int32 stepsL = vbfSteps(wA, cwL);
      auto fill = [&](auto* fA) {
        fA->patchWidthE = wA;
        fA->patchHeightE = hA;
        rL.words(fA->ptnArrE, stepsL * cwL * cwL);
        rL.words(fA->thrArrE, stepsL * 4);
        // The counts 30 and 29 must agree with the rows per step that vbfReferenceActivity()
        // passes to vbfRefW16().
        rL.shorts(fA->ffcArrE, stepsL * (smallL ? 30 : 29));
        fA->activityFactorE = rL.factor();
        fA->sumOffsE = rL.below(2001) - 1000;
        ptrL.adoptNew(fA);
      };
      if (smallL) fill(new vbf_W16Dns3x3Ftr); else fill(new vbf_W16Dns4x4Ftr);
      return ptrL;
    }
    case 0x416019: {
      ptrL = vbfRandomBasic<vbf_I04Tld2x4Ftr>(wA, hA, rL, (wA >> 3) * 12);
      auto& fL = dynamic_cast<vbf_I04Tld2x4Ftr&>(*ptrL);
      // Treats the data as plain triples, which reaches the same offset words because the 12-word
      // groups divide evenly by 3.
      rL.smallOffsets(fL.dataArrE, 3, 2, 1);
      rL.shorts(fL.tableE, (wA >> 3) * 128);
      return ptrL;
    }
    case 0x41601A: {
      ptrL = vbfRandomBasic<vbf_I04Dns2x4Ftr>(wA, hA, rL, vbfSteps(wA, 2) * 12);
      auto& fL = dynamic_cast<vbf_I04Dns2x4Ftr&>(*ptrL);
      rL.smallOffsets(fL.dataArrE, 12, 8, 4);
      // Has to match the index 16 * subL * s in the reference: height 32 gives 128 entries per
      // step.
      rL.shorts(fL.tableE, vbfSteps(wA, 2) * 16 * (hA >> 2));
      return ptrL;
    }
    case 0x416018: {
      auto* fL = new vbf_I04Dns2x2Ftr;
      fL->patchWidthE = wA;
      fL->patchHeightE = hA;
      rL.words(fL->ptnArrE, vbfSteps(wA, 2) * 4);
      rL.shorts(fL->tableE, vbfSteps(wA, 2) * 16 * (hA >> 2));
      fL->activityFactorE = rL.factor();
      ptrL.adoptNew(fL);
      return ptrL;
    }
    case 0x416016: {
      ptrL = vbfRandomBasic<vbf_L04Dns2x2Ftr>(wA, hA, rL, vbfSteps(wA, 2) * 8);
      // Neither value is 0, so the hit count influences the activity.
      dynamic_cast<vbf_L04Dns2x2Ftr&>(*ptrL).wShiftE = rL.below(2) == 0 ? 0.5f : -0.75f;
      return ptrL;
    }
    case 0x41600C: return vbfRandomBasic<vbf_L01Sum2x2Ftr>(wA, hA, rL, (wA >> 2) * 2);
    case 0x41600D: return vbfRandomBasic<vbf_L01Raa2x2Ftr>(wA, hA, rL, (wA >> 2) * 2);
    case 0x41600E: return vbfRandomBasic<vbf_L01Roo2x2Ftr>(wA, hA, rL, (wA >> 2) * 2);
    case 0x41600F: return vbfRandomBasic<vbf_L01Rao2x2Ftr>(wA, hA, rL, (wA >> 2) * 2);
    case 0x41600B:
    case 0x41600A:
    case 0x416009: {
      const int32 recordL = classIdA == 0x41600B ? 2 : 5;
      // The 6x6 variant has one record of 5 words for any width. The others need one per 16
      // columns: width 40 with 5-word records gives 10.
      const int32 countL = classIdA == 0x416009 ? 5 : ((wA >> 2) >> 2) * recordL;
      auto fill = [&](auto* fA) {
        fA->patchWidthE = static_cast<int16>(wA);
        fA->patchHeightE = static_cast<int16>(hA);
        fA->xOffE = static_cast<int16>(rL.below(wA));
        // About one draw in four allows offsets up to 31, which push much of the patch out of
        // view; the rest stay at 0 to 4.
        fA->yOffE = static_cast<int16>(rL.below(4) == 0 ? rL.below(32) : rL.below(5));
        rL.words(fA->dataArrE, countL);
        fA->activityFactorE = rL.factor();
        ptrL.adoptNew(fA);
      };
      if (classIdA == 0x41600B) fill(new vbf_L01Cpt4x4Ftr);
      else if (classIdA == 0x41600A) fill(new vbf_L04Cpt4x4Ftr);
      else fill(new vbf_L04Cpt6x6Ftr);
      return ptrL;
    }
    case 0x416015:
    case 0x416014: {
      const int32 columnsL = classIdA == 0x416015 ? 2 : 1;
      auto fill = [&](auto* fA) {
        fA->patchWidthE = wA;
        fA->patchHeightE = hA;
        const int32 entriesL = wA >= columnsL ? rL.below(7) : 0;
        fA->dataE.size(3 * entriesL);
        for (int32 e = 0; e < entriesL; ++e) {
          // The column stops at wA - columnsL so that the second column of a 2x4 entry still lies
          // in the patch. The row byte uses its whole range, since the reference reduces it modulo
          // 32.
          fA->dataE[3 * e] = static_cast<int16>(rL.below(wA - columnsL + 1) | (rL.below(256) << 8));
          // Limits run from 0 to 9. As the distance is at most 8, limits 8 and 9 accept any
          // pixels.
          fA->dataE[3 * e + 1] = static_cast<int16>(rL.below(256) | (rL.below(10) << 8));
          fA->dataE[3 * e + 2] = rL.weight();
        }
        fA->activityFactorE = rL.factor();
        ptrL.adoptNew(fA);
      };
      if (columnsL == 2) fill(new vbf_Loose2x4Feature); else fill(new vbf_Loose1x8Feature);
      return ptrL;
    }
    case 0x416017: {
      auto* fL = new vbf_CoverFeature;
      fL->patchWidthE = wA;
      fL->patchHeightE = hA;
      const int32 templatesL = rL.below(4);
      rL.words(fL->ptnArrE, templatesL * wA);
      fL->tfcArrE.size(2 * templatesL);
      for (int32 k = 0; k < templatesL; ++k) {
        // Half of the 32 * wA pixels, give or take 20, which is about where random pixels fall, so
        // both signs of the weight get used. Width 4 gives 44 to 84.
        fL->tfcArrE[2 * k] = static_cast<int16>(16 * wA + rL.below(41) - 20);
        fL->tfcArrE[2 * k + 1] = rL.weight();
      }
      fL->activityFactorE = rL.factor();
      ptrL.adoptNew(fL);
      return ptrL;
    }
    default:
      // An id without a case leaves the pointer empty.
      return ptrL;
  }
}

std::string vbfWriteForm(const ebs_Object& objectA, esm_IOType typeA) {
  esm_OutMemStream outL(typeA);
  objectA.write(outL);
  const int64 sizeL = outL.size();
  // The length is passed explicitly because the binary form may contain zero bytes.
  return std::string(reinterpret_cast<const char*>(outL.buffer()), static_cast<size_t>(sizeL));
}

void vbfReadForm(ebs_Object& objectA, const std::string& formA, esm_IOType typeA) {
  static const uint8 emptyL = 0;
  esm_InMemStream inL(formA.empty() ? &emptyL : reinterpret_cast<const uint8*>(formA.data()),
                      static_cast<int64>(formA.size()), typeA);
  objectA.read(inL);
}

std::vector<uint32> vbfRandomWords(int32 countA, int32 kindA, std::mt19937& rngA) {
  std::vector<uint32> wordsL(static_cast<size_t>(countA));
  for (uint32& wordL : wordsL) {
    wordL = rngA();
    // Kind 1 leaves about a quarter of the pixels set and kind 2 about three quarters; any other
    // kind leaves about half. Kinds 1 and 2 use two draws per word.
    if (kindA == 1) wordL &= rngA();
    if (kindA == 2) wordL |= rngA();
  }
  return wordsL;
}

eim_ByteImage vbfNoiseImage(int32 widthA, int32 heightA, uint32 seedA) {
  // The standard fixes the sequence of this generator, so a given size and seed reproduce the same
  // image.
  std::mt19937 rngL(seedA);
  eim_ByteImage imageL(widthA, heightA);
  for (int32 i = 0; i < widthA * heightA; ++i) imageL.dataE[i] = static_cast<uint8>(rngL() & 0xFF);
  return imageL;
}

// An empty result means that nothing was thrown. Exceptions other than ert_Error pass through to
// the caller.
std::string vbfErrorText(const std::function<void()>& callA) {
  try {
    callA();
  } catch (const ert_Error& errorA) {
    return errorA.text();
  }
  return "";
}
