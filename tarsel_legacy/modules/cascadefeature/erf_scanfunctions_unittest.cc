#include "tarsel_legacy/modules/cascadefeature/erf_scanfunctions.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/cascadefeature/erf_cascadefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_dbfset.h"
#include "tarsel_legacy/modules/cascadefeature/erf_startup.h"

namespace {

// A 24 × 24 one-stage cascade for a square whose upper half is striped
// bright | dark | bright and whose lower half the other way round: four
// stripe comparisons must all hold, so only windows within a few pixels of
// the square fire. Reference points 10 apart; preferred start at scale 1,
// step 1.25.
erf_CascadeFeature scanFnFeature() {
  erf_DbfSet setL;
  setL.patchWidthE = 24;
  setL.patchHeightE = 24;
  setL.rctArrE =
      tarselArrayOf<ebs_IntArr>({0,  0,  8,  12, 8,  0,  16, 12,    // top left > top middle
                                 16, 0,  24, 12, 8,  0,  16, 12,    // top right > top middle
                                 8,  12, 16, 24, 0,  12, 8,  24,    // bottom middle > left
                                 8,  12, 16, 24, 16, 12, 24, 24});  // ... > right
  setL.ffcArrE = tarselArrayOf<ebs_FloatArr>({1.0f, 1.0f, 1.0f, 1.0f});
  erf_CascadeFeature featureL;
  featureL.addStage(setL, 3.5f, 1.0f);
  featureL.stageScaleE = 1.0f;
  featureL.patchWidthE = featureL.patchHeightE = 24;
  featureL.refClusterE.append(ets_Float2DVec(7, 8));
  featureL.refClusterE.append(ets_Float2DVec(17, 8));
  featureL.preferredScanParamE.minRefDistanceE = 10.0f;
  featureL.preferredScanParamE.scaleStepFactorE = 1.25f;
  return featureL;
}

erf_ScanParam scanFnParam() {
  erf_ScanParam paramL;
  paramL.refGridBaseE = 0.2f;
  paramL.minRefDistanceE = 10.0f;
  paramL.maxRefDistanceE = 14.0f;  // scales 1 and 1.25
  return paramL;
}

// Mid grey with the striped square of 24 at (xA, yA).
eim_IntImage scanFnTable(int32 widthA, int32 heightA, int32 xA, int32 yA) {
  eim_ByteImage imageL(widthA, heightA);
  imageL.fill(120);
  for (int32 y = yA; y < yA + 24 && y < heightA; ++y) {
    for (int32 x = xA; x < xA + 24 && x < widthA; ++x) {
      const bool middleL = x - xA >= 8 && x - xA < 16;
      imageL.row(y)[x] = (middleL == (y - yA < 12)) ? 20 : 220;
    }
  }
  eim_IntImage satL;
  erf_borderIntegralImage(imageL, satL, 0, 0);
  return satL;
}

}  // namespace

TEST(ErfScanFunctionsTest, BorderIntegralImage) {
  eim_ByteImage imageL(7, 5);
  for (int32 i = 0; i < 35; ++i) imageL.dataE[i] = static_cast<uint8>((i * 53) % 251);
  struct Case {
    int32 bx, by;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{0, 4}}) {
    eim_IntImage satL;
    erf_borderIntegralImage(imageL, satL, c.bx, c.by);
    ASSERT_EQ(satL.width(), 7 + 2 * c.bx);
    ASSERT_EQ(satL.height(), 5 + 2 * c.by);
    for (int32 y = 0; y < satL.height(); ++y) {
      for (int32 x = 0; x < satL.width(); ++x) {
        int64 sumL = 0;
        for (int32 v = 0; v <= y; ++v) {
          for (int32 u = 0; u <= x; ++u) {
            sumL += imageL.row(std::clamp(v - c.by, 0, 4))[std::clamp(u - c.bx, 0, 6)];
          }
        }
        ASSERT_EQ(satL.row(y)[x], sumL) << c.bx << " " << c.by << " " << x << " " << y;
      }
    }
  }
  eim_IntImage satL;
  erf_borderIntegralImage(eim_ByteImage(), satL, 2, 1);
  EXPECT_EQ(satL.width(), 4);
  EXPECT_EQ(satL.row(1)[3], 0);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              erf_borderIntegralImage(imageL, satL, -1, 0);
            }).find("out of range"),
            std::string::npos);
}

