// The bit-feature variants against the per-pixel evaluator, their stored
// forms, their version gates and the checks of their data.
#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitparam.h"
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

ebs_ObjectPtr vbfFeatureTestCreate(uint32 idA) {
  ebs_ObjectPtr ptrL;
  ptrL.adoptNew(vbf_create(idA));
  return ptrL;
}

const vbf_Feature& vbfFeatureTestAs(const ebs_ObjectPtr& ptrA) {
  return dynamic_cast<const vbf_Feature&>(*ptrA);
}

template <class Call>
std::string vbfFeatureTestError(Call callA) {
  try {
    callA();
  } catch (const ert_Error& errorA) {
    return errorA.text();
  }
  return "";
}

// Random patch sizes within the variant's limits.
void vbfFeatureTestSize(uint32 idA, std::mt19937& rngA, int32& widthA, int32& heightA) {
  const int32 maxWidthL = vbfMaxPatchWidth(idA) < 40 ? vbfMaxPatchWidth(idA) : 40;
  widthA = static_cast<int32>(rngA() % static_cast<uint32>(maxWidthL + 1));
  const int32 minHeightL = vbfMinPatchHeight(idA);
  heightA = minHeightL + static_cast<int32>(rngA() % static_cast<uint32>(33 - minHeightL));
}

}  // namespace

// 500 random records and row words per variant: the word-parallel counts
// give exactly the activity of the per-pixel definitions.
TEST(VbfFeature, EveryVariantMatchesThePerPixelEvaluator) {
  std::mt19937 rngL(2024);
  for (uint32 idL : vbfVariantIds()) {
    std::set<float> valuesL;
    for (int32 round = 0; round < 500; ++round) {
      int32 widthL = 0;
      int32 heightL = 0;
      vbfFeatureTestSize(idL, rngL, widthL, heightL);
      const ebs_ObjectPtr ptrL = vbfRandomVariant(idL, widthL, heightL, rngL);
      ASSERT_NE(ptrL.get(), nullptr) << std::hex << idL;
      const std::vector<uint32> wordsL = vbfRandomWords(widthL + 1, round % 3, rngL);
      const vbf_Feature& featureL = vbfFeatureTestAs(ptrL);
      ASSERT_EQ(featureL.activity(wordsL.data()), vbfReferenceActivity(featureL, wordsL.data()))
          << featureL.classId().nameE << " " << widthL << "x" << heightL << " round " << round;
      valuesL.insert(featureL.activity(wordsL.data()));
    }
    // The records are varied enough to give many different activities.
    EXPECT_GT(valuesL.size(), 50u) << std::hex << idL;
  }
}

// Text and binary forms of every creatable class read back into an object
// that writes the same form and, for features, gives the same activity.
TEST(VbfFeature, StoredFormsRoundTrip) {
  std::mt19937 rngL(7);
  std::vector<uint32> idsL = vbfVariantIds();
  idsL.push_back(0x416004);
  for (uint32 idL : idsL) {
    ebs_ObjectPtr sourceL = idL == 0x416004 ? vbfFeatureTestCreate(idL) : vbfRandomVariant(idL, 24, 24, rngL);
    if (idL == 0x416004) dynamic_cast<vbf_BitParam&>(*sourceL) = vbf_BitParam(3, 1);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string formL = vbfWriteForm(*sourceL, typeL);
      ebs_ObjectPtr readL = vbfFeatureTestCreate(idL);
      vbfReadForm(*readL, formL, typeL);
      EXPECT_EQ(vbfWriteForm(*readL, typeL), formL) << sourceL->classId().nameE;
      if (idL == 0x416004) {
        EXPECT_TRUE(*readL == *sourceL);
        continue;
      }
      const std::vector<uint32> wordsL = vbfRandomWords(24, 0, rngL);
      EXPECT_EQ(vbfFeatureTestAs(readL).activity(wordsL.data()),
                vbfFeatureTestAs(sourceL).activity(wordsL.data()));
      if (typeL == esm_IO_ASCII) {
        // The version is stored without label.
        const std::string versionL = idL == 0x416019 ? "1.01" : "1.00";
        EXPECT_EQ(formL.find(std::string(sourceL->classId().nameE) + " " + versionL + "\n"), 0u)
            << formL.substr(0, 80);
      }
    }
  }
}

namespace {

// The variant of |idA| for a |widthA| x |heightA| patch with the given
// data words, activity factor 1.
template <class Feature>
Feature vbfFeatureTestMake(int32 widthA, int32 heightA, const std::vector<int32>& dataA) {
  Feature featureL;
  featureL.patchWidthE = static_cast<decltype(featureL.patchWidthE)>(widthA);
  featureL.patchHeightE = static_cast<decltype(featureL.patchHeightE)>(heightA);
  featureL.dataArrE.size(static_cast<int32>(dataA.size()));
  for (size_t i = 0; i < dataA.size(); ++i) featureL.dataArrE[static_cast<int32>(i)] = dataA[i];
  featureL.activityFactorE = 1.0f;
  return featureL;
}

int32 vbfFeatureTestWord(uint32 wordA) { return static_cast<int32>(wordA); }

}  // namespace

