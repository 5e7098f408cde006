/*
 * Tests the quality filter on a synthetic five-node face whose reference graph is the face's own
 * graph, so expected positions and pixel counts can be given in image coordinates. Each run gets a
 * carrier, and the results are then read from the filter itself. The cases cover the bit counting,
 * the saturation threshold, sharp against blurred faces together with the lifetime of the band
 * mask, the refusals, the additional output and the stored form.
 */
#include "tarsel_legacy/modules/facefinder/vfr_qualityfilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatrect.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_recognitiontestsupport.h"

namespace {

// A face on a 128 x 128 image whose reference is the face itself, so that
// the work image is the image.
struct QualityTestFace {
  // Has to stay before |image|, which is drawn from it: members are initialised in the order of
  // their declaration.
  egp_SpatialGraph graph = vfrTestFaceGraph(64.0f, 56.0f, 30.0f);
  eim_ByteImage image = vfrTestFaceImage(128, graph, 2);
  vfr_QualityFilter filter() const {
    vfr_QualityFilter filterL;
    filterL.refGraphE.assign(graph);
    // Replaces the default of 1.3, which would enlarge the reference and so the face in the work
    // image.
    filterL.scaleFactorE = 1.0f;
    // One switch for each of the five nodes; with an empty array no node would count and the run
    // would be refused for lack of variance.
    filterL.featureNodeOnOffE.size(5);
    filterL.featureNodeOnOffE.fill(1);
    return filterL;
  }
};

// The filter can be const and still keep its results, as these are mutable members.
void qualityTestRun(const vfr_QualityFilter& filterA, const eim_ByteImage& imageA, const egp_SpatialGraph& graphA) {
  epi_CommonDCR dcrL = vfrTestCarrier(imageA, graphA);
  epi_runModule(filterA, dcrL);
}

// A 5 × 5 box average. At the border only existing pixels are averaged, 9 of them in a corner, so
// the edges do not darken.
eim_ByteImage qualityTestBlurred(const eim_ByteImage& imageA) {
  // Written to a copy, so that pixels already blurred do not enter the sums of their neighbours.
  eim_ByteImage blurredL = imageA;
  for (int32 y = 0; y < imageA.height(); ++y) {
    for (int32 x = 0; x < imageA.width(); ++x) {
      int32 sumL = 0;
      int32 countL = 0;
      for (int32 dy = -2; dy <= 2; ++dy) {
        for (int32 dx = -2; dx <= 2; ++dx) {
          const int32 uL = x + dx;
          const int32 vL = y + dy;
          if (uL < 0 || vL < 0 || uL >= imageA.width() || vL >= imageA.height()) continue;
          sumL += imageA.row(vL)[uL];
          ++countL;
        }
      }
      blurredL.row(y)[x] = static_cast<uint8>(sumL / countL);
    }
  }
  return blurredL;
}

}  // namespace

TEST(VfrQualityFilterTest, GreyLevelBits) {
  // More than 10 pixels are needed for a level to count, hence 11 against 10. Two and three levels
  // both need 2 bits (10 and 11 in binary), four need 3 (100).
  const struct {
    std::vector<std::pair<int32, int32>> counts;  // level, count
    int32 bits;
  } casesL[] = {
      {{{10, 11}, {20, 11}}, 2},
      {{{10, 10}, {20, 10}}, 0},
      {{{10, 11}, {20, 11}, {30, 50}}, 2},
      {{{1, 11}, {2, 11}, {3, 11}, {4, 11}}, 3},
      {{{255, 1000}}, 0},  // the brightest level does not count
  };
  for (const auto& c : casesL) {
    ebs_IntArr histL;
    histL.size(256);
    histL.fill(0);
    for (const auto& [levelL, countL] : c.counts) histL[levelL] = countL;
    EXPECT_EQ(vfr_greyLevelBits(histL), c.bits);
  }
  EXPECT_EQ(vfr_bitLength(0), 0);
  EXPECT_EQ(vfr_bitLength(-3), 0);
  EXPECT_EQ(vfr_bitLength(255), 8);
}

// The two counts lie on either side of the default area threshold of 20.
TEST(VfrQualityFilterTest, SaturationNeedsMoreThanTheAreaThreshold) {
  const QualityTestFace faceL;
  for (const int32 brightL : {20, 21}) {
    eim_ByteImage imageL = faceL.image;
    // Bright pixels at and beside the nose (node 2, at (64, 68)).
    for (int32 i = 0; i < brightL; ++i) imageL.row(66 + i / 7)[61 + i % 7] = 250;
    vfr_QualityFilter filterL = faceL.filter();
    qualityTestRun(filterL, imageL, faceL.graph);
    EXPECT_EQ(filterL.maxGreyE, 250);
    // The limit is 250 - 10 = 240, and the painted pixels alone reach it.
    EXPECT_EQ(filterL.saturatedCountE, brightL);
    EXPECT_EQ(filterL.saturatedE, brightL == 21);
    ASSERT_EQ(filterL.nodeOkArrE.size(), 5);
    EXPECT_EQ(filterL.nodeOkArrE[2], brightL == 21 ? 0 : 1);
    EXPECT_EQ(filterL.nodeOkArrE[0], 1);
    EXPECT_GT(filterL.qualityE, 0.0f);
    // More than 6 bits means a grey range of at least 64.
    EXPECT_GT(filterL.greyRangeBitsE, 6);
  }
}

