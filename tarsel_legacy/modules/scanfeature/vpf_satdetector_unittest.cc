/*
 * Checks the window scanner, the detector built on it and the roll and pose features it scans
 * with, on small synthetic images whose right answer can be worked out by hand. The central pair
 * is a checker block in a low-contrast scene and one rectangle feature whose table accepts that
 * pattern; the detector tests vary a setting and compare positions, hit counts and activities. Two
 * stub features replace real ones where a test needs to see what the scanner passes on, or needs a
 * known activity. Settings have to be in place before assign() or process(), where bad ones throw.
 * Stored forms are compared after a round trip.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/scanfeature/vpf_compactrectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_logisticfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_posefeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rollestimator.h"
#include "tarsel_legacy/modules/scanfeature/vpf_sample.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satfeature.h"

namespace {

// A 24 × 24 checker detector: the quadrant means TL + BR − TR − BL in
// units of half the window's deviation, minus 2, looked up in an 8-entry
// table that accepts responses from 3.5 on (the exact block: 6 → 3).
vpf_RectFeature vpfSatTestEdgeFeature() {
  vpf_RectFeature featureL;
  featureL.patchWidthE = 24;
  featureL.patchHeightE = 24;
  featureL.tblSizeE = 8;
  // Corner offsets into a summed table 25 entries wide, one more than the patch, as x + 25 · y:
  // the upper left quadrant has its corners at 0, 12, 12 · 25 = 300 and 312. Each group of four is
  // one quadrant, in the order TL, TR, BL, BR that the signs of the weights follow.
  featureL.idxArrE = tarselArrayOf<ebs_ShortArr>(
      {0, 12, 300, 312, 12, 24, 312, 324, 300, 312, 600, 612, 312, 324, 612, 624});
  featureL.cntArrE = tarselArrayOf<ebs_ShortArr>({4});
  // A quadrant has 12 · 12 = 144 pixels, so this weight turns its sum into twice its mean. On the
  // exact block (200 and 50, deviation 75) the response is 2 · (200 + 200 − 50 − 50) / 75 = 8,
  // less the threshold 2 gives 6.
  const float wL = 2.0f / 144;
  featureL.wgtArrE = tarselArrayOf<ebs_FloatArr>({wL, -wL, -wL, wL});
  featureL.thrArrE = tarselArrayOf<ebs_FloatArr>({2.0f});
  // The entry is picked by the rounded response, so 3.5 already reaches entry 4, the first
  // non-negative one. A negative entry means no hit, since only windows of non-negative activity
  // count.
  featureL.actArrE = tarselArrayOf<ebs_FloatArr>({-1, -1, -1, -1, 1, 2, 3, 4});
  return featureL;
}

// A grey image with a 24 × 24 checker block (bright upper left and lower
// right quadrants) at (x, y).
eim_ByteImage vpfSatTestScene(int32 widthA, int32 heightA, int32 xA, int32 yA) {
  eim_ByteImage imageL(widthA, heightA);
  // The background cycles through the 16 greys 120 … 135, because 7 and 16 have no common factor.
  // It is weak but not flat, so background windows still have a deviation and get rated.
  for (int32 i = 0; i < widthA * heightA; ++i) imageL.dataE[i] = static_cast<uint8>(120 + (i * 7) % 16);
  for (int32 y = yA; y < yA + 24; ++y) {
    for (int32 x = xA; x < xA + 24; ++x) {
      // The two comparisons agree in the upper left and lower right quadrants and differ in the
      // other two. Nothing is clipped here: the caller must place the whole block inside the
      // image.
      imageL.dataE[y * widthA + x] = (x < xA + 12) == (y < yA + 12) ? 200 : 50;
    }
  }
  return imageL;
}

// The patch size stays −1, so the window is the feature's 24 × 24. Without a border no window
// reaches beyond the image, and the coarse scale step keeps the number of scanned levels small.
vpf_SatDetector vpfSatTestDetector() {
  vpf_SatDetector detectorL;
  detectorL.featureE.assign(vpfSatTestEdgeFeature());
  detectorL.scaleStepE = 1.25f;
  detectorL.borderWidthE = 0;
  detectorL.borderHeightE = 0;
  return detectorL;
}

// Answers the window's inverse deviation and keeps the table entry it
// was given.
class VpfSatTestProbe : public vpf_Feature {
 public:
  explicit VpfSatTestProbe(int32 wA, int32 hA) : wE(wA), hE(hA) {}
  // Assigning leaves the probe as it is, so its size is fixed by the constructor alone.
  ebs_Object& operator=(const ebs_Object&) override { return *this; }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    // The copy gets the size but not the recorded table entry, which starts at null again.
    ptrL.adoptNew(new VpfSatTestProbe(wE, hE));
    return ptrL;
  }
  int32 patchWidth() const override { return wE; }
  int32 patchHeight() const override { return hE; }
  using vpf_Feature::activity;
  float activity(const uint8*, int32, float, float) const override { return 0; }
  float activity(const uint32* iPatchA, int32, float invDevA) const override {
    // The field is mutable because activity() is const. Returning the inverse deviation unchanged
    // lets the test read the scanner's own value; a real one is positive and cannot be confused
    // with the −1 of a rejected window.
    lastE = iPatchA;
    return invDevA;
  }
  void rotateRight90() override {}
  void rotateLeft90() override {}
  void mirrorX() override {}

  int32 wE;
  int32 hE;
  mutable const uint32* lastE = nullptr;
};

// Answers the same activity on every window, whatever its turns.
class VpfSatTestConstant : public vpf_Feature {
 public:
  explicit VpfSatTestConstant(float valueA) : valueE(valueA) {}
  ebs_Object& operator=(const ebs_Object& objectA) override {
    // The cast is unchecked, so the right-hand side must be a VpfSatTestConstant too.
    valueE = static_cast<const VpfSatTestConstant&>(objectA).valueE;
    return *this;
  }
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VpfSatTestConstant(valueE));
    return ptrL;
  }
  // The same patch size as the edge feature, so that both can be rated on the same windows.
  int32 patchWidth() const override { return 24; }
  int32 patchHeight() const override { return 24; }
  using vpf_Feature::activity;
  float activity(const uint8*, int32, float, float) const override { return valueE; }
  float activity(const uint32*, int32, float) const override { return valueE; }
  void rotateRight90() override {}
  void rotateLeft90() override {}
  void mirrorX() override {}

  float valueE;
};

}  // namespace

// The row visits see the windows of next(1) in its order, with the
// inverse deviations and table entries activity() uses, whether or not the
// level's contrast was worked out beforehand.
TEST(VpfSatScannerTest, RowVisitsAndPreparedContrastMatchTheStepping) {
  // Flat on the left (below the limit), noise on the right.
  eim_ByteImage imageL(60, 50);
  // A fixed seed gives the same noise on every run. The pixel is taken from the top byte because
  // the low bits of such a generator repeat after short periods.
  uint32 seedL = 99;
  for (int32 y = 0; y < 50; ++y) {
    for (int32 x = 0; x < 60; ++x) {
      seedL = seedL * 1103515245u + 12345u;
      imageL.dataE[y * 60 + x] = x < 25 ? 90 : static_cast<uint8>(seedL >> 24);
    }
  }
  const VpfSatTestProbe probeL(10, 8);
  // The limit has to lie between the two halves of the image: flat windows must fail it and some
  // noise windows must pass, which the two checks on the failure count below enforce.
  const float limitL = 80.0f * 80.0f;
  vpf_SatScanner scannerL;
  // The patch size is set before assign(), which works with the settings it finds.
  scannerL.patchWidthE = 10;
  scannerL.patchHeightE = 8;
  scannerL.assign(imageL, ets_IntRect());
  struct Visit {
    int32 x, y;
    float invDev;
    const uint32* table;
    // The floats are compared exactly on purpose: both ways of visiting must give the same value
    // for a window, not merely a close one.
    bool operator==(const Visit& oA) const {
      return x == oA.x && y == oA.y && invDev == oA.invDev && table == oA.table;
    }
  };
  for (int32 level = 0; level < 3; ++level) {
    std::vector<Visit> steppedL;
    // The loop body runs before the first next(), because the reset already stands on the first
    // window. When next() returns false the scanner remains on the last window, which is read
    // right after the loop.
    scannerL.resetPosition();
    do {
      // Cleared for each window so that a pointer left by the previous one cannot pass for this
      // one's.
      probeL.lastE = nullptr;
      const float aL = scannerL.activity(probeL, limitL);
      steppedL.push_back({scannerL.x(), scannerL.y(), aL, aL == -1.0f ? nullptr : probeL.lastE});
    } while (scannerL.next(1));
    const int32 lastXL = scannerL.x(), lastYL = scannerL.y();
    int32 failedL = 0;
    // Rejected windows are counted to prove that the level has both kinds; a level with only one
    // kind would leave half of the comparison untested.
    for (const Visit& v : steppedL) failedL += v.invDev == -1.0f;
    EXPECT_GT(failedL, 0) << level;
    EXPECT_LT(failedL, static_cast<int32>(steppedL.size())) << level;
    // The unprepared pass has to come first: prepareContrast() acts on the scanner itself, and
    // nothing in the loop takes it back.
    for (bool preparedL : {false, true}) {
      if (preparedL) scannerL.prepareContrast(limitL);
      std::vector<Visit> rowsL;
      ASSERT_TRUE(scannerL.forEachWindowRow(
          limitL, [&](int32 yA, int32 x1A, int32 countA, const float* invDevA, const uint32* tableA, int32) {
            for (int32 k = 0; k < countA; ++k) {
              // The row form hands over a table pointer for the whole row, rejected windows
              // included, whereas the stepping records null for them. Dropping the pointer here
              // makes both lists comparable.
              rowsL.push_back({x1A + k, yA, invDevA[k], invDevA[k] == -1.0f ? nullptr : tableA + k});
            }
          }));
      EXPECT_TRUE(rowsL == steppedL) << level << " " << preparedL;
      // The row visits must leave the scanner where the stepping ended, so that a caller can use
      // either form and find the same position afterwards.
      EXPECT_EQ(scannerL.x(), lastXL);
      EXPECT_EQ(scannerL.y(), lastYL);
      EXPECT_EQ(scannerL.position(), scannerL.positionAt(lastXL, lastYL));
      // activity() reads the prepared values where it stands.
      ASSERT_TRUE(scannerL.goTo(30, 3));
      // The windows were recorded row by row with lastXL + 1 of them in a row. At scale 1 that is
      // 59 − 10 = 49, so window (30, 3) has index 3 · 49 + 30 = 177.
      EXPECT_EQ(scannerL.activity(probeL, limitL), steppedL[static_cast<size_t>(3 * (lastXL + 1) + 30)].invDev);
    }
    ASSERT_TRUE(scannerL.nextScale());
  }
}

TEST(VpfSatScannerTest, SizesHalvingsAndResampling) {
  eim_ByteImage imageL(100, 80);
  for (int32 i = 0; i < 8000; ++i) imageL.dataE[i] = static_cast<uint8>(i * 13);
  struct Case {
    float scale;
    int32 halvings, width, height;
  };
  // Residual factor 1.25 after one and two halvings: n = w0 / 1.25 − 1.
  const Case casesL[] = {{1.0f, 0, 99 + 4, 79 + 6},
                         {2.0f, 0, 49 + 4, 39 + 6},
                         {2.5f, 1, 39 + 4, 31 + 6},
                         {5.0f, 2, 19 + 4, 15 + 6}};
  // At scale 2.5 one halving takes 100 × 80 to 50 × 40; the remaining 1.25 gives 40 − 1 = 39 by 32
  // − 1 = 31, and the border adds 2 · 2 and 2 · 3. Scale 2 itself still needs no halving: 100 / 2
  // − 1 = 49.
  for (const Case& caseL : casesL) {
    vpf_SatScanner scannerL;
    scannerL.patchWidthE = 4;
    scannerL.patchHeightE = 4;
    scannerL.borderWidthE = 2;
    scannerL.borderHeightE = 3;
    scannerL.minScaleE = caseL.scale;
    scannerL.maxScaleE = -1;
    scannerL.assign(imageL, ets_IntRect());
    EXPECT_EQ(scannerL.halvings(), caseL.halvings) << caseL.scale;
    EXPECT_EQ(scannerL.scaledWidth(), caseL.width) << caseL.scale;
    EXPECT_EQ(scannerL.scaledHeight(), caseL.height) << caseL.scale;
  }
  // Scale 1 copies the pixels inside a grey-128 border; the tables sum them.
  vpf_SatScanner scannerL;
  scannerL.borderWidthE = 2;
  scannerL.borderHeightE = 3;
  scannerL.patchWidthE = 4;
  scannerL.patchHeightE = 4;
  scannerL.assign(imageL, ets_IntRect());
  const std::vector<uint8>& scaledL = scannerL.scaledImage();
  const int32 wL = scannerL.scaledWidth();
  EXPECT_EQ(scaledL[0], 128);
  // Row 3 is the first image row below the border and column 1 the last border column to its left,
  // so this entry and the next one pin the edge between border and image.
  EXPECT_EQ(scaledL[3 * wL + 1], 128);
  EXPECT_EQ(scaledL[3 * wL + 2], imageL.dataE[0]);
  EXPECT_EQ(scaledL[(3 + 5) * wL + 2 + 7], imageL.dataE[5 * 100 + 7]);
  uint64 totalL = 0;
  for (uint8 pL : scaledL) totalL += pL;
  // The last table entry covers the whole bordered image. At most 103 · 85 · 255, about 2.2
  // million, it fits easily into 32 bits.
  EXPECT_EQ(scannerL.sumTable().back(), static_cast<uint32>(totalL));
  // The effective maximum: min(80 / 5, 100 / 5), lowered to max scale 6.
  EXPECT_FLOAT_EQ(scannerL.effectiveMaxScale(), 6.0f);
}

TEST(VpfSatScannerTest, SteppingScalesAndErrors) {
  eim_ByteImage imageL(60, 50);
  for (int32 i = 0; i < 3000; ++i) imageL.dataE[i] = static_cast<uint8>(i * 31);
  vpf_SatScanner scannerL;
  scannerL.patchWidthE = 10;
  scannerL.patchHeightE = 8;
  scannerL.assign(imageL, ets_IntRect());
  // Counting starts at 1 because assign() already stands on the first window, which next() does
  // not return.
  int32 visitsL = 1;
  while (scannerL.next(1)) ++visitsL;
  // x in [0, 59 − 10), y in [0, 49 − 8).
  EXPECT_EQ(visitsL, 49 * 41);
  // goTo() has its own bounds, separate from the stepping: here it takes x up to 49 and y up to
  // 40, and it answers false instead of throwing when a position lies outside.
  EXPECT_FALSE(scannerL.goTo(50, 0));
  EXPECT_TRUE(scannerL.goTo(49, 40));
  EXPECT_FALSE(scannerL.goTo(0, 41));
  EXPECT_FALSE(scannerL.goTo(-1, 0));

  EXPECT_TRUE(scannerL.nextScale());
  EXPECT_FLOAT_EQ(scannerL.scale(), 1.1f);
  EXPECT_TRUE(scannerL.goTo(7, 5));
  // Going to image coordinates and back has to end on the same window although the scale is now
  // 1.1; otherwise a hit could not be revisited from its reported position.
  const ets_Float3DVec ulsL = scannerL.position();
  int32 xL = 0, yL = 0;
  scannerL.toWorkCoords(ulsL, xL, yL);
  EXPECT_EQ(xL, 7);
  EXPECT_EQ(yL, 5);
  EXPECT_TRUE(scannerL.goTo(ulsL));
  // The scanner stands at 1.1, so asking for 1.0 is a step back and throws. Asking for the current
  // scale is allowed, as the next check shows.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { scannerL.goToScale(1.0f); })
                .find("scaleA < scaleE: This function can only handle increasing scales"),
            std::string::npos);
  EXPECT_TRUE(scannerL.goToScale(1.1f));
  int32 scalesL = 1;
  while (scannerL.nextScale()) ++scalesL;
  // The end of the range is the smaller of 60 / (10 + 1) = 5.45 and 50 / (8 + 1) = 5.56, so the
  // width decides. The last scale must lie below it, and one more step of 1.1 must reach it.
  EXPECT_GE(scannerL.scale() * 1.1f, 60.0f / 11);
  EXPECT_LT(scannerL.scale(), 60.0f / 11);
  EXPECT_GT(scalesL, 5);
  // A scale beyond the end of the range is reported by false, unlike a scale below the current
  // one.
  EXPECT_FALSE(scannerL.goToScale(10.0f));

  struct Case {
    void (*spoil)(vpf_SatScanner&);
    const char* message;
  };
  // Each entry spoils one setting that assign() checks: 32 is the first border height refused, and
  // a step of 1 would repeat the same scale for ever.
  const Case casesL[] = {
      {[](vpf_SatScanner& sA) { sA.minScaleE = 0.5f; }, "minScaleE == 0.500000 < 1.0 is not allowed"},
      {[](vpf_SatScanner& sA) { sA.borderHeightE = 32; }, ":\n borderHeightE >= 32"},
      {[](vpf_SatScanner& sA) { sA.scaleStepE = 1.0f; }, "scale step must exceed 1"},
  };
  for (const Case& caseL : casesL) {
    vpf_SatScanner badL;
    caseL.spoil(badL);
    EXPECT_NE(tarselThrownText<ert_Error>([&] { badL.assign(imageL, ets_IntRect()); }).find(caseL.message),
              std::string::npos)
        << caseL.message;
  }
  // Flat windows are never evaluated; any other window when above the limit.
  eim_ByteImage flatL(30, 30);
  flatL.fill(90);
  scannerL.assign(flatL, ets_IntRect());
  vpf_LogisticFeature logisticL;
  // Even a limit of 0 rejects a flat window, because its contrast must exceed the limit. The
  // logistic feature can therefore stay unconfigured.
  EXPECT_EQ(scannerL.activity(logisticL, 0.0f), -1.0f);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_SatScanner readL;
    // The bytes of the copy are compared with those of the source, so a stored field lost or
    // changed in reading shows up without being listed here.
    tarselReadValue(readL, tarselValueBytes(scannerL, typeL), typeL);
    EXPECT_EQ(tarselValueBytes(readL, typeL), tarselValueBytes(scannerL, typeL));
  }
}

TEST(VpfSatDetectorTest, FindsTheBlockAndMergesHits) {
  const eim_ByteImage sceneL = vpfSatTestScene(120, 90, 40, 30);
  const vpf_SatDetector detectorL = vpfSatTestDetector();
  vde_DetInfoArr hitsL;
  detectorL.process(sceneL, hitsL);
  ASSERT_EQ(hitsL.size(), 1);
  EXPECT_NEAR(hitsL[0].ulsE.xE, 40, 2);
  EXPECT_NEAR(hitsL[0].ulsE.yE, 30, 2);
  EXPECT_FLOAT_EQ(hitsL[0].ulsE.zE, 1.0f);
  EXPECT_GT(hitsL[0].hitE, 1);
  // The exact block yields table entry 3. The detector scales an activity by 0.01 before squashing
  // it, hence 0.03.
  EXPECT_FLOAT_EQ(hitsL[0].actE, vpf_halfTanh(0.03f));

  // Without suppression every raw hit stays, with a hit count of 1.
  vpf_SatDetector allL = detectorL;
  allL.overlapThrE = 1.0f;
  vde_DetInfoArr rawL;
  // The hit count of the merged record must equal the number of unmerged hits: merging counts each
  // absorbed window once and loses none.
  EXPECT_EQ(allL.process(sceneL, rawL), hitsL[0].hitE);
  for (int32 i = 0; i < rawL.size(); ++i) EXPECT_EQ(rawL[i].hitE, 1);
  // Hit limit 2: the detection absorbed other hits and stays.
  vpf_SatDetector twiceL = detectorL;
  twiceL.hitLimitE = 2;
  vde_DetInfoArr twiceHitsL;
  ASSERT_EQ(twiceL.process(sceneL, twiceHitsL), 1);
  EXPECT_EQ(twiceHitsL[0].hitE, hitsL[0].hitE);
  EXPECT_GT(twiceHitsL[0].actE, 0);
  // A hit limit above the merged count removes the detection: the best
  // window is reported with activity −1.
  vpf_SatDetector strictL = detectorL;
  // One above the merged count is the smallest limit that removes this detection. The fallback
  // record then carries the table's −1, scaled by 0.01.
  strictL.hitLimitE = hitsL[0].hitE + 1;
  vde_DetInfoArr noneL;
  ASSERT_EQ(strictL.process(sceneL, noneL), 1);
  EXPECT_FLOAT_EQ(noneL[0].actE, vpf_halfTanh(-0.01f));

  // A stored window larger than the feature is the window scanned: the
  // feature reads its upper left part.
  vpf_SatDetector widerL = detectorL;
  widerL.patchWidthE = 30;
  widerL.patchHeightE = 28;
  EXPECT_EQ(widerL.patchWidth(), 30);
  vde_DetInfoArr widerHitsL;
  ASSERT_GE(widerL.process(sceneL, widerHitsL), 1);
  EXPECT_NEAR(widerHitsL[0].ulsE.xE, 40, 2);
  EXPECT_NEAR(widerHitsL[0].ulsE.yE, 30, 2);
  EXPECT_GT(widerHitsL[0].actE, 0);

  // A region: corners clamped to the image, records in image coordinates.
  vde_DetInfoArr regionHitsL;
  // The right corner 500 is cut back to the image width of 120. The block stays at x = 40, not 40
  // − 30 = 10, because records are given relative to the image and not to the region.
  ASSERT_EQ(detectorL.process(sceneL, ets_IntRect(30, 20, 500, 80), regionHitsL), 1);
  EXPECT_NEAR(regionHitsL[0].ulsE.xE, 40, 2);
  EXPECT_NEAR(regionHitsL[0].ulsE.yE, 30, 2);

  // A collection: each feature's hits carry its index.
  vpf_SatDetector twoL = allL;
  // The detector starts from the unmerged variant, so the hits of two equal features cannot absorb
  // each other. With n hits per feature the total must be 2 · n, of which n carry index 1.
  ebs_ObjectArr featuresL;
  featuresL.append().assign(vpfSatTestEdgeFeature());
  featuresL.append().assign(vpfSatTestEdgeFeature());
  twoL.featureE.assign(featuresL);
  vde_DetInfoArr twoHitsL;
  ASSERT_EQ(twoL.process(sceneL, twoHitsL), 2 * rawL.size());
  int32 secondL = 0;
  for (int32 i = 0; i < twoHitsL.size(); ++i) secondL += twoHitsL[i].gdxE == 1;
  EXPECT_EQ(secondL, rawL.size());
}

TEST(VpfSatDetectorTest, NoDetectionScenes) {
  const vpf_SatDetector detectorL = vpfSatTestDetector();
  // A flat scene: no window is evaluated above the contrast limit.
  eim_ByteImage flatL(64, 64);
  flatL.fill(100);
  vde_DetInfoArr hitsL;
  ASSERT_EQ(detectorL.process(flatL, hitsL), 1);
  EXPECT_LT(hitsL[0].actE, 0);
  // Smaller than one window: the initial best record, squashed to −1, at
  // the region's corner.
  eim_ByteImage tinyL(20, 20);
  tinyL.fill(100);
  // The array still holds the record of the flat scene; a size of 1 shows that process() replaces
  // the content instead of adding to it.
  ASSERT_EQ(detectorL.process(tinyL, ets_IntRect(3, 4, 20, 20), hitsL), 1);
  EXPECT_FLOAT_EQ(hitsL[0].actE, -1.0f);
  EXPECT_FLOAT_EQ(hitsL[0].ulsE.xE, 3.0f);
  EXPECT_FLOAT_EQ(hitsL[0].ulsE.yE, 4.0f);
  // A scale of 0 marks the initial record: scanned windows have a scale of at least 1.
  EXPECT_FLOAT_EQ(hitsL[0].ulsE.zE, 0.0f);
}

TEST(VpfSatDetectorTest, ConfigurationErrorsAndRange) {
  eim_ByteImage imageL(64, 64);
  vde_DetInfoArr hitsL;
  struct Case {
    void (*spoil)(vpf_SatDetector&);
    const char* message;
  };
  // Some entries break two rules at once to fix the order of the checks. With compact features and
  // no feature the missing feature is named before the low contrast, and a bad scale is named
  // before the missing feature.
  const Case casesL[] = {
      {[](vpf_SatDetector& dA) { dA.featureE.clear(); }, "feature missing"},
      {[](vpf_SatDetector& dA) {
         dA.featureE.clear();
         dA.compactFeaturesE = true;
       },
       "feature missing"},
      {[](vpf_SatDetector& dA) {
         dA.featureE.clear();
         dA.minDefScaleE = 0.5f;
       },
       "minScaleE == 0.500000 < 1.0 is not allowed"},
      {[](vpf_SatDetector& dA) { dA.patchWidthE = 20; }, "patch width inconsistent"},
      {[](vpf_SatDetector& dA) { dA.patchHeightE = 20; }, "patch height inconsistent"},
      {[](vpf_SatDetector& dA) { dA.scaleStepE = 1.0f; }, "scale step must exceed 1"},
      {[](vpf_SatDetector& dA) { dA.scaleStepE = -2.0f; }, "scale step must exceed 1"},
      {[](vpf_SatDetector& dA) { dA.compactFeaturesE = true; },
       "Use of compact features but minContrastE < 1.0When using compact features"},
      {[](vpf_SatDetector& dA) { dA.featureE.assign(vpf_Sample()); }, "reading feature object (vpf_Sample)"},
      {[](vpf_SatDetector& dA) { dA.borderHeightE = 40; }, " borderHeightE >= 32"},
      // The scanner is assigned before the feature is looked for.
      {[](vpf_SatDetector& dA) {
         dA.featureE.clear();
         dA.borderHeightE = 40;
       },
       " borderHeightE >= 32"},
  };
  for (const Case& caseL : casesL) {
    // A fresh detector for each entry keeps one spoilt setting from hiding the next.
    vpf_SatDetector detectorL = vpfSatTestDetector();
    caseL.spoil(detectorL);
    EXPECT_NE(tarselThrownText<ert_Error>([&] { detectorL.process(imageL, hitsL); }).find(caseL.message),
              std::string::npos)
        << caseL.message;
  }
  vpf_SatDetector detectorL = vpfSatTestDetector();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detectorL.setRange(30, 100); })
                .find("Could not determine reference distance in reference graph"),
            std::string::npos);
  egp_SpatialGraph graphL;
  graphL.createNodes(2);
  graphL.spatialNode(0).idE = 0;
  graphL.spatialNode(1).idE = 1;
  // The nodes carry the default reference ids 0 and 1 and lie 10 apart, so face sizes 30 … 100
  // become scales 30 / 10 = 3 to 100 / 10 = 10.
  graphL.position(1) = ets_Float3DVec(10, 0, 0);
  detectorL.refGraphE.assign(graphL);
  detectorL.setRange(30, 100);
  EXPECT_FLOAT_EQ(detectorL.minScaleE, 3.0f);
  EXPECT_FLOAT_EQ(detectorL.maxScaleE, 10.0f);
  detectorL.setRange(5, 100);
  // 5 / 10 would be 0.5, but the scanner refuses scales below 1, so the lower end is raised to 1.
  EXPECT_FLOAT_EQ(detectorL.minScaleE, 1.0f);
  // A plain rectangle feature cannot handle roll, and the refusal comes back as false instead of
  // an error.
  EXPECT_FALSE(detectorL.setRollRange(-30, 60));
  EXPECT_EQ(detectorL.patchWidth(), 24);
  // Addresses are compared: index 0 must give the reference graph itself, not an equal copy.
  EXPECT_EQ(&detectorL.refGraph(0), &detectorL.refGraph());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detectorL.refGraph(1); }).find("indexA is out of range"),
            std::string::npos);
}

TEST(VpfSatDetectorTest, StoredVersions) {
  vpf_SatDetector detectorL = vpfSatTestDetector();
  // Both values differ from their defaults of 1 and 0, so a field skipped while reading cannot go
  // unnoticed.
  detectorL.hitLimitE = 3;
  detectorL.minContrastE = 2.5f;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_SatDetector readL;
    tarselReadValue(readL, tarselObjectBytes(detectorL, typeL), typeL);
    EXPECT_EQ(tarselObjectBytes(readL, typeL), tarselObjectBytes(detectorL, typeL));
  }
  const std::string textL = tarselObjectBytes(detectorL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\npatch width =   -1\n"), std::string::npos);
  EXPECT_NE(textL.find("\nhit limit = 3\n"), std::string::npos);
  EXPECT_NE(textL.find("\ncompact features = false\nmin contrast = 2.5"), std::string::npos);

  // Older versions: the text of 1.06 with the fields of the older form.
  auto versionL = [&](const char* versionA, const std::string& afterIdsA, bool hitLimitA,
                      const std::string& beforeFeatureA, const std::string& afterFeatureA,
                      bool newTailA) {
    std::string oldL = textL;
    // Only the first match is replaced. It belongs to the detector's own header, which precedes
    // the text of the embedded feature.
    oldL.replace(oldL.find("1.06"), 4, versionA);
    const size_t hitL = oldL.find("hit limit = ");
    // The leading newline ties the match to the start of a line, so a field whose name merely ends
    // in "feature" is not taken. Adding 1 leaves the newline with the text before it.
    const size_t featureL = oldL.find("\nfeature = ") + 1;
    const size_t compactL = oldL.find("compact features = ");
    // The old form is put together in stored order: everything before the hit limit, the fields
    // that followed there, the hit limit if the version had it, the fields around the feature, and
    // the tail from the compact flag on.
    return oldL.substr(0, hitL) + afterIdsA + (hitLimitA ? oldL.substr(hitL, featureL - hitL) : "") +
           beforeFeatureA + oldL.substr(featureL, compactL - featureL) + afterFeatureA +
           (newTailA ? oldL.substr(compactL) : "");
  };
  const std::string preScanL = "pre filter = false\npre scan stride = 4\npre scan activity = 0.5\n";
  struct Case {
    std::string text;
    std::string error;  // empty: reads
    int32 hitLimit;
  };
  // Form 1.00 has no hit limit and must give the default 1, later ones the stored 3. Old fields
  // are accepted while they are unused; a set pre feature or pre filter is refused. The hit limit
  // of 0 in the refused entries is not looked at.
  const Case casesL[] = {
      {versionL("1.00", preScanL, false, "pre feature = NULL\n", "", false), "", 1},
      {versionL("1.01", preScanL, true, "pre feature = NULL\n", "", false), "", 3},
      {versionL("1.01", preScanL, true,
                "pre feature = " + tarselValueBytes(detectorL.featureE, esm_IO_ASCII) + "\n", "", false),
       "pre-feature definition was moved to class vpf_SatFeature", 0},
      {versionL("1.02", "pre filter = false\n", true, "", "", false), "", 3},
      {versionL("1.03", "pre filter = false\n", true, "", "feature r45 = NULL\n", false), "", 3},
      {versionL("1.04", "pre filter = false\n", true, "", "", false), "", 3},
      {versionL("1.05", "pre filter = false\n", true, "", "", true), "", 3},
      {versionL("1.05", "pre filter = true\n", true, "", "", true), "pre filter: deprecated functionality", 0},
  };
  for (const Case& caseL : casesL) {
    vpf_SatDetector readL;
    const std::string errorL = tarselThrownText<ert_Error>([&] { tarselReadValue(readL, caseL.text, esm_IO_ASCII); });
    if (caseL.error.empty()) {
      EXPECT_EQ(errorL, "(nothing thrown)") << caseL.text;
      EXPECT_EQ(readL.hitLimitE, caseL.hitLimit);
      // The stored patch width is −1, so 24 can only come from the feature and proves that it was
      // read.
      EXPECT_EQ(readL.patchWidth(), 24);
    } else {
      EXPECT_NE(errorL.find(caseL.error), std::string::npos) << errorL;
    }
  }
  // A patch size smaller than the feature's fails while reading and leaves
  // the detector as it was.
  vpf_SatDetector keptL = vpfSatTestDetector();
  // 7 is neither the default 1 nor the 3 in the text, so a partly applied read would be seen.
  keptL.hitLimitE = 7;
  std::string inconsistentL = textL;
  // 18 is the length of the text replaced, padding included. The width 20 is below the feature's
  // 24, so the error arises only when the detector initialises after its fields have been read.
  inconsistentL.replace(inconsistentL.find("patch width =   -1"), 18, "patch width =   20");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(keptL, inconsistentL, esm_IO_ASCII); })
                .find("patch width inconsistent"),
            std::string::npos);
  EXPECT_EQ(keptL.hitLimitE, 7);
  EXPECT_EQ(keptL.patchWidthE, -1);
}

TEST(VpfSatFeatureTest, RollListsAndErrors) {
  vpf_SatFeature singleL;
  singleL.mainFeatureE.assign(vpfSatTestEdgeFeature());
  singleL.init();
  EXPECT_EQ(singleL.rollAngles(), std::vector<float>{0.0f});
  EXPECT_FALSE(singleL.handlesRoll());
  eim_ByteImage imageL = vpfSatTestScene(80, 70, 20, 20);
  vpf_SatScanner scannerL;
  scannerL.assign(imageL, ets_IntRect());
  vde_DetInfoArr hitsL;
  vde_DetInfo bestL;
  // A roll range of 30 needs a collection of roll features, but this main feature is a single one.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { singleL.scan(scannerL, 0, 30, 0.25f, 0, hitsL, bestL); })
                .find("SatFeature is not configured for roll handling"),
            std::string::npos);

  vpf_SatFeature rollL;
  ebs_ObjectArr featuresL;
  for (int32 i = 0; i < 3; ++i) featuresL.append().assign(vpfSatTestEdgeFeature());
  rollL.mainFeatureE.assign(featuresL);
  EXPECT_TRUE(rollL.handlesRoll());
  EXPECT_EQ(rollL.rollFeatures(), 3);
  rollL.scan(scannerL, -30, 60, 0.25f, 0, hitsL, bestL);
  // Three features divide a quarter turn into steps of 30 degrees. Rolls 0 and 30 use elements 0
  // and 1 unturned; −30 uses element 2, which stands for 60, with one quarter turn back: 60 − 90 =
  // −30.
  EXPECT_EQ(rollL.rollAngles(), (std::vector<float>{-30, 0, 30}));
  EXPECT_EQ(rollL.rollElements(), (std::vector<int32>{2, 0, 1}));
  EXPECT_EQ(rollL.rollTurns(), (std::vector<int32>{-1, 0, 0}));

  vpf_SatFeature emptyL;
  // The expected text comes from an error built with the same message, so anything text() adds to
  // it is on both sides and the whole string can be compared.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { emptyL.mirrorX(); }),
            std::string(ert_Error("vpf_SatFeature::mirrorX(): no main feature").text()));
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.patchWidth(); }).find("main feature missing"),
            std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { emptyL.graph(); }).find("no graph available"),
            std::string::npos);

  // The mirrored graph: x → 24 − x, ids 0 and 1 exchanged.
  egp_SpatialGraph graphL;
  graphL.createNodes(3);
  graphL.spatialNode(0).idE = 0;
  graphL.spatialNode(1).idE = 1;
  graphL.spatialNode(2).idE = 7;
  graphL.position(0) = ets_Float3DVec(8, 9, 0);
  vpf_SatFeature mirroredL;
  mirroredL.mainFeatureE.assign(vpfSatTestEdgeFeature());
  mirroredL.graphE.assign(graphL);
  mirroredL.mirrorX();
  // The nodes keep their order in the mirrored graph: node 0 moves from x = 8 to 24 − 8 = 16 and
  // takes over id 1, while an id other than 0 and 1 stays.
  EXPECT_EQ(mirroredL.graph().spatialNode(0).idE, 1);
  EXPECT_EQ(mirroredL.graph().spatialNode(2).idE, 7);
  EXPECT_FLOAT_EQ(mirroredL.graph().position(0).xE, 16.0f);
}

TEST(VpfSatFeatureTest, ScansInTheDetectorAndReadsItsForms) {
  const eim_ByteImage sceneL = vpfSatTestScene(120, 90, 40, 30);
  vpf_SatFeature satL;
  satL.mainFeatureE.assign(vpfSatTestEdgeFeature());
  struct Case {
    int32 stride;
    bool compact;
  };
  // The plain scan, the pre scan with stride 3 and the compact form must all end in the same
  // single detection.
  for (const Case& caseL : {Case{1, false}, Case{3, false}, Case{1, true}}) {
    vpf_SatFeature featureL = satL;
    if (caseL.stride > 1) {
      featureL.preScanStrideE = caseL.stride;
      // −2 lies below −1, the lowest value in the table of the test feature.
      featureL.preScanActivityE = -2.0f;
      featureL.preFeatureE.assign(vpfSatTestEdgeFeature());
    }
    vpf_SatDetector detectorL = vpfSatTestDetector();
    detectorL.featureE.assign(featureL);
    detectorL.compactFeaturesE = caseL.compact;
    // Compact features are refused with a minimum contrast below 1, so that case has to raise it.
    detectorL.minContrastE = caseL.compact ? 1.0f : 0.0f;
    vde_DetInfoArr hitsL;
    ASSERT_EQ(detectorL.process(sceneL, hitsL), 1) << caseL.stride << caseL.compact;
    EXPECT_NEAR(hitsL[0].ulsE.xE, 40, 2);
    EXPECT_NEAR(hitsL[0].ulsE.yE, 30, 2);
    EXPECT_GT(hitsL[0].actE, 0);
  }

  // A detector as main feature is replaced by its feature; a non-feature
  // and a pre scan without pre feature are refused.
  vpf_SatFeature wrappedL;
  wrappedL.mainFeatureE.assign(vpfSatTestDetector());
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vpf_SatFeature readL;
    tarselReadValue(readL, tarselObjectBytes(wrappedL, typeL), typeL);
    EXPECT_EQ(readL.mainFeatureE.ptrE->classId().idE, vpf_RectFeature::staticClassId().idE);
    // The wrapper is removed on reading, so a second write must give the bytes of a feature that
    // never held a detector.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), tarselObjectBytes(satL, typeL));
  }
  struct Bad {
    vpf_SatFeature feature;
    const char* message;
  };
  Bad sampleL{satL, "reading feature object (vpf_Sample)"};
  sampleL.feature.mainFeatureE.assign(vpf_Sample());
  Bad strideL{satL, "preScanStrideE > 1 but no pre feature attached"};
  strideL.feature.preScanStrideE = 2;
  for (const Bad& badL : {sampleL, strideL}) {
    vpf_SatFeature readL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] {
                tarselReadValue(readL, tarselObjectBytes(badL.feature, esm_IO_ASCII), esm_IO_ASCII);
              }).find(badL.message),
              std::string::npos)
        << badL.message;
  }
  // A roll-handling feature in the detector accepts a roll range.
  vpf_SatFeature rollL;
  ebs_ObjectArr featuresL;
  featuresL.append().assign(vpfSatTestEdgeFeature());
  featuresL.append().assign(vpfSatTestEdgeFeature());
  rollL.mainFeatureE.assign(featuresL);
  vpf_SatDetector detectorL = vpfSatTestDetector();
  detectorL.featureE.assign(rollL);
  // Unlike the single rectangle feature, a collection of roll features lets the range be accepted.
  EXPECT_TRUE(detectorL.setRollRange(-45, 90));
  vde_DetInfoArr hitsL;
  detectorL.process(sceneL, hitsL);
  // The first record can be read without a size check because a call reports at least one.
  EXPECT_EQ(hitsL[0].rollE, 0.0f);
}

// Three roll features (a roll step of 30 degrees) scanned at roll 0: the
// roll estimator of nine features (every 10 degrees) moves each hit to its
// best angle within 15 degrees, here the one of feature 1 (10 degrees);
// without an estimator the hits keep the roll of their feature.
TEST(VpfSatFeatureTest, RollEstimatorRefinesTheRollsOfTheHits) {
  const eim_ByteImage sceneL = vpfSatTestScene(80, 70, 20, 20);
  vpf_SatFeature satL;
  ebs_ObjectArr featuresL;
  for (int32 i = 0; i < 3; ++i) featuresL.append().assign(vpfSatTestEdgeFeature());
  satL.mainFeatureE.assign(featuresL);
  vpf_RollEstimator estimatorL;
  // Feature 1 alone answers 5 and the others 0, so the estimator has a single best angle and the
  // expected roll does not depend on how ties are resolved.
  for (int32 i = 0; i < 9; ++i) estimatorL.featureArrE.append().assign(VpfSatTestConstant(i == 1 ? 5.0f : 0.0f));
  struct Case {
    bool estimator;
    float roll;
  };
  for (const Case& caseL : {Case{false, 0.0f}, Case{true, 10.0f}}) {
    vpf_SatFeature featureL = satL;
    if (caseL.estimator) featureL.rollEstimatorE.assign(estimatorL);
    vpf_SatScanner scannerL;
    scannerL.assign(sceneL, ets_IntRect());
    vde_DetInfoArr hitsL;
    vde_DetInfo bestL;
    featureL.scan(scannerL, 0, 0, 0.25f, 0, hitsL, bestL);
    // Without this check an empty hit list would pass the loop below unnoticed.
    ASSERT_GT(hitsL.size(), 0) << caseL.estimator;
    for (int32 i = 0; i < hitsL.size(); ++i) EXPECT_EQ(hitsL[i].rollE, caseL.roll) << caseL.estimator;
  }
}

// With compact features the detector turns the rectangle features of a
// pose channel into their compact form, as those of a roll channel.
TEST(VpfSatDetectorTest, CompactsTheRectangleFeaturesOfPoseChannels) {
  vpf_PyramidSatFeature pyramidL;
  pyramidL.mainFeatureRefE.assign(vpfSatTestEdgeFeature());
  pyramidL.mainPoseListE.size(1);
  pyramidL.mainPoseListE.dataE[0] = ets_Float3DVec(0, 0, 0);
  pyramidL.mainGraphListE.append(egp_SpatialGraph());
  vpf_PoseFeature poseL;
  poseL.pyramidFeatureListE.append(pyramidL);
  vpf_SatDetector detectorL = vpfSatTestDetector();
  detectorL.featureE.assign(poseL);
  detectorL.compactFeaturesE = true;
  detectorL.minContrastE = 1.0f;
  // init() is called directly because the compaction belongs to the set-up; no image has to be
  // scanned.
  detectorL.init();
  // The feature is read back from the detector, since the compact form replaces the one held
  // there. The cast is valid because a pose feature was assigned above.
  const auto& channelL = static_cast<const vpf_PoseFeature&>(*detectorL.featureE.ptrE);
  const auto& compactedL = static_cast<const vpf_PyramidSatFeature&>(*channelL.pyramidFeatureListE[0]);
  EXPECT_EQ(compactedL.mainFeatureRefE.ptrE->classId().idE, vpf_CompactRectFeature::staticClassId().idE);
}