TEST(VbfFeature, TiledCellExamples) {
  // Pair 0, band 0 only (mask bit 0): 4 + 1 differing pixels with offset 3
  // fail (5 + 3 = 8), 4 with offset 3 match.
  const std::vector<uint32> zerosL(16, 0u);
  std::vector<int32> recordL(13, 0);
  recordL[0] = 1;
  recordL[1] = 0xF;
  recordL[2] = 1;
  recordL[3] = 3;
  EXPECT_EQ(vbfFeatureTestMake<vbf_L01Tld2x4Ftr>(8, 24, recordL).activity(zerosL.data()), 0.0f);
  recordL[2] = 0;
  EXPECT_EQ(vbfFeatureTestMake<vbf_L01Tld2x4Ftr>(8, 24, recordL).activity(zerosL.data()), 1.0f);
  // Width 15 reads one group: only 8 words are given (checked by ASan).
  std::mt19937 rngL(5);
  const std::vector<uint32> eightL = vbfRandomWords(8, 0, rngL);
  std::vector<int32> l04L(16);
  for (int32& wordL : l04L) wordL = static_cast<int32>(rngL());
  for (int32 k = 0; k < 4; ++k) l04L[3 * k + 2] &= 0x77777777;
  const float oneGroupL = vbfFeatureTestMake<vbf_L04Tld2x4Ftr>(8, 24, l04L).activity(eightL.data());
  EXPECT_EQ(vbfFeatureTestMake<vbf_L04Tld2x4Ftr>(15, 24, l04L).activity(eightL.data()), oneGroupL);
  // The patterns themselves with offsets 0: every tile matches, the sum of
  // all weights.
  std::vector<int32> sameL(16, 0);
  for (int32 c = 0; c < 8; ++c) sameL[3 * (c / 2) + c % 2] = vbfFeatureTestWord(eightL[static_cast<size_t>(c)]);
  sameL[12] = 0x0000FFFF;  // weight 8 for 16 cells
  sameL[15] = -1;          // weight 1 for all 32
  EXPECT_EQ(vbfFeatureTestMake<vbf_L04Tld2x4Ftr>(8, 24, sameL).activity(eightL.data()), 8.0f * 16 + 32);
  // No complete group, or a factor of 0: 0.
  EXPECT_EQ(vbfFeatureTestMake<vbf_L04Tld2x4Ftr>(7, 24, {}).activity(eightL.data()), 0.0f);
  EXPECT_EQ(vbfFeatureTestMake<vbf_L00Tld1x1Ftr>(3, 24, {}).activity(eightL.data()), 0.0f);
  auto zeroFactorL = vbfFeatureTestMake<vbf_L04Tld2x4Ftr>(8, 24, sameL);
  zeroFactorL.activityFactorE = 0;
  EXPECT_EQ(zeroFactorL.activity(eightL.data()), 0.0f);
  // The 1x1 cells: the pattern itself gives 0, its complement 32 a column.
  std::vector<int32> patternL(4);
  std::vector<int32> complementL(4);
  for (int32 c = 0; c < 4; ++c) {
    patternL[static_cast<size_t>(c)] = vbfFeatureTestWord(eightL[static_cast<size_t>(c)]);
    complementL[static_cast<size_t>(c)] = vbfFeatureTestWord(~eightL[static_cast<size_t>(c)]);
  }
  auto l00L = vbfFeatureTestMake<vbf_L00Tld1x1Ftr>(7, 24, patternL);
  l00L.activityFactorE = -0.5f;
  EXPECT_EQ(l00L.activity(eightL.data()), 0.0f);
  l00L.dataArrE[0] = complementL[0], l00L.dataArrE[1] = complementL[1];
  l00L.dataArrE[2] = complementL[2], l00L.dataArrE[3] = complementL[3];
  EXPECT_EQ(l00L.activity(eightL.data()), -0.5f * 32 * 4);
}

