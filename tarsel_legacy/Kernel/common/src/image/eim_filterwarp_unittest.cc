/*
 * Checks the warp on small images whose results can be worked out by hand: border repetition,
 * rounding, warping onto itself, reduction before strong shrinking, and the chroma form with its
 * refused replication. Destination and work buffer are carried from call to call within a test, so
 * resizing and reuse are exercised along the way. The 2 × 2 averaging and the fractional
 * rectangles are tested directly.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_filterwarp.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dalt.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The map x' = s x + tx, y' = s y + ty (source to destination).
ets_Float2DAlt warpTestMap(float scaleA, float txA, float tyA) {
  // The translation comes first in the constructor, the matrix second.
  return ets_Float2DAlt(ets_Float2DVec(txA, tyA), ets_Float2DMat(scaleA, 0, 0, scaleA));
}

TEST(EimFilterWarpTest, SamplingAndBorders) {
  eim_init();
  ert_TmplArr<uint8> bufferL;
  eim_ByteImage outL;
  // Rows 0, 100, 200 and 50, 60, 70: uneven steps, so that a wrong neighbour or weight shows in
  // the result.
  const eim_ByteImage sourceL = eimTestBytes(3, 2, {0, 100, 200, 50, 60, 70});
  const struct {
    const char* name;
    ets_Float2DAlt map;
    int32 width, height;
    bool interpolate;
    std::vector<int32> expected;
  } casesL[] = {
      {"identity", warpTestMap(1, 0, 0), 3, 2, true, {0, 100, 200, 50, 60, 70}},
      {"replicated identity", warpTestMap(1, 0, 0), 3, 2, false, {0, 100, 200, 50, 60, 70}},
      {"half a pixel left", warpTestMap(1, -0.5f, 0), 3, 1, true, {50, 150, 200}},
      {"rounded half up", warpTestMap(1, -0.5f, 0), 3, 1, false, {100, 200, 200}},
      {"border repeated", warpTestMap(1, 1, 0), 5, 3, true,
       {0, 0, 100, 200, 200, 50, 50, 60, 70, 70, 50, 50, 60, 70, 70}},
      {"singular", warpTestMap(0, 0, 0), 2, 1, true, {0, 0}},
  };
  for (const auto& c : casesL) {
    // No invertible map here has a step above 1 pixel, so the limit of 2 never starts a reduction.
    eim_filterWarp(outL, sourceL, c.map, c.width, c.height, bufferL, 2, c.interpolate);
    EXPECT_EQ(outL.width(), c.width) << c.name;
    EXPECT_EQ(eimTestPixels(outL), c.expected) << c.name;
  }
  // The map is invertible, so the zeros come from the empty source alone. This is the overload
  // without a buffer, and the 0 is maxStepA.
  eim_filterWarp(outL, eim_ByteImage(), warpTestMap(1, 0, 0), 2, 2, 0, true);
  EXPECT_EQ(eimTestPixels(outL), (std::vector<int32>{0, 0, 0, 0}));

  // Onto itself as onto a copy, with and without a reduction.
  for (float maxStepL : {0.0f, 1.0f}) {
    // Made afresh in each pass, because the warp overwrites it; sourceL stays intact and supplies
    // the expected result.
    eim_ByteImage selfL = sourceL;
    eim_ByteImage copyL;
    const ets_Float2DAlt mapL = warpTestMap(0.5f, 0.2f, 0.1f);
    eim_filterWarp(copyL, sourceL, mapL, 4, 3, bufferL, maxStepL, true);
    eim_filterWarp(selfL, selfL, mapL, 4, 3, bufferL, maxStepL, true);
    EXPECT_EQ(eimTestPixels(selfL), eimTestPixels(copyL)) << maxStepL;
  }
}

TEST(EimFilterWarpTest, ReductionOfStrongShrinking) {
  eim_init();
  eim_ByteImage boardL(16, 16);
  for (int32 y = 0; y < 16; ++y) {
    // Neighbours differ by the full range, so a sampled pixel and a mean cannot be confused.
    for (int32 x = 0; x < 16; ++x) boardL.row(y)[x] = ((x + y) & 1) != 0 ? 255 : 0;
  }
  ert_TmplArr<uint8> bufferL;
  eim_ByteImage outL;
  // Shrinking by 4: a step of 4 pixels; maxStep 2 and 3 reduce once, the
  // 2 × 2 means of the board being 128; 0 samples the board itself, its
  // even pixels all 0.
  const struct {
    float maxStep;
    std::set<int32> values;
  } casesL[] = {{2, {128}}, {3, {128}}, {0, {0}}};
  for (const auto& c : casesL) {
    eim_filterWarp(outL, boardL, warpTestMap(0.25f, 0, 0), 4, 4, bufferL, c.maxStep, true);
    // The set collapses equal pixels, so one expected value proves that the whole output is
    // uniform.
    const std::vector<int32> pixelsL = eimTestPixels(outL);
    EXPECT_EQ(std::set<int32>(pixelsL.begin(), pixelsL.end()), c.values) << c.maxStep;
  }
  // Warps of one size reuse the buffer and the destination.
  eim_filterWarp(outL, boardL, warpTestMap(0.25f, 0, 0), 4, 4, bufferL, 2, true);
  // Taken after a first warp has sized both; equal addresses later mean that neither was allocated
  // anew.
  const uint8* bufferDataL = bufferL.dataE;
  const uint8* pixelsL = outL.dataE;
  // The shift of 0.5 moves the source positions by -2, to between -2 and 14. The box is still 16
  // pixels wide, as 14 + 2 = 16, so the buffer keeps its 8 × 8 pixels.
  eim_filterWarp(outL, boardL, warpTestMap(0.25f, 0.5f, 0), 4, 4, bufferL, 2, true);
  EXPECT_EQ(bufferL.dataE, bufferDataL);
  EXPECT_EQ(outL.dataE, pixelsL);

  uint8 pairsL[] = {10, 20, 30, 40, 50, 60, 70, 80};
  // In place, with a stride of 4 bytes for 2 pixels. The first channel gives 162 >> 2 = 40, the
  // second 202 >> 2 = 50; mixing the channels would show at once.
  eim_reduceUV2x2(pairsL, 4, 2, 2, pairsL);
  EXPECT_EQ(pairsL[0], (10 + 30 + 50 + 70 + 2) >> 2);
  EXPECT_EQ(pairsL[1], (20 + 40 + 60 + 80 + 2) >> 2);
}

TEST(EimFilterWarpTest, ChromaAndSections) {
  eim_init();
  eim_UVByteImage sourceL(2, 1);
  sourceL.dataE[0] = {0, 100};
  sourceL.dataE[1] = {200, 50};
  eim_UVByteImage outL;
  ert_TmplArr<uint8> bufferL;
  // Source positions 0.5 and 1.5: the first blends both pixels to (0 + 200) / 2 = 100 and (100 +
  // 50) / 2 = 75, the second lies past the last column and repeats it.
  eim_filterWarp(outL, sourceL, warpTestMap(1, -0.5f, 0), 2, 1, bufferL, 2, true);
  EXPECT_EQ(outL.dataE[0], (eim_UVByte{100, 75}));
  EXPECT_EQ(outL.dataE[1], (eim_UVByte{200, 50}));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              eim_filterWarp(outL, sourceL, warpTestMap(1, 0, 0), 3, 3, bufferL, 2, false);
            }),
            "ert_Error void eim_filterWarp( eim_UVByteImage& dstImageA, .... ):\nPixel "
            "replication is not implemented for this image type. Use interpolation.");
  // A width of 3 was asked for, so 2 shows that the error came before the destination was resized.
  EXPECT_EQ(outL.width(), 2);

  const ets_IntRect sectionL =
      ets_subRect(ets_IntRect(10, 20, 110, 220), ets_FloatRect(0.25f, 0.5f, 0.75f, 1));
  // The rectangle measures 100 × 200: 10 + 25 = 35, 20 + 100 = 120, 110 - 25 = 85, and the far
  // fraction of 1 leaves 220.
  EXPECT_EQ(sectionL, ets_IntRect(35, 120, 85, 220));
  const ets_FloatRect floatSectionL =
      ets_subRect(ets_FloatRect(10, 20, 110, 220), ets_FloatRect(0.25f, 0.5f, 0.75f, 1));
  EXPECT_EQ(floatSectionL, ets_FloatRect(35, 120, 85, 220));
}

}  // namespace