TEST(ErfScanFunctionsTest, SuppressOverlaps) {
  struct Case {
    float overlap;
    std::vector<ets_Float3DVec> pos;
    std::vector<float> act;
    std::vector<float> wantAct;
  };
  const Case casesL[] = {
      // Equal activities: the entry at the lower index goes.
      {0.5f, {{0, 0, 1}, {2, 0, 1}}, {3, 3}, {3}},
      {0.5f, {{0, 0, 1}, {2, 0, 1}, {40, 0, 1}}, {1, 5, 2}, {5, 2}},
      // A quarter: 10 × 10 windows shifted by 5 share half, by 8 a fifth.
      {0.25f, {{0, 0, 1}, {5, 0, 1}}, {1, 2}, {2}},
      {0.25f, {{0, 0, 1}, {8, 0, 1}}, {1, 2}, {1, 2}},
      // A large window holding a small one overlaps it completely.
      {0.9f, {{0, 0, 3}, {10, 10, 1}}, {4, 1}, {4}},
  };
  for (const Case& c : casesL) {
    ets_Float3DVecArr posL;
    ebs_FloatArr actL;
    ebs_IntArr idL;
    posL.size(static_cast<int32>(c.pos.size()));
    actL.size(posL.sizeE);
    idL.size(posL.sizeE);
    for (int32 i = 0; i < posL.sizeE; ++i) {
      posL[i] = c.pos[static_cast<size_t>(i)];
      actL[i] = c.act[static_cast<size_t>(i)];
      idL[i] = 100 + i;
    }
    const int32 nL = erf_suppressOverlapsWithIds(c.overlap, 10, 10, posL, actL, idL);
    ASSERT_EQ(nL, static_cast<int32>(c.wantAct.size())) << c.overlap;
    ASSERT_EQ(actL.sizeE, nL);
    ASSERT_EQ(idL.sizeE, nL);
    std::vector<float> gotL(actL.dataE, actL.dataE + nL);
    std::sort(gotL.begin(), gotL.end());
    std::vector<float> wantL = c.wantAct;
    std::sort(wantL.begin(), wantL.end());
    EXPECT_EQ(gotL, wantL) << c.overlap;
    for (int32 i = 0; i < nL; ++i) {
      // Each id stayed with its window.
      EXPECT_FLOAT_EQ(actL[i], c.act[static_cast<size_t>(idL[i] - 100)]);
    }
  }
}

TEST(ErfScanFunctionsTest, ScanFindsTheWindow) {
  erf_init();
  const erf_CascadeFeature featureL = scanFnFeature();
  const eim_IntImage satL = scanFnTable(80, 70, 30, 20);
  ets_Float3DVecArr posL;
  ebs_FloatArr actL;
  // Every positive window at overlap 1; suppressed to one at 0.3.
  const int32 allL = erf_scan(satL, featureL, scanFnParam(), posL, actL, 1.0f, false);
  EXPECT_GT(allL, 2);
  for (int32 i = 0; i < allL; ++i) EXPECT_GT(actL[i], 0.0f);
  const int32 nL = erf_scan(satL, featureL, scanFnParam(), posL, actL, 0.3f, false);
  ASSERT_EQ(nL, 1);
  EXPECT_NEAR(posL[0].xE + 12.0f * posL[0].zE, 42.0f, 4.0f);
  EXPECT_NEAR(posL[0].yE + 12.0f * posL[0].zE, 32.0f, 6.0f);

  // Mirrored: mode 0 gives the plain scan's windows first, then mode 1
  // its own, each tagged.
  const int32 plainL = erf_scan(satL, featureL, scanFnParam(), posL, actL, 1.0f, false);
  const ets_Float3DVecArr plainPosL = posL;
  ets_Float3DVecArr mirPosL;
  ebs_FloatArr mirActL;
  ebs_IntArr modesL;
  const int32 mL =
      erf_scanMirrored(satL, featureL, scanFnParam(), tarselArrayOf<ebs_IntArr>({0, 1}), mirPosL,
                       mirActL, modesL, 1.0f, false);
  ASSERT_GT(mL, plainL);
  ASSERT_EQ(modesL.sizeE, mL);
  for (int32 i = 0; i < mL; ++i) {
    EXPECT_EQ(modesL[i], i < plainL ? 0 : 1) << i;
    if (i < plainL) {
      EXPECT_FLOAT_EQ(mirPosL[i].xE, plainPosL[i].xE) << i;
    }
  }
  // Suppressed, the modes stay with their windows.
  const int32 keptL =
      erf_scanMirrored(satL, featureL, scanFnParam(), tarselArrayOf<ebs_IntArr>({0, 1}), mirPosL,
                       mirActL, modesL, 0.3f, false);
  EXPECT_EQ(modesL.sizeE, keptL);
  EXPECT_LT(keptL, mL);
}