TEST(VbfFeature, DenseWindowExamples) {
  std::mt19937 rngL(9);
  const std::vector<uint32> wordsL = vbfRandomWords(4, 0, rngL);
  // A 2x4 window record equal to the patch: all 29 positions of patch
  // height 32 match; offsets 7 still match at distance 0.
  std::vector<int32> l01L(13, 0);
  for (int32 dx = 0; dx < 2; ++dx) {
    for (int32 dy = 0; dy < 4; ++dy) l01L[static_cast<size_t>(dx * 4 + dy)] = vbfFeatureTestWord(wordsL[static_cast<size_t>(dx)] >> dy);
  }
  l01L[8] = -1;
  EXPECT_EQ(vbfFeatureTestMake<vbf_L01Dns2x4Ftr>(2, 32, l01L).activity(wordsL.data()), 29.0f);
  for (int32 t = 9; t < 13; ++t) l01L[static_cast<size_t>(t)] = 0x77777777;
  EXPECT_EQ(vbfFeatureTestMake<vbf_L01Dns2x4Ftr>(2, 32, l01L).activity(wordsL.data()), 29.0f);
  // No step below the window's width.
  EXPECT_EQ(vbfFeatureTestMake<vbf_L01Dns2x4Ftr>(1, 32, {}).activity(wordsL.data()), 0.0f);
  EXPECT_EQ(vbfFeatureTestMake<vbf_L04Dns3x3Ftr>(2, 32, {}).activity(wordsL.data()), 0.0f);
  EXPECT_EQ(vbfFeatureTestMake<vbf_L06Dns4x4Ftr>(3, 32, {}).activity(wordsL.data()), 0.0f);
  // 4x4 windows of patch height 20 all differing (distance 16) fail at
  // positions 0..16; 17..31 have distance 0 and match (weight 1 each).
  std::vector<int32> l06L(26, 0);
  for (int32 dx = 0; dx < 4; ++dx) {
    for (int32 dy = 0; dy < 4; ++dy) l06L[static_cast<size_t>(dx * 4 + dy)] = vbfFeatureTestWord(~(wordsL[static_cast<size_t>(dx)] >> dy));
  }
  l06L[25] = -1;
  EXPECT_EQ(vbfFeatureTestMake<vbf_L06Dns4x4Ftr>(4, 20, l06L).activity(wordsL.data()), 15.0f);
  // Distance 16 fails even with offset 0; distance 15 matches with offset
  // 0 and fails with offset 1 (position 0 of patch height 4 only).
  l06L[25] = 1;
  EXPECT_EQ(vbfFeatureTestMake<vbf_L06Dns4x4Ftr>(4, 4, l06L).activity(wordsL.data()), 0.0f);
  l06L[0] = vbfFeatureTestWord(wordsL[0]);
  EXPECT_EQ(vbfFeatureTestMake<vbf_L06Dns4x4Ftr>(4, 4, l06L).activity(wordsL.data()), 1.0f);
  l06L[16] = 1;
  EXPECT_EQ(vbfFeatureTestMake<vbf_L06Dns4x4Ftr>(4, 4, l06L).activity(wordsL.data()), 0.0f);
  // Two equal layers give twice the single-layer activity.
  const std::vector<uint32> patchL = vbfRandomWords(24, 0, rngL);
  const ebs_ObjectPtr singleL = vbfRandomVariant(0x416022, 24, 24, rngL);
  const auto& oneL = dynamic_cast<const vbf_L06Dns4x4Ftr&>(*singleL);
  vbf_L06DnsNx4x4Ftr layeredL;
  layeredL.patchWidthE = 24;
  layeredL.patchHeightE = 24;
  layeredL.layersE = 2;
  layeredL.activityFactorE = oneL.activityFactorE;
  layeredL.dataArrE.size(2 * oneL.dataArrE.size());
  for (int32 i = 0; i < layeredL.dataArrE.size(); ++i) layeredL.dataArrE[i] = oneL.dataArrE[i % oneL.dataArrE.size()];
  EXPECT_EQ(layeredL.activity(patchL.data()), 2.0f * oneL.activity(patchL.data()));
}

TEST(VbfFeature, SixteenBitWeightExamples) {
  const std::vector<uint32> zerosL(4, 0u);
  vbf_W16Dns3x3Ftr featureL;
  featureL.patchWidthE = 2;
  featureL.patchHeightE = 32;
  featureL.activityFactorE = 2.0f;
  featureL.sumOffsE = 7;
  EXPECT_EQ(featureL.activity(zerosL.data()), -14.0f);
  // Patterns equal to the patch and offsets 15: nothing is flagged; one
  // differing pixel (column 1, row 10) flags the windows at rows 8, 9, 10.
  featureL.patchWidthE = 3;
  featureL.ptnArrE.size(9);
  featureL.ptnArrE.fill(0);
  featureL.thrArrE.size(4);
  featureL.thrArrE.fill(-1);
  featureL.ffcArrE.size(30);
  for (int32 j = 0; j < 30; ++j) featureL.ffcArrE[j] = static_cast<int16>(j + 1);
  EXPECT_EQ(featureL.activity(zerosL.data()), -14.0f);
  const std::vector<uint32> onePixelL = {0u, 1u << 10, 0u};
  EXPECT_EQ(featureL.activity(onePixelL.data()), 2.0f * (9 + 10 + 11 - 7));
}

