/*
 * Checks grey values worked out by hand for equalisation over a whole image, a rectangle and a
 * polygon, and then the refusals, the stored form and the summed-area table. The same equalizer
 * object serves the whole first test, and outL is reused from case to case, so a result must not
 * depend on what the target held before. The images are kept to a few pixels so that each expected
 * value can be recomputed as count × 255 / total, rounded down.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_testimages.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Takes the corners in the order they are listed. The polygon is sized first because the loop
// assigns by index.
ets_FloatPolygon histTestPolygon(std::initializer_list<ets_Float2DVec> cornersA) {
  ets_FloatPolygon polygonL;
  polygonL.size(static_cast<int32>(cornersA.size()));
  int32 iL = 0;
  for (const ets_Float2DVec& cornerL : cornersA) polygonL[iL++] = cornerL;
  return polygonL;
}

TEST(EimHistEqualizationTest, Mappings) {
  eim_init();
  const eim_HistEqualization equalizerL;
  // A single value holds the full count and maps to 255. With {0, 255} the value 0 covers one of
  // two pixels: 1 × 255 / 2 = 127.
  const struct {
    const char* name;
    eim_ByteImage source;
    std::vector<int32> expected;
  } casesL[] = {
      {"one value", eimTestBytes(2, 2, {9, 9, 9, 9}), {255, 255, 255, 255}},
      {"half 0, half 255", eimTestBytes(2, 1, {0, 255}), {127, 255}},
      {"ramp", eimTestBytes(4, 1, {10, 20, 30, 40}), {63, 127, 191, 255}},
  };
  for (const auto& c : casesL) {
    eim_ByteImage outL;
    equalizerL.equalize(c.source, outL);
    EXPECT_EQ(eimTestPixels(outL), c.expected) << c.name;
    // The same case with source and target as one object, which must give the same pixels.
    eim_ByteImage inPlaceL = c.source;
    equalizerL.equalize(inPlaceL, inPlaceL);
    EXPECT_EQ(eimTestPixels(inPlaceL), c.expected) << c.name;
  }

  // The whole-image rectangle leaves the last column and row out of the
  // histogram (the detectors were trained on images equalised so) and maps
  // every pixel.
  const eim_ByteImage sourceL = eimTestBytes(3, 2, {0, 100, 200, 50, 50, 50});
  eim_ByteImage outL;
  // Counted are just 0 and 100, from row 0. So 0 maps to 127 and 100 to 255; 50 has one counted
  // value up to it and gets 127, and 200 gets 255.
  equalizerL.equalize(sourceL, ets_IntRect(0, 0, 3, 2), outL);
  EXPECT_EQ(eimTestPixels(outL), (std::vector<int32>{127, 255, 255, 127, 127, 127}));
  // The negative corner is raised to (0, 0), which leaves one counted pixel of value 0. Every
  // value then has the full count up to it.
  equalizerL.equalize(sourceL, ets_IntRect(-5, -5, 1, 1), outL);
  EXPECT_EQ(eimTestPixels(outL), (std::vector<int32>{255, 255, 255, 255, 255, 255}));
  // x1 equals x2, so the rectangle is empty and the source is copied unchanged.
  equalizerL.equalize(sourceL, ets_IntRect(1, 1, 1, 2), outL);
  EXPECT_EQ(eimTestPixels(outL), eimTestPixels(sourceL));
  // A polygon counts the pixels inside it; one of area 0 copies.
  const eim_ByteImage rampL = eimTestBytes(4, 4, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100,
                                                   110, 120, 130, 140, 150});
  // The polygon reaches beyond the image on all sides. Its bounds are cut like those of a
  // rectangle, so both calls count the same 3 × 3 pixels.
  equalizerL.equalize(rampL, histTestPolygon({{-0.5f, -0.5f}, {4.5f, -0.5f}, {4.5f, 4.5f}, {-0.5f, 4.5f}}), outL);
  eim_ByteImage byRectL;
  equalizerL.equalize(rampL, ets_IntRect(0, 0, 4, 4), byRectL);
  EXPECT_EQ(eimTestPixels(outL), eimTestPixels(byRectL));
  equalizerL.equalize(rampL, histTestPolygon({{0, 0}, {4, 4}}), outL);
  EXPECT_EQ(eimTestPixels(outL), eimTestPixels(rampL));

  eim_IntImage intL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { equalizerL.equalize(intL, outL); }),
            "ert_Error eim_HistEqualization::equalize( const eim_Image&, eim_Image& ): image type "
            "\"IntImage\" not supported");
  // Here the target is the unsupported image, yet the message names the type of the source. The
  // size check below shows that the target was left alone.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { equalizerL.equalize(outL, ets_IntRect(0, 0, 1, 1), intL); }),
            "ert_Error eim_HistEqualization::equalize( const eim_Image&, const ets_IntRect&, "
            "eim_Image& ): image type \"ByteImage\" not supported");
  EXPECT_EQ(intL.size(), 0);
  // A type without a name is named as the type table names it: not at all.
  const eimTestImage<float, 0, 0x09> unnamedL(1, 1, {0});
  // The error comes from turning the type into text, which happens while the message about the
  // unsupported type is still being put together.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { equalizerL.equalize(unnamedL, outL); }),
            "ert_Error ebs_String& operator<<( ebs_String& stringA, eim_ImageType imageTypeA ): "
            "undefined image type");
}

TEST(EimHistEqualizationTest, RemapOfLargeCountsAndStoredForm) {
  eim_init();
  // Counts whose c × 255 passes 2^31.
  ebs_IntArr histL;
  histL.size(256);
  histL.fill(0);
  // 10000000 × 255 is 2550000000, above the int32 limit of 2147483647. The total is 20000000, so 0
  // maps to 127 and 1 to 255; 2 was not counted itself but keeps the cumulative count and gets 255
  // too.
  histL[0] = 10000000;
  histL[1] = 10000000;
  const eim_ByteImage sourceL = eimTestBytes(3, 1, {0, 1, 2});
  eim_ByteImage outL;
  eim_HistEqualization().remap(histL, sourceL, outL);
  EXPECT_EQ(eimTestPixels(outL), (std::vector<int32>{127, 255, 255}));

  EXPECT_EQ(tarselValueBytes(eim_HistEqualization(), esm_IO_ASCII),
            "eim_HistEqualization eim_HistEqualization version = 1.00\n");
  eim_HistEqualization readL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(readL, "eim_HistEqualization eim_HistEqualization version = 1.01\n",
                              esm_IO_ASCII);
            }),
            "(nothing thrown)");
  // No expectation is needed: an exception from the read would fail the test.
  tarselReadValue(readL, tarselValueBytes(eim_HistEqualization(), esm_IO_BINARY), esm_IO_BINARY);
}

TEST(EimHistEqualizationTest, IntegralImage) {
  eim_init();
  eim_IntImage integralL;
  eim_integralImage(eimTestBytes(2, 2, {1, 2, 3, 4}), integralL);
  EXPECT_EQ(std::vector<int32>(integralL.dataE, integralL.dataE + integralL.sizeE),
            (std::vector<int32>{1, 3, 4, 10}));
  // Without rows there is nothing to sum, but the target must still take over the width of 3.
  eim_integralImage(eim_ByteImage(3, 0), integralL);
  EXPECT_EQ(integralL.size(), 0);
  EXPECT_EQ(integralL.width(), 3);
}

}  // namespace