TEST(VfrQualityFilterTest, SharpFacesRateAboveBlurredOnesAndTheBandMaskStays) {
  const QualityTestFace faceL;
  vfr_QualityFilter filterL = faceL.filter();
  qualityTestRun(filterL, faceL.image, faceL.graph);
  const float sharpL = filterL.qualityE;
  const float ratioL = filterL.bandRatioE;
  qualityTestRun(filterL, qualityTestBlurred(faceL.image), faceL.graph);
  EXPECT_GT(sharpL, filterL.qualityE);
  // New bands take effect only after invalidate.
  filterL.middleFrequencyBandE = 5;
  qualityTestRun(filterL, faceL.image, faceL.graph);
  // Exact equality is meant: the same image with the same cached mask repeats the same arithmetic.
  EXPECT_EQ(filterL.bandRatioE, ratioL);
  filterL.invalidate();
  qualityTestRun(filterL, faceL.image, faceL.graph);
  const float narrowL = filterL.bandRatioE;
  EXPECT_NE(narrowL, ratioL);
  // A stored filter read into a used one rates with the bands it read,
  // not with the mask built for the earlier ones.
  vfr_QualityFilter usedL = faceL.filter();
  qualityTestRun(usedL, faceL.image, faceL.graph);
  EXPECT_EQ(usedL.bandRatioE, ratioL);
  // Reading ends in an assignment, which drops the mask built for a middle band of 20; the next
  // run builds one for 5.
  tarselReadValue(usedL, tarselObjectBytes(filterL, esm_IO_ASCII), esm_IO_ASCII);
  qualityTestRun(usedL, faceL.image, faceL.graph);
  EXPECT_EQ(usedL.bandRatioE, narrowL);
}

TEST(VfrQualityFilterTest, RefusalsAndFurtherInfo) {
  const QualityTestFace faceL;
  // Returns the error text, or "(nothing thrown)" if the run succeeds, so one helper serves both
  // outcomes.
  const auto failure = [&](const vfr_QualityFilter& filterA, const eim_ByteImage& imageA) {
    return tarselThrownText<ert_Error>([&] { qualityTestRun(filterA, imageA, faceL.graph); });
  };
  vfr_QualityFilter filterL = faceL.filter();
  eim_ByteImage flatL = faceL.image;
  // Equal pixels give a mean of 100 and a mean square of 10000, hence a variance of 0.
  flatL.fill(100);
  EXPECT_NE(failure(filterL, flatL).find("node variance is zero"), std::string::npos);
  // Shrinks the reference almost to a point, so that its hull contains no pixel.
  filterL.scaleFactorE = 0.001f;
  EXPECT_NE(failure(filterL, faceL.image).find("face region is empty"), std::string::npos);
  // The tiny scale is still set, but the reference is looked up before the scaling and the region
  // test, so its absence is reported first.
  filterL.refGraphE.clear();
  EXPECT_NE(failure(filterL, faceL.image).find("reference graph missing"), std::string::npos);
  filterL = faceL.filter();
  // A width that is no power of two must work as well.
  filterL.workWidthE = 100;
  EXPECT_NE(failure(filterL, faceL.image), "(nothing thrown)");
  // 0 is no valid width, and 65536 squared exceeds int32.
  for (int32 widthL : {0, 1 << 16}) {
    filterL.workWidthE = widthL;
    EXPECT_NE(failure(filterL, faceL.image).find("out of range"), std::string::npos) << widthL;
  }
  // Further information: the fitted reference and the saturation mask
  // inside the carrier's box.
  eim_ByteImage imageL = faceL.image;
  // 30 bright pixels exceed the area threshold, which the mask branch requires; an unsaturated
  // face would never ask for the box.
  for (int32 i = 0; i < 30; ++i) imageL.row(66 + i / 7)[61 + i % 7] = 250;
  filterL = faceL.filter();
  filterL.outputFurtherInfoE = true;
  epi_CommonDCR dcrL = vfrTestCarrier(imageL, faceL.graph);
  // Without the box the mask cannot be made.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(filterL, dcrL); }).find("no bounding box available"),
            std::string::npos);
  dcrL = vfrTestCarrier(imageL, faceL.graph);
  dcrL.set(epi_TOOLKIT_BOUNDING_BOX, ets_FloatRect(20, 20, 110, 110));
  ASSERT_EQ(tarselThrownText<ert_Error>([&] { epi_runModule(filterL, dcrL); }), "(nothing thrown)");
  ASSERT_TRUE(filterL.saturatedE);
  EXPECT_EQ(filterL.mappedGraphE.size(), 5);
  // The reference is the face itself, so the nose maps back to x = 64.
  EXPECT_NEAR(filterL.mappedGraphE.position(2).xE, 64.0f, 0.01f);
  // Rows come first: pixel (61, 66) was painted, (64, 60) was not, and (5, 5) lies outside the box
  // from 20 to 110.
  EXPECT_EQ(filterL.saturationMaskE.row(66)[61], 0);
  EXPECT_EQ(filterL.saturationMaskE.row(60)[64], 1);
  EXPECT_EQ(filterL.saturationMaskE.row(5)[5], 1);
  // The carrier passes unchanged: no item was added.
  EXPECT_FALSE(dcrL.isId(epi_MAIN_VISUAL_CUE));
  // A switch array shorter than the graph must survive storing too.
  filterL.featureNodeOnOffE.size(2);
  ASSERT_EQ(tarselThrownText<ert_Error>([&] { evcTestRoundTrip(filterL); }), "(nothing thrown)");
  const std::string textL = tarselObjectBytes(filterL, esm_IO_ASCII);
  EXPECT_NE(textL.find("ref graph =\t\t\t\t"), std::string::npos);
  EXPECT_NE(textL.find("output further info = true"), std::string::npos);
}