TEST(VbfFeature, TableIndexedExamples) {
  std::mt19937 rngL(3);
  const std::vector<uint32> wordsL = vbfRandomWords(2, 0, rngL);
  vbf_I04Dns2x2Ftr featureL;
  featureL.patchWidthE = 2;
  featureL.patchHeightE = 8;
  featureL.activityFactorE = 1.0f;
  featureL.ptnArrE.size(4);
  featureL.ptnArrE[0] = vbfFeatureTestWord(wordsL[0]);
  featureL.ptnArrE[1] = vbfFeatureTestWord(wordsL[0] >> 1);
  featureL.ptnArrE[2] = vbfFeatureTestWord(wordsL[1]);
  featureL.ptnArrE[3] = vbfFeatureTestWord(wordsL[1] >> 1);
  featureL.tableE.size(32);
  featureL.tableE.fill(0);
  featureL.tableE[0] = 5;
  featureL.tableE[16] = 7;
  // The patch equals its patterns: no window hits, entry 0 of each table.
  EXPECT_EQ(featureL.activity(wordsL.data()), 12.0f);
  // Patch height 32, every pixel differing: positions 0..30 hit, nibble 7
  // indexes with bits 28..30.
  featureL.patchHeightE = 32;
  for (int32 i = 0; i < 4; ++i) featureL.ptnArrE[i] = ~featureL.ptnArrE[i];
  featureL.tableE.size(128);
  featureL.tableE.fill(0);
  for (int32 k = 0; k < 7; ++k) featureL.tableE[16 * k + 15] = 1;
  featureL.tableE[16 * 7 + 7] = 100;
  EXPECT_EQ(featureL.activity(wordsL.data()), 107.0f);
  // Patch height 24 needs 6 sub-tables (96 values) a step.
  vbf_I04Dns2x4Ftr denseL;
  denseL.patchWidthE = 2;
  denseL.patchHeightE = 24;
  denseL.dataArrE.size(12);
  denseL.dataArrE.fill(0);
  denseL.tableE.size(96);
  EXPECT_EQ(denseL.inconsistentField(), nullptr);
  denseL.tableE.size(95);
  EXPECT_STREQ(denseL.inconsistentField(), "table");
  denseL.patchHeightE = 3;
  denseL.tableE.size(0);
  EXPECT_EQ(denseL.activity(wordsL.data()), 0.0f);
}

TEST(VbfFeature, TiledTableVersion100MergesPatternsAndOffsets) {
  // One group: pattern pairs (a_k, b_k) and offset words t_k of the four
  // column pairs, stored apart in version 1.00.
  std::string tableL;
  for (int32 i = 0; i < 128; ++i) tableL += (i > 0 ? ", " : "") + std::to_string(i - 64);
  const std::string oldL =
      "vbf_I04Tld2x4Ftr 1.00\n"
      "patch width = 8\npatch height = 24\n"
      "ptn arr = ebs_IntArr size = 8 ( 10, 11, 20, 21, 30, 31, 40, 41 )\n"
      "thr arr = ebs_IntArr size = 4 ( 1, 2, 3, 4 )\n"
      "table = ebs_ShortArr size = 128 ( " + tableL + " )\n"
      "activity factor = 0.5\n";
  vbf_I04Tld2x4Ftr featureL;
  vbfReadForm(featureL, oldL, esm_IO_ASCII);
  ASSERT_EQ(featureL.dataArrE.size(), 12);
  const int32 wantL[] = {10, 11, 1, 20, 21, 2, 30, 31, 3, 40, 41, 4};
  for (int32 i = 0; i < 12; ++i) EXPECT_EQ(featureL.dataArrE[i], wantL[i]);
  EXPECT_EQ(featureL.activityFactorE, 0.5f);
  EXPECT_EQ(featureL.tableE[127], 63);
  const std::string newL = vbfWriteForm(featureL, esm_IO_ASCII);
  EXPECT_EQ(newL.find("vbf_I04Tld2x4Ftr 1.01\n"), 0u);
  EXPECT_NE(newL.find("data arr =        ebs_IntArr size = 12 ( 10, 11, 1, 20, 21, 2, 30, 31, 3, 40, 41, 4 )"),
            std::string::npos)
      << newL.substr(0, 200);
  // Patterns that are not two words per offset word are refused.
  std::string badL = oldL;
  badL.replace(badL.find("size = 8 ( 10, 11,"), 18, "size = 7 ( 11,");
  vbf_I04Tld2x4Ftr otherL;
  EXPECT_NE(vbfFeatureTestError([&] { vbfReadForm(otherL, badL, esm_IO_ASCII); }).find("inconsistent feature data (ptn arr)"),
            std::string::npos);
  EXPECT_EQ(otherL.dataArrE.size(), 0);
}

