/*
 * Tests the rectangle cascade and its compact counterpart on small synthetic images whose sums can
 * be worked out by hand, and on pseudo-random ones from fixed seeds. Helpers build a feature from
 * pixel boxes and a summed-area table from an image, so each test states its geometry in pixels.
 * The same feature is then evaluated in several ways (shared table, raw patch, four windows at
 * once, compact form) and the answers are compared. Turns, mirrors and storage are checked by
 * comparing serialized bytes, and damaged objects are written out to confirm that reading refuses
 * them.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/scanfeature/vpf_compactrectfeature.h"

namespace {

// A rectangle in patch pixels with its top left pixel at (x, y), and the weight its sum receives.
struct VpfRectTestBox {
  int32 x, y, w, h;
  float weight;
};

// One stage per box; stage d's table holds |tblA| entries.
vpf_RectFeature vpfRectTestFeature(int32 widthA, int32 heightA, const std::vector<VpfRectTestBox>& boxesA,
                                   const std::vector<float>& thrA, const std::vector<float>& actA,
                                   const std::vector<float>& rejA, int32 tblA) {
  // Corners are stored as top left, top right, bottom left, bottom right in a table of widthA + 1
  // entries per row. The box {1, 1, 3, 3} in a 4 × 4 patch becomes 6, 9, 21, 24. Nothing is
  // validated here, so a test may also build on the result and overwrite its arrays.
  vpf_RectFeature featureL;
  featureL.patchWidthE = widthA;
  featureL.patchHeightE = heightA;
  featureL.tblSizeE = tblA;
  const int32 rowL = widthA + 1;
  const int32 countL = static_cast<int32>(boxesA.size());
  featureL.idxArrE.size(4 * countL);
  featureL.cntArrE.size(countL);
  featureL.wgtArrE.size(countL);
  for (int32 i = 0; i < countL; ++i) {
    const VpfRectTestBox& bL = boxesA[i];
    featureL.idxArrE[4 * i] = static_cast<int16>(bL.y * rowL + bL.x);
    featureL.idxArrE[4 * i + 1] = static_cast<int16>(bL.y * rowL + bL.x + bL.w);
    featureL.idxArrE[4 * i + 2] = static_cast<int16>((bL.y + bL.h) * rowL + bL.x);
    featureL.idxArrE[4 * i + 3] = static_cast<int16>((bL.y + bL.h) * rowL + bL.x + bL.w);
    featureL.cntArrE[i] = 1;
    featureL.wgtArrE[i] = bL.weight;
  }
  auto fillL = [](ebs_FloatArr& arrA, const std::vector<float>& valuesA) {
    arrA.size(static_cast<int32>(valuesA.size()));
    for (size_t i = 0; i < valuesA.size(); ++i) arrA[static_cast<int32>(i)] = valuesA[i];
  };
  fillL(featureL.thrArrE, thrA);
  fillL(featureL.actArrE, actA);
  // An empty rejA leaves the rejection array at size 0, which selects the plain sum of all stages.
  fillL(featureL.rejArrE, rejA);
  return featureL;
}

// The summed-area table of a |widthA| × |heightA| image, rows widthA + 1.
std::vector<uint32> vpfRectTestTable(const std::vector<uint8>& imageA, int32 widthA, int32 heightA) {
  // Row 0 and column 0 stay zero, so that entry (x, y) holds the sum of the pixels above and to
  // the left of it.
  std::vector<uint32> tableL(static_cast<size_t>(widthA + 1) * (heightA + 1), 0);
  for (int32 y = 0; y < heightA; ++y) {
    uint32 lineL = 0;
    for (int32 x = 0; x < widthA; ++x) {
      lineL += imageA[y * widthA + x];
      tableL[(y + 1) * (widthA + 1) + x + 1] = tableL[y * (widthA + 1) + x + 1] + lineL;
    }
  }
  return tableL;
}

// |sizeA| pseudo-random bytes from the sequence |seedA|.
std::vector<uint8> vpfRectTestNoise(uint32& seedA, size_t sizeA) {
  // The seed is passed by reference and moves on, so successive calls give different images while
  // a whole run stays repeatable. The top byte is taken because the low bits of such a generator
  // repeat after short periods.
  std::vector<uint8> bytesL(sizeA);
  for (uint8& pL : bytesL) {
    seedA = seedA * 1103515245u + 12345u;
    pL = static_cast<uint8>(seedA >> 24);
  }
  return bytesL;
}

// Three stages of constant tables with the values 1, −2 and 0.5.
vpf_RectFeature vpfRectTestConstantStages(const std::vector<float>& rejA) {
  // Both entries of each table are equal, so the response and hence the image have no influence:
  // the running sums are always 1, −1 and −0.5.
  return vpfRectTestFeature(4, 4, {{0, 0, 4, 4, 1}, {0, 0, 2, 2, 1}, {1, 1, 3, 3, 1}}, {0, 0, 0},
                            {1, 1, -2, -2, 0.5f, 0.5f}, rejA, 2);
}

}  // namespace

TEST(VpfRectFeatureTest, CascadeSteps) {
  const std::vector<uint8> imageL(16, 50);
  const std::vector<uint32> tableL = vpfRectTestTable(imageL, 4, 4);
  struct Case {
    std::vector<float> rej;
    float table;  // the summed-area-table form
    float patch;  // the patch form (thresholds stage by stage)
  };
  // Traced against the running sums 1, −1, −0.5. The threshold 2 already fails at the first stage;
  // in the third case −0.5 < 0 fails at the third. With 0.5, −1.5, −1 each margin is 0.5, so the
  // table form gives their mean, 0.5, and the patch form the last margin over three stages. With
  // −1e20 in the middle the table form has two steps, again with margins of 0.5.
  const Case casesL[] = {
      {{}, -0.5f, -0.5f},
      {{2, -1e20f, 0}, -1.0f, -1.0f},
      {{0.5f, -1.5f, 0}, -1.0f / 3, -1.0f / 3},
      {{0.5f, -1.5f, -1}, 0.5f, 0.5f / 3},
      {{0.5f, -1e20f, -1}, 0.5f, 0.5f / 3},
      // Stages after the last real threshold: the full sum.
      {{0.5f, -1e20f, -1e20f}, -0.5f, -0.5f},
      {{-1e21f, -1e20f, -1e20f}, -0.5f, -0.5f},
  };
  for (const Case& caseL : casesL) {
    const vpf_RectFeature featureL = vpfRectTestConstantStages(caseL.rej);
    // A 4 pixel wide image has table rows of 5 entries.
    EXPECT_FLOAT_EQ(featureL.activity(tableL.data(), 5, 1.0f), caseL.table) << caseL.rej.size();
    EXPECT_FLOAT_EQ(featureL.activity(imageL.data(), 4), caseL.patch);
  }
  // A feature without stages answers 0 and does not touch the table.
  EXPECT_EQ(vpf_RectFeature().activity(tableL.data(), 5, 1.0f), 0.0f);
}

TEST(VpfRectFeatureTest, ResponsesOffsetsAndGeometry) {
  // A 3 × 2 patch inside a 7 × 5 image, left column bright.
  std::vector<uint8> imageL(35, 10);
  for (int32 y = 0; y < 5; ++y) imageL[y * 7 + 2] = 200;
  const std::vector<uint32> tableL = vpfRectTestTable(imageL, 7, 5);
  // Stage 0: (left column − right column) / 100 → 3.8 → bin 4; stage 1:
  // the sum / 60 − 1 → 6.33 → bin 6. Tables pick 10·bin + stage.
  std::vector<float> actL(16);
  for (int32 i = 0; i < 8; ++i) actL[i] = 10.0f * i;
  for (int32 i = 0; i < 8; ++i) actL[8 + i] = 10.0f * i + 1;
  // The helper gives one rectangle per stage, so the arrays are overwritten below to put two
  // rectangles into stage 0 and one into stage 1; this also tests that the rectangle position
  // carries over from stage to stage.
  vpf_RectFeature featureL = vpfRectTestFeature(3, 2, {{0, 0, 1, 2, 0.01f}, {0, 0, 3, 2, 1.0f / 60}},
                                                {0, 1}, actL, {}, 8);
  featureL.wgtArrE.size(3);
  featureL.cntArrE[0] = 2;
  featureL.cntArrE[1] = 1;
  featureL.idxArrE.size(12);
  // With 4 entries per row these are the left column, the right column and the whole 3 × 2 patch.
  const int16 idxL[] = {0, 1, 8, 9, 2, 3, 10, 11, 0, 3, 8, 11};
  for (int32 i = 0; i < 12; ++i) featureL.idxArrE[i] = idxL[i];
  const float wgtL[] = {0.01f, -0.01f, 1.0f / 60};
  for (int32 i = 0; i < 3; ++i) featureL.wgtArrE[i] = wgtL[i];
  const uint32* windowL = tableL.data() + 1 * 8 + 2;  // window at (2, 1)
  // The left column sums to 400 and the right to 20, so stage 0 responds with 3.8 and yields 40.
  // The whole patch sums to 440, stage 1 responds with about 6.33 and yields 61. The table is 8
  // wide and the feature's own rows are 4, so the corners have to be shifted.
  EXPECT_FLOAT_EQ(featureL.activity(windowL, 8, 1.0f), 40 + 61);
  // The same window straight from the pixels, whose rows are 7 apart.
  EXPECT_FLOAT_EQ(featureL.activity(imageL.data() + 1 * 7 + 2, 7, 0, 1.0f), 40 + 61);

  vpf_RectFeature turnedL = featureL;
  for (int32 i = 0; i < 4; ++i) turnedL.rotateRight90();
  // Four right turns must restore each index and both sides, and the serialized bytes show all
  // stored fields at once.
  EXPECT_EQ(tarselObjectBytes(turnedL, esm_IO_BINARY), tarselObjectBytes(featureL, esm_IO_BINARY));
  // A right turn: the patch is 2 × 3 and the bright column becomes the top row.
  turnedL.rotateRight90();
  EXPECT_EQ(turnedL.patchWidthE, 2);
  EXPECT_EQ(turnedL.patchHeightE, 3);
  // Two pixels per row: the bright left column has become the top row, so the turned feature must
  // give the score of the unturned one.
  const uint8 turnedPatchL[] = {200, 200, 10, 10, 10, 10};
  EXPECT_FLOAT_EQ(turnedL.activity(turnedPatchL, 2, 0, 1.0f), 40 + 61);
  turnedL.rotateLeft90();
  EXPECT_EQ(tarselObjectBytes(turnedL, esm_IO_BINARY), tarselObjectBytes(featureL, esm_IO_BINARY));
  vpf_RectFeature mirroredL = featureL;
  mirroredL.mirrorX();
  // The bright column now lies on the right, where the mirrored feature looks for it.
  const uint8 mirroredPatchL[] = {10, 10, 200, 10, 10, 200};
  EXPECT_FLOAT_EQ(mirroredL.activity(mirroredPatchL, 3, 0, 1.0f), 40 + 61);
  mirroredL.mirrorX();
  mirroredL.mirrorY();
  mirroredL.mirrorY();
  EXPECT_EQ(tarselObjectBytes(mirroredL, esm_IO_ASCII), tarselObjectBytes(featureL, esm_IO_ASCII));

  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_RectFeature readL;
    tarselReadValue(readL, tarselObjectBytes(featureL, typeL), typeL);
    EXPECT_EQ(tarselObjectBytes(readL, typeL), tarselObjectBytes(featureL, typeL));
    EXPECT_FLOAT_EQ(readL.activity(windowL, 8, 1.0f), 40 + 61);
  }
  const std::string textL = tarselObjectBytes(featureL, esm_IO_ASCII);
  // The text form pads the label, so the spacing is part of what is checked.
  EXPECT_NE(textL.find("\npatch width =  3"), std::string::npos);
  EXPECT_NE(textL.find("\nprp tst fnr = 0"), std::string::npos);
}

// The four-window first step rejects exactly the windows whose activity
// is −1 (every step of these cascades rejects, so no other answer is −1),
// on pseudo-random images.
TEST(VpfRectFeatureTest, FourWindowFirstStepAgreesWithTheActivity) {
  // Each stage's table rises from −0.75 to 1 in steps of 0.25, so both signs occur and a sum can
  // fall on either side of the thresholds.
  std::vector<float> actL(24);
  for (int32 i = 0; i < 24; ++i) actL[i] = 0.25f * static_cast<float>(i % 8 - 3);
  // Responses of about 3.5 ± 1.6 in the first two stages.
  const std::vector<VpfRectTestBox> boxesL = {{0, 0, 6, 3, 0.2f}, {0, 0, 3, 6, -0.2f}, {1, 1, 4, 4, 0.02f}};
  struct Case {
    const char* name;
    std::vector<float> rej;
    bool known;  // whether the first step is taken four at a time
  };
  // The second case has no threshold at its first stage, so the first step spans two stages. The
  // last two have no rejecting first step and must give an empty mask.
  const Case casesL[] = {
      {"a step per stage", {0.1f, 0.0f, 0.1f}, true},
      {"two stages in the first step", {-1e20f, 0.0f, 0.1f}, true},
      {"no rejection", {}, false},
      {"only the closing step", {-1e20f, -1e20f, -1e20f}, false},
  };
  uint32 seedL = 777;
  for (const Case& c : casesL) {
    const vpf_RectFeature featureL = vpfRectTestFeature(6, 6, boxesL, {8.0f, -15.0f, -2.0f}, actL, c.rej, 8);
    int32 rejectedL = 0;
    for (int32 n = 0; n < 100; ++n) {
      // A 9 × 6 image: four 6 × 6 windows side by side.
      const std::vector<uint32> tableL = vpfRectTestTable(vpfRectTestNoise(seedL, 54), 9, 6);
      // Different deviations per lane would show a mix-up between lanes.
      const float invDevL[4] = {1.0f / 40, 1.0f / 35, 1.0f / 50, 1.0f / 45};
      const uint32 maskL = featureL.firstStepRejections(tableL.data(), 10, invDevL);
      for (int32 k = 0; k < 4; ++k) {
        const bool minusOneL = featureL.activity(tableL.data() + k, 10, invDevL[k]) == -1.0f;
        // Without a rejecting step the plain sum can happen to be −1, for example −0.5 − 0.5 + 0,
        // so the mask is compared with c.known as well.
        EXPECT_EQ((maskL >> k & 1u) != 0, c.known && minusOneL) << c.name << " " << n << " " << k;
        rejectedL += minusOneL;
      }
    }
    if (c.known) {
      // Of 400 windows some must be rejected and some kept, or agreement would prove nothing.
      EXPECT_GT(rejectedL, 20) << c.name;
      EXPECT_LT(rejectedL, 380) << c.name;
    }
  }
  // A response beyond the directly rounded range: nothing is known.
  const vpf_RectFeature steepL = vpfRectTestFeature(6, 6, boxesL, {8.0f, -15.0f, -2.0f}, actL, {0, 0, 0}, 8);
  const std::vector<uint32> tableL = vpfRectTestTable(std::vector<uint8>(54, 100), 9, 6);
  // Just the third window leaves the range: its first response is about 360 · 1e9. The other three
  // stay inside, yet the mask is empty for all four.
  const float hugeL[4] = {1.0f, 1.0f, 1e9f, 1.0f};
  EXPECT_EQ(steepL.firstStepRejections(tableL.data(), 10, hugeL), 0u);
}

TEST(VpfRectFeatureTest, InconsistentArraysAreRefusedAtRead) {
  // Three stages on a 4 × 4 patch: 25 table entries, 3 weights, 6 table values. Each case spoils
  // one agreement between the arrays. Writing does not check, so the damaged object can be
  // serialized and the refusal has to come from the reading side.
  const vpf_RectFeature goodL = vpfRectTestConstantStages({0.5f, -1.5f, 0});
  struct Case {
    const char* what;
    void (*spoil)(vpf_RectFeature&);
  };
  const Case casesL[] = {
      {"corner beyond the table", [](vpf_RectFeature& fA) { fA.idxArrE[3] = 25; }},
      {"negative corner", [](vpf_RectFeature& fA) { fA.idxArrE[0] = -1; }},
      {"count against weights", [](vpf_RectFeature& fA) { fA.cntArrE[0] = 2; }},
      {"thresholds", [](vpf_RectFeature& fA) { fA.thrArrE.size(2); }},
      {"tables", [](vpf_RectFeature& fA) { fA.actArrE.size(5); }},
      {"tbl size", [](vpf_RectFeature& fA) {
         // The empty array makes 3 · 0 = 0 agree, so just the test for a table size below 1 can
         // refuse this one.
         fA.tblSizeE = 0;
         fA.actArrE.size(0);
       }},
      {"rejection array", [](vpf_RectFeature& fA) { fA.rejArrE.size(2); }},
      {"patch beyond the largest side", [](vpf_RectFeature& fA) { fA.patchWidthE = 8388608; }},
  };
  for (const Case& caseL : casesL) {
    vpf_RectFeature badL = goodL;
    caseL.spoil(badL);
    vpf_RectFeature readL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] {
                tarselReadValue(readL, tarselObjectBytes(badL, esm_IO_ASCII), esm_IO_ASCII);
              }).find("inconsistent feature data"),
              std::string::npos)
        << caseL.what;
  }
  // Version 1.00 has no error rates: they keep their defaults.
  std::string oldL = tarselObjectBytes(goodL, esm_IO_ASCII);
  // Turns the record into an older one: the version is rewritten and everything from the first
  // error rate to the end is cut off.
  oldL.replace(oldL.find("1.01"), 4, "1.00");
  oldL.erase(oldL.find("prp trn fpr"));
  vpf_RectFeature readL;
  // A value other than the default, to show that reading resets it and does not merely leave it
  // alone.
  readL.trnFprE = 7;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  EXPECT_EQ(readL.trnFprE, 1.0f);
}

TEST(VpfCompactRectFeatureTest, ConversionAndStages) {
  const std::vector<uint8> imageL(16, 50);
  const std::vector<uint32> tableL = vpfRectTestTable(imageL, 4, 4);
  struct Case {
    std::vector<float> rej;
    float expected;
  };
  // The same running sums 1, −1, −0.5 as in CascadeSteps; the expected values are those of the
  // table form, allowing for 1e-3 of rounding in the integer data.
  const Case casesL[] = {
      {{2, -1e20f, 0}, -1.0f},
      {{0.5f, -1.5f, 0}, -1.0f / 3},
      {{0.5f, -1.5f, -1}, 0.5f},
  };
  for (const Case& caseL : casesL) {
    const vpf_CompactRectFeature compactL(vpfRectTestConstantStages(caseL.rej));
    EXPECT_NEAR(compactL.activity(tableL.data(), 5, 1.0f), caseL.expected, 1e-3);
    EXPECT_EQ(compactL.dataE[0], 16384);
    // The second word counts steps, not stages: a middle threshold of −1e20 joins two of the three
    // stages and leaves 2.
    EXPECT_EQ(compactL.dataE[1], caseL.rej[1] > -1e20f ? 3 : 2);
  }

  // Weight 40: all weights scaled by 31/40, C = round(40/31 · 16384).
  vpf_RectFeature heavyL = vpfRectTestConstantStages({0.5f, -1.5f, -1});
  heavyL.wgtArrE[1] = 40;
  const vpf_CompactRectFeature heavyCompactL(heavyL);
  EXPECT_EQ(heavyCompactL.dataE[0], 21141);
  // 100/31 · 16384 is about 52852, beyond the 32767 that a 16-bit word can hold.
  heavyL.wgtArrE[1] = 100;  // C would leave the 16-bit range
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vpf_CompactRectFeature{heavyL}; })
                .find(": weight (100.000000) out of range"),
            std::string::npos);
  vpf_RectFeature farL = vpfRectTestConstantStages({});
  farL.thrArrE[0] = 40;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { vpf_CompactRectFeature{farL}; })
                .find("threshold (40.000000) out of range"),
            std::string::npos);
}

TEST(VpfCompactRectFeatureTest, IntegerBins) {
  // One weak classifier on a 1 × 1 patch: f = 1024 · p, c = 16384, T =
  // 10240, so g = 16384 · 1024 · (p − 10): p = 10 gives g = 0 (bin 0),
  // p = 11 exactly bin 1, p = 20 a bin beyond the table (the last).
  vpf_CompactRectFeature featureL;
  featureL.patchWidthE = 1;
  featureL.patchHeightE = 1;
  featureL.tblSizeE = 3;
  featureL.actAdjustE = 0.5f;
  featureL.dataE = tarselArrayOf<ebs_ShortArr>({16384, 1, 1, 1, 0, 0, 1, 1, 1024, 10240, 2, 4, 6});
  struct Case {
    uint32 pixel;
    float expected;
  };
  // Pixel 9 gives a negative g and is held at bin 0. The table values 2, 4, 6 times actAdjustE 0.5
  // give the expected 1, 2, 3.
  for (const Case& caseL : {Case{9, 1.0f}, Case{10, 1.0f}, Case{11, 2.0f}, Case{20, 3.0f}}) {
    // The table of a 1 × 1 patch has 2 × 2 entries; with three of them zero the rectangle sum is
    // the pixel itself.
    const uint32 tableL[4] = {0, 0, 0, caseL.pixel};
    EXPECT_FLOAT_EQ(featureL.activity(tableL, 2, 1.0f), caseL.expected) << caseL.pixel;
  }
}

TEST(VpfCompactRectFeatureTest, SameDecisionsAsTheFloatCascade) {
  // Two stages over a 6 × 6 patch: an eye-band contrast and a column
  // contrast, looked up in 8-entry tables, on pseudo-random patches.
  std::vector<float> actL(16);
  for (int32 i = 0; i < 8; ++i) actL[i] = 0.25f * (i - 3);
  for (int32 i = 0; i < 8; ++i) actL[8 + i] = 0.3f * (i - 4);
  const vpf_RectFeature floatL = vpfRectTestFeature(
      6, 6, {{0, 0, 6, 3, 0.05f}, {0, 0, 3, 6, -0.05f}}, {-3.5f, -4.0f}, actL, {-0.2f, 0.0f}, 8);
  const vpf_CompactRectFeature compactL(floatL);
  uint32 seedL = 12345;
  int32 agreeL = 0;
  int32 acceptedL = 0;
  for (int32 n = 0; n < 500; ++n) {
    const std::vector<uint32> tableL = vpfRectTestTable(vpfRectTestNoise(seedL, 36), 6, 6);
    const float invDevL = 1.0f / 40;
    const float aL = floatL.activity(tableL.data(), 7, invDevL);
    const float bL = compactL.activity(tableL.data(), 7, invDevL);
    // Compares accept or reject by sign alone, since a rejection is negative and an accepted score
    // here is a mean margin of at least 0.
    agreeL += (aL < 0) == (bL < 0);
    acceptedL += aL >= 0;
    if (aL >= 0 && bL >= 0) {
      EXPECT_NEAR(aL, bL, 0.05f);
    }
  }
  // Up to 10 of the 500 decisions may differ between the two forms. The bounds on acceptedL make
  // sure that both outcomes occur often enough for the comparison to mean something.
  EXPECT_GE(agreeL, 490);
  EXPECT_GT(acceptedL, 20);
  EXPECT_LT(acceptedL, 480);
}

TEST(VpfCompactRectFeatureTest, PackedWordsGeometryAndForms) {
  vpf_RectFeature floatL = vpfRectTestConstantStages({0.5f, -1.5f, -1});
  // A patch of 5 × 4 has unequal sides, so a turn that failed to exchange them would show. Its
  // table rows have 6 entries, which is why the corner indices are replaced: the boxes are now 5 ×
  // 3 and 2 × 2 at the origin and 3 × 2 at (1, 1).
  floatL.patchWidthE = 5;
  floatL.idxArrE.free();
  floatL.idxArrE = tarselArrayOf<ebs_ShortArr>({0, 5, 18, 23, 0, 2, 12, 14, 7, 10, 19, 22});
  const vpf_CompactRectFeature compactL(floatL);
  vpf_CompactRectFeature turnedL = compactL;
  for (int32 i = 0; i < 4; ++i) turnedL.rotateRight90();
  EXPECT_EQ(tarselObjectBytes(turnedL, esm_IO_BINARY), tarselObjectBytes(compactL, esm_IO_BINARY));
  // Each pair of opposite operations must cancel exactly, down to the packed words.
  turnedL.rotateLeft90();
  turnedL.rotateRight90();
  turnedL.mirrorX();
  turnedL.mirrorX();
  turnedL.mirrorY();
  turnedL.mirrorY();
  EXPECT_EQ(tarselObjectBytes(turnedL, esm_IO_BINARY), tarselObjectBytes(compactL, esm_IO_BINARY));
  vpf_CompactRectFeature emptyL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.mirrorX(); }).find("Feature is empty"),
            std::string::npos);
  // The compact form works on tables only; the pixel form has to throw, so the null pointer is
  // never meant to be read.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              compactL.activity(static_cast<const uint8*>(nullptr), 0, 0.0f, 0.0f);
            }).find("function is not available"),
            std::string::npos);

  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_CompactRectFeature readL;
    tarselReadValue(readL, tarselObjectBytes(compactL, typeL), typeL);
    EXPECT_EQ(tarselObjectBytes(readL, typeL), tarselObjectBytes(compactL, typeL));
  }
  EXPECT_NE(tarselObjectBytes(compactL, esm_IO_ASCII).find("\ntbl size =     2"), std::string::npos);
  struct Case {
    const char* what;
    void (*spoil)(vpf_CompactRectFeature&);
  };
  // Each case breaks the packed words or the sizes they depend on, and all must be refused with
  // the same message. The last one lowers the patch to 2 rows while the first box still reaches
  // down to row 3.
  const Case casesL[] = {
      {"one word short", [](vpf_CompactRectFeature& fA) { fA.dataE.size(fA.dataE.size() - 1, true); }},
      {"one word more", [](vpf_CompactRectFeature& fA) { fA.dataE.size(fA.dataE.size() + 1, true); }},
      {"stage count", [](vpf_CompactRectFeature& fA) { fA.dataE[1] = 30000; }},
      {"rectangle count", [](vpf_CompactRectFeature& fA) { fA.dataE[3] = -1; }},
      {"rectangle outside", [](vpf_CompactRectFeature& fA) { fA.dataE[4] = 1; }},
      {"table size", [](vpf_CompactRectFeature& fA) { fA.tblSizeE = 0; }},
      {"patch", [](vpf_CompactRectFeature& fA) { fA.patchHeightE = 2; }},
  };
  for (const Case& caseL : casesL) {
    vpf_CompactRectFeature badL = compactL;
    caseL.spoil(badL);
    vpf_CompactRectFeature readL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] {
                tarselReadValue(readL, tarselObjectBytes(badL, esm_IO_BINARY), esm_IO_BINARY);
              }).find(": data size mismatch"),
              std::string::npos)
        << caseL.what;
  }
}