TEST(ErfScanFunctionsTest, ScanWithoutPositiveWindow) {
  erf_init();
  const erf_CascadeFeature featureL = scanFnFeature();
  ets_Float3DVecArr posL;
  ebs_FloatArr actL;
  // No pattern: the best window, also after the dense search.
  const eim_IntImage flatL = scanFnTable(60, 60, 100, 100);
  for (bool denseL : {false, true}) {
    ASSERT_EQ(erf_scan(flatL, featureL, scanFnParam(), posL, actL, 0.3f, denseL), 1);
    EXPECT_LE(actL[0], 0.0f);
    EXPECT_GT(actL[0], -FLT_MAX);
  }
  // No window fits the table.
  const eim_IntImage tinyL = scanFnTable(20, 20, 100, 100);
  ASSERT_EQ(erf_scan(tinyL, featureL, scanFnParam(), posL, actL, 0.3f, true), 1);
  EXPECT_FLOAT_EQ(posL[0].xE, 0.0f);
  EXPECT_FLOAT_EQ(posL[0].yE, 0.0f);
  EXPECT_FLOAT_EQ(posL[0].zE, 1.0f);
  EXPECT_EQ(actL[0], -FLT_MAX);
  // Fewer than two reference points: nothing.
  erf_CascadeFeature oneL = featureL;
  oneL.refClusterE.size(1);
  EXPECT_EQ(erf_scan(flatL, oneL, scanFnParam(), posL, actL, 0.3f, true), 0);
  EXPECT_EQ(posL.sizeE, 0);
  // A scale step factor of 1 would never end.
  erf_CascadeFeature stuckL = featureL;
  stuckL.preferredScanParamE.scaleStepFactorE = 1.0f;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              erf_scan(flatL, stuckL, scanFnParam(), posL, actL, 0.3f, true);
            }).find("scale step factor must exceed 1"),
            std::string::npos);
}

TEST(ErfScanFunctionsTest, SearchMaximum) {
  erf_init();
  const erf_CascadeFeature featureL = scanFnFeature();
  const eim_IntImage satL = scanFnTable(80, 70, 30, 20);
  struct Case {
    float step;
  };
  // Step 1 searches every corner; step 4 climbs from the coarse best.
  for (const Case& c : {Case{1.0f}, Case{4.0f}}) {
    float actL = 0.0f;
    const ets_Float3DVec gotL =
        erf_searchMaximum(satL, featureL, ets_Float3DVec(45, 35, 1), ets_Float3DVec(8, 8, 0),
                          ets_Float3DVec(c.step, c.step, 0), &actL);
    EXPECT_GT(actL, 0.0f) << c.step;
    EXPECT_FLOAT_EQ(gotL.zE, 1.0f);
    EXPECT_NEAR(gotL.xE, 42.0f, 5.0f) << c.step;  // the windows that fire
  }
  // No window fits: activity −1.
  float actL = 0.0f;
  erf_searchMaximum(scanFnTable(20, 20, 0, 0), featureL, ets_Float3DVec(10, 10, 1),
                    ets_Float3DVec(2, 2, 0), ets_Float3DVec(1, 1, 0), &actL);
  EXPECT_FLOAT_EQ(actL, -1.0f);
  const ets_Float3DVec cornerL = erf_windowCorner(ets_Float3DVec(20, 30, 2), 25, 24);
  EXPECT_FLOAT_EQ(cornerL.xE, -4.0f);
  EXPECT_FLOAT_EQ(cornerL.yE, 6.0f);
}