TEST(VbfFeature, TwoByTwoCellExamples) {
  // One cell (columns 0, 1, rows 0, 1) under the mask, pattern 0.
  struct Case {
    uint32 left, right;
    float rao, roo, raa, sum;
  };
  const Case casesL[] = {
      {1u, 2u, 0, 1, 0, 1},  // a and d
      {1u, 1u, 1, 1, 0, 1},  // a and b
      {1u, 0u, 0, 1, 0, 0},  // a alone
      {3u, 3u, 1, 1, 1, 1},  // all four
      {3u, 1u, 1, 1, 0, 1},  // three
  };
  const std::vector<int32> recordL = {0, 1};
  for (const Case& c : casesL) {
    const std::vector<uint32> wordsL = {c.left, c.right, 0u, 0u};
    EXPECT_EQ(vbfFeatureTestMake<vbf_L01Rao2x2Ftr>(4, 24, recordL).activity(wordsL.data()), c.rao) << c.left << c.right;
    EXPECT_EQ(vbfFeatureTestMake<vbf_L01Roo2x2Ftr>(4, 24, recordL).activity(wordsL.data()), c.roo) << c.left << c.right;
    EXPECT_EQ(vbfFeatureTestMake<vbf_L01Raa2x2Ftr>(4, 24, recordL).activity(wordsL.data()), c.raa) << c.left << c.right;
    EXPECT_EQ(vbfFeatureTestMake<vbf_L01Sum2x2Ftr>(4, 24, recordL).activity(wordsL.data()), c.sum) << c.left << c.right;
  }
  const std::vector<uint32> threeL(3, 0xFFFFFFFFu);
  EXPECT_EQ(vbfFeatureTestMake<vbf_L01Sum2x2Ftr>(3, 24, {}).activity(threeL.data()), 0.0f);
  // Weight planes 0 and w shift 0.5: half the hits; patch height 32 has
  // hits at rows 0..30 only.
  std::mt19937 rngL(4);
  const std::vector<uint32> wordsL = vbfRandomWords(2, 0, rngL);
  std::vector<int32> l04L = {vbfFeatureTestWord(~wordsL[0]), vbfFeatureTestWord(~(wordsL[0] >> 1)),
                             vbfFeatureTestWord(~wordsL[1]), vbfFeatureTestWord(~(wordsL[1] >> 1)), 0, 0, 0, 0};
  auto featureL = vbfFeatureTestMake<vbf_L04Dns2x2Ftr>(2, 32, l04L);
  featureL.activityFactorE = 3.0f;
  featureL.wShiftE = 0.5f;
  EXPECT_EQ(featureL.activity(wordsL.data()), 15.5f);
  EXPECT_EQ(vbfFeatureTestMake<vbf_L04Dns2x2Ftr>(1, 32, {}).activity(wordsL.data()), 0.0f);
}

TEST(VbfFeature, CompactBlockExamples) {
  // 4x4, width 16, x off 4: the groups are columns 4..7, 8..11, 12..15,
  // 0..3, so the full columns 0..3 are group 3 (bits 4m).
  std::vector<uint32> wordsL(24, 0u);
  for (int32 c = 0; c < 4; ++c) wordsL[static_cast<size_t>(c)] = 0xFFFFFFFFu;
  auto l01L = vbfFeatureTestMake<vbf_L01Cpt4x4Ftr>(16, 24, {0, 0x11111111});
  l01L.xOffE = 4;
  EXPECT_EQ(l01L.activity(wordsL.data()), 8.0f);
  l01L.xOffE = 0;
  EXPECT_EQ(l01L.activity(wordsL.data()), 0.0f);
  // Width 24: the last two groups (columns 16..23) are not evaluated.
  std::vector<uint32> lastL(24, 0u);
  for (int32 c = 16; c < 24; ++c) lastL[static_cast<size_t>(c)] = 0xFFFFFFFFu;
  EXPECT_EQ(vbfFeatureTestMake<vbf_L01Cpt4x4Ftr>(24, 24, {0, -1}).activity(lastL.data()), 0.0f);
  // 8 of 16 pixels set the block, 7 do not (group 0, band 0: bit 3).
  std::vector<uint32> blockL(16, 0u);
  blockL[0] = 0xF, blockL[1] = 0xF;
  EXPECT_EQ(vbfFeatureTestMake<vbf_L01Cpt4x4Ftr>(16, 24, {0, 8}).activity(blockL.data()), 1.0f);
  blockL[1] = 0x7;
  EXPECT_EQ(vbfFeatureTestMake<vbf_L01Cpt4x4Ftr>(16, 24, {0, 8}).activity(blockL.data()), 0.0f);
  // y off 4: rows 4..35, band 7 (rows 32..35) stays clear: 7 bands x 4
  // groups.
  const std::vector<uint32> onesL(16, 0xFFFFFFFFu);
  auto shiftedL = vbfFeatureTestMake<vbf_L04Cpt4x4Ftr>(16, 24, {0, 0, 0, 0, -1});
  shiftedL.yOffE = 4;
  EXPECT_EQ(shiftedL.activity(onesL.data()), 28.0f);
  // 6x6: 18 pixels set the block of band 1 (bit 11) but not of band 0
  // (bit 5).
  std::vector<uint32> sixL(6, 0u);
  for (int32 c = 0; c < 3; ++c) sixL[static_cast<size_t>(c)] = 0x3Fu << 6;
  EXPECT_EQ(vbfFeatureTestMake<vbf_L04Cpt6x6Ftr>(6, 24, {0, 0, 0, 0, 1 << 11}).activity(sixL.data()), 1.0f);
  for (int32 c = 0; c < 3; ++c) sixL[static_cast<size_t>(c)] = 0x3Fu;
  EXPECT_EQ(vbfFeatureTestMake<vbf_L04Cpt6x6Ftr>(6, 24, {0, 0, 0, 0, 1 << 5}).activity(sixL.data()), 0.0f);
  // Width 5: no group; the pattern's weighted bits.
  EXPECT_EQ(vbfFeatureTestMake<vbf_L04Cpt6x6Ftr>(5, 24, {7, 0, 0, 0, -1}).activity(sixL.data()), 3.0f);
}

TEST(VbfFeature, LooseCellAndCoverExamples) {
  auto entry = [](int32 columnA, int32 shiftA, int32 patternA, int32 thresholdA, int32 weightA) {
    return std::vector<int16>{static_cast<int16>(columnA | (shiftA << 8)),
                              static_cast<int16>(patternA | (thresholdA << 8)), static_cast<int16>(weightA)};
  };
  auto loose = [](const std::vector<int16>& dataA) {
    vbf_Loose1x8Feature featureL;
    featureL.patchWidthE = 2;
    featureL.patchHeightE = 24;
    featureL.activityFactorE = 1.0f;
    featureL.dataE.size(static_cast<int32>(dataA.size()));
    for (size_t i = 0; i < dataA.size(); ++i) featureL.dataE[static_cast<int32>(i)] = dataA[i];
    return featureL;
  };
  const std::vector<uint32> wordsL = {0xC00000A5u, 0x0Fu};
  EXPECT_EQ(loose(entry(0, 0, 0xA5, 0, 9)).activity(wordsL.data()), 9.0f);
  EXPECT_EQ(loose(entry(0, 0, 0xA4, 0, 9)).activity(wordsL.data()), -9.0f);
  EXPECT_EQ(loose(entry(0, 0, 0x5A, 8, 9)).activity(wordsL.data()), 9.0f);
  // Row shift 30 (and 30 + 32): rows 30, 31 are bits 0, 1, the rest 0.
  EXPECT_EQ(loose(entry(0, 30, 0x03, 0, 4)).activity(wordsL.data()), 4.0f);
  EXPECT_EQ(loose(entry(0, 62, 0x03, 0, 4)).activity(wordsL.data()), 4.0f);
  EXPECT_EQ(loose({}).activity(wordsL.data()), 0.0f);
  // The 2x4 cell: rows 0..3 of columns 0 (low nibble) and 1.
  vbf_Loose2x4Feature twoL;
  twoL.patchWidthE = 2;
  twoL.activityFactorE = 1.0f;
  const std::vector<int16> twoDataL = entry(0, 0, 0xF5, 0, -3);
  twoL.dataE.size(3);
  for (int32 i = 0; i < 3; ++i) twoL.dataE[i] = twoDataL[static_cast<size_t>(i)];
  EXPECT_EQ(twoL.activity(wordsL.data()), -3.0f);
  // Cover: a template equal to the patch adds its value for threshold 0
  // and subtracts it for -1.
  vbf_CoverFeature coverL;
  coverL.patchWidthE = 2;
  coverL.activityFactorE = 1.0f;
  EXPECT_EQ(coverL.activity(wordsL.data()), 0.0f);
  coverL.ptnArrE.size(2);
  coverL.ptnArrE[0] = vbfFeatureTestWord(wordsL[0]);
  coverL.ptnArrE[1] = vbfFeatureTestWord(wordsL[1]);
  coverL.tfcArrE.size(2);
  coverL.tfcArrE[0] = 0;
  coverL.tfcArrE[1] = 6;
  EXPECT_EQ(coverL.activity(wordsL.data()), 6.0f);
  coverL.tfcArrE[0] = -1;
  EXPECT_EQ(coverL.activity(wordsL.data()), -6.0f);
}

namespace {

// A change that makes a variant's data not fit its patch, and the field
// the refusal names.
struct vbfFeatureTestBad {
  uint32 idE;
  const char* fieldE;
  void (*breakE)(ebs_Object&);
};

template <class Feature>
Feature& vbfFeatureTestOf(ebs_Object& objectA) {
  return dynamic_cast<Feature&>(objectA);
}

}  // namespace

// Arrays whose sizes do not fit the patch, offsets that would carry into
// the next nibble and cells outside the patch are refused when read and
// when assigned, naming the field; the object keeps its fields.
TEST(VbfFeature, InconsistentDataIsRefusedAndNothingChanges) {
  const vbfFeatureTestBad casesL[] = {
      {0x416027, "data arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Tld2x4Ftr>(o).dataArrE.size(47); }},
      {0x416027, "data arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Tld2x4Ftr>(o).dataArrE[2] = 8; }},
      {0x41601B, "data arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L01Tld2x4Ftr>(o).dataArrE[12] = 0x80000000; }},
      {0x416010, "patch width", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L00Tld1x1Ftr>(o).patchWidthE = -4; }},
      {0x41601D, "patch height", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Dns2x4Ftr>(o).patchHeightE = 33; }},
      {0x416011, "data arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L01Tld1x1Ftr>(o).patchWidthE = 28; }},
      {0x41601D, "data arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Dns2x4Ftr>(o).dataArrE[8] = 0x00000800; }},
      {0x41601C, "data arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L01Dns2x4Ftr>(o).dataArrE.size(10); }},
      {0x41601F, "patch height", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Dns3x3Ftr>(o).patchHeightE = 1; }},
      {0x416023, "data arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L06DnsNx4x4Ftr>(o).layersE += 1; }},
      {0x416023, "layers", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L06DnsNx4x4Ftr>(o).layersE = 0x7FFFFFFF; }},
      {0x41601E, "thr arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_W16Dns3x3Ftr>(o).thrArrE.size(3); }},
      {0x416021, "ffc arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_W16Dns4x4Ftr>(o).ffcArrE.size(0); }},
      {0x416019, "table", [](ebs_Object& o) { vbfFeatureTestOf<vbf_I04Tld2x4Ftr>(o).tableE.size(5); }},
      {0x41601A, "data arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_I04Dns2x4Ftr>(o).dataArrE[9] = 0x8; }},
      {0x416018, "ptn arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_I04Dns2x2Ftr>(o).ptnArrE.size(3); }},
      {0x416016, "data arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Dns2x2Ftr>(o).dataArrE.size(0); }},
      {0x41600F, "data arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L01Rao2x2Ftr>(o).patchWidthE = 28; }},
      {0x41600B, "x off", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L01Cpt4x4Ftr>(o).xOffE = 24; }},
      {0x41600A, "y off", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Cpt4x4Ftr>(o).yOffE = 32; }},
      {0x416009, "patch width", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Cpt6x6Ftr>(o).patchWidthE = 42; }},
      {0x416009, "data arr", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Cpt6x6Ftr>(o).dataArrE.size(4); }},
      {0x416015, "data", [](ebs_Object& o) {
         auto& f = vbfFeatureTestOf<vbf_Loose2x4Feature>(o);
         f.dataE.size(3);
         f.dataE[0] = 23;  // column 23 and 24
       }},
      {0x416014, "data", [](ebs_Object& o) {
         auto& f = vbfFeatureTestOf<vbf_Loose1x8Feature>(o);
         f.dataE.size(3);
         f.dataE[0] = 255;
       }},
      {0x416014, "data", [](ebs_Object& o) { vbfFeatureTestOf<vbf_Loose1x8Feature>(o).dataE.size(4); }},
      {0x416017, "ptn arr", [](ebs_Object& o) {
         auto& f = vbfFeatureTestOf<vbf_CoverFeature>(o);
         f.tfcArrE.size(4);
         f.ptnArrE.size(24);
       }},
  };
  std::mt19937 rngL(11);
  for (const vbfFeatureTestBad& c : casesL) {
    const ebs_ObjectPtr goodL = vbfRandomVariant(c.idE, 24, 24, rngL);
    ebs_ObjectPtr badL = goodL->clone();
    c.breakE(*badL);
    const std::string wantL = std::string("inconsistent feature data (") + c.fieldE + ")";
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      ebs_ObjectPtr targetL = goodL->clone();
      const std::string beforeL = vbfWriteForm(*targetL, typeL);
      const std::string errorL =
          vbfFeatureTestError([&] { vbfReadForm(*targetL, vbfWriteForm(*badL, typeL), typeL); });
      EXPECT_NE(errorL.find(wantL), std::string::npos) << goodL->classId().nameE << ": " << errorL;
      EXPECT_NE(errorL.find(std::string("esm_InStream& ") + goodL->classId().nameE + "::read( esm_InStream& inA ):\n"),
                std::string::npos)
          << errorL;
      EXPECT_EQ(vbfWriteForm(*targetL, typeL), beforeL);
    }
    ebs_ObjectPtr targetL = goodL->clone();
    const std::string beforeL = vbfWriteForm(*targetL, esm_IO_BINARY);
    const std::string errorL = vbfFeatureTestError([&] { *targetL = *badL; });
    EXPECT_NE(errorL.find(wantL), std::string::npos) << goodL->classId().nameE << ": " << errorL;
    EXPECT_EQ(vbfWriteForm(*targetL, esm_IO_BINARY), beforeL);
  }
}

// Arrays longer than the patch needs (their tails unread) and patch
// heights that an activity does not use are read and assigned as they are.
TEST(VbfFeature, DataThatFitsIsTakenAsItStands) {
  const vbfFeatureTestBad casesL[] = {
      {0x416010, "", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L00Tld1x1Ftr>(o).patchHeightE = 33; }},
      {0x416027, "", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Tld2x4Ftr>(o).dataArrE.size(49, true); }},
      {0x41600F, "", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L01Rao2x2Ftr>(o).patchWidthE = 4; }},
      {0x41601F, "", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Dns3x3Ftr>(o).dataArrE.size(400, true); }},
      {0x416021, "", [](ebs_Object& o) { vbfFeatureTestOf<vbf_W16Dns4x4Ftr>(o).ffcArrE.size(1000, true); }},
      {0x41600A, "", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Cpt4x4Ftr>(o).patchHeightE = -1; }},
      {0x416009, "", [](ebs_Object& o) { vbfFeatureTestOf<vbf_L04Cpt6x6Ftr>(o).dataArrE.size(6, true); }},
      {0x416017, "", [](ebs_Object& o) { vbfFeatureTestOf<vbf_CoverFeature>(o).ptnArrE.size(100, true); }},
  };
  std::mt19937 rngL(11);
  for (const vbfFeatureTestBad& c : casesL) {
    const ebs_ObjectPtr goodL = vbfRandomVariant(c.idE, 24, 24, rngL);
    ebs_ObjectPtr changedL = goodL->clone();
    c.breakE(*changedL);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      ebs_ObjectPtr targetL = goodL->clone();
      const std::string formL = vbfWriteForm(*changedL, typeL);
      EXPECT_EQ(vbfFeatureTestError([&] { vbfReadForm(*targetL, formL, typeL); }), "") << goodL->classId().nameE;
      EXPECT_EQ(vbfWriteForm(*targetL, typeL), formL) << goodL->classId().nameE;
    }
    ebs_ObjectPtr targetL = goodL->clone();
    EXPECT_EQ(vbfFeatureTestError([&] { *targetL = *changedL; }), "") << goodL->classId().nameE;
  }
}

TEST(VbfFeature, VersionsAssignmentAndEquality) {
  std::mt19937 rngL(13);
  for (uint32 idL : vbfVariantIds()) {
    const ebs_ObjectPtr featureL = vbfRandomVariant(idL, 16, 24, rngL);
    std::string formL = vbfWriteForm(*featureL, esm_IO_ASCII);
    const std::string ownL = idL == 0x416019 ? " 1.01\n" : " 1.00\n";
    const std::string newerL = idL == 0x416019 ? " 1.02\n" : " 1.01\n";
    formL.replace(formL.find(ownL), ownL.size(), newerL);
    ebs_ObjectPtr readL = vbfFeatureTestCreate(idL);
    EXPECT_NE(vbfFeatureTestError([&] { vbfReadForm(*readL, formL, esm_IO_ASCII); }).find("is newer than"),
              std::string::npos)
        << featureL->classId().nameE;
    // A truncated binary form is an error too.
    const std::string binaryL = vbfWriteForm(*featureL, esm_IO_BINARY);
    EXPECT_NE(vbfFeatureTestError([&] {
                vbfReadForm(*readL, binaryL.substr(0, binaryL.size() - 3), esm_IO_BINARY);
              }),
              "");
  }
  // A wrong label.
  vbf_L00Tld1x1Ftr l00L;
  EXPECT_NE(vbfFeatureTestError([&] {
              vbfReadForm(l00L, "vbf_L00Tld1x1Ftr 1.00\npatch widht = 0\n", esm_IO_ASCII);
            }),
            "");
  vbf_L04Tld2x4Ftr l04L;
  vbf_L01Tld2x4Ftr l01L;
  vbf_L01Dns2x4Ftr denseL;
  EXPECT_EQ(vbfFeatureTestError([&] { static_cast<ebs_Object&>(l04L) = l01L; }),
            std::string("ert_Error ebs_Object& vbf_L04Tld2x4Ftr::operator=( const ebs_Object& objectA ) : "
                        "cannot convert class 'vbf_L01Tld2x4Ftr&' into 'vbf_L04Tld2x4Ftr&'"));
  EXPECT_TRUE(l04L == denseL);
  EXPECT_FALSE(l04L.operator==(static_cast<const ebs_Object&>(vbf_BitParam())));
}
