/*
 * Runs the converter on drawn 96 × 96 faces and inspects the cue it leaves in the carrier. Helpers
 * build a reference layout with two corner nodes, a carrier whose texture and landmarks move
 * together, and measures for comparing codes and layouts. The tests cover the size and position of
 * the coded rectangle, the effect of the warp options, rejection and errors, and the stored form
 * with its older versions. Since the reference has the carrier's proportions and eye distance,
 * expected sizes can be read straight from the corner offsets.
 */
#include "tarsel_legacy/modules/facecode/vfh_bitimgconverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"

namespace {

// The five landmarks of a face at (cx, cy) with the corner nodes 10 and 11
// of the coded rectangle.
egp_SpatialGraph bitImgConverterTestGraph(float cxA, float cyA) {
  // The corners lie at (-20, -18) and (+20, +22) from the centre, which makes the rectangle 40 ×
  // 40. The carrier's graph has no such nodes, so only the reference layout can supply them.
  egp_SpatialGraph graphL = vfrTestFaceGraph(cxA, cyA, 12.0f);
  const egp_SpatialGraph cornersL =
      vfrTestGraph({{10, cxA - 20.0f, cyA - 18.0f}, {11, cxA + 20.0f, cyA + 22.0f}});
  for (int32 i = 0; i < cornersL.size(); ++i) {
    vde_appendNode(graphL, 10 + i, cornersL.position(i));
  }
  return graphL;
}

// The eye distance of 24 is the layout's own, twice the 12 passed to the face graph, so scaling
// leaves the layout's size as it is.
vfh_BitImgConverter bitImgTestConverter(bool warpImageA, bool warpGraphA) {
  vfh_BitImgConverter converterL;
  converterL.refGraphE.assign(bitImgConverterTestGraph(40.0f, 40.0f));
  converterL.eyeDistanceE = 24.0f;
  converterL.warpImageE = warpImageA;
  converterL.warpGraphE = warpGraphA;
  converterL.ulcIdE = 10;
  converterL.llcIdE = 11;
  converterL.filterRadiusE = 2;
  return converterL;
}

// The landmarks of the carrier: the face at (cx, cy), its mouth moved down
// by |mouthA|.
egp_SpatialGraph bitImgCarrierGraph(float cxA, float cyA, float mouthA) {
  egp_SpatialGraph graphL = vfrTestFaceGraph(cxA, cyA, 12.0f);
  // Only the mouth nodes move. A rigid fit can't make up for that, so the change tells a deformed
  // layout from an undeformed one.
  graphL.position(3).yE += mouthA;
  graphL.position(4).yE += mouthA;
  return graphL;
}

// A 96 × 96 face image with its landmarks, the face at (cx, cy).
epi_CommonDCR bitImgTestCarrier(float cxA, float cyA, float mouthA = 0.0f) {
  const egp_SpatialGraph graphL = bitImgCarrierGraph(cxA, cyA, mouthA);
  // The texture moves with the face: drawn around (48, 48), then shifted.
  const egp_SpatialGraph centredL = bitImgCarrierGraph(48.0f, 48.0f, mouthA);
  const eim_ByteImage centredImageL = vfrTestFaceImage(96, centredL, 3);
  eim_ByteImage imageL;
  imageL.size(96, 96);
  // Pixels that the shifted drawing doesn't cover stay at this grey.
  imageL.fill(128);
  // The shift is in whole pixels, so cxA and cyA should be whole numbers; a fraction would move
  // the landmarks but not the texture.
  const int32 dxL = static_cast<int32>(cxA) - 48;
  const int32 dyL = static_cast<int32>(cyA) - 48;
  for (int32 y = 0; y < 96; ++y) {
    for (int32 x = 0; x < 96; ++x) {
      const int32 sxL = x - dxL;
      const int32 syL = y - dyL;
      // Each pixel is fetched from its place before the shift: for a face at (53, 45) the shift is
      // (5, -3), and pixel (53, 45) takes the value at (48, 48).
      if (sxL >= 0 && syL >= 0 && sxL < 96 && syL < 96) imageL.row(y)[x] = centredImageL.row(syL)[sxL];
    }
  }
  return vfrTestCarrier(imageL, graphL);
}

// The reference points into the cue held by the carrier, so it is good only while the carrier
// lives and keeps that cue. A cue of another class makes the cast throw.
const vfh_BitImgCue& bitImgStoredCue(const epi_CommonDCR& dcrA) {
  const auto& idCueL = dynamic_cast<const evc_IdCue&>(dcrA.get(epi_MAIN_VISUAL_CUE));
  EXPECT_EQ(idCueL.idE, 7);
  return dynamic_cast<const vfh_BitImgCue&>(idCueL.wrapped("test"));
}

// The loops follow the size of aA, so bA needs at least as many rows and words per row.
int32 bitImgDifferingBits(const vfh_BitImgCue& aA, const vfh_BitImgCue& bA) {
  int32 countL = 0;
  for (int32 y = 0; y < aA.height(); ++y) {
    for (int32 w = 0; w < aA.wordsPerRow(); ++w) countL += __builtin_popcount(aA.row(y)[w] ^ bA.row(y)[w]);
  }
  return countL;
}

// The largest distance of a landmark of |graphA| from the best rigid
// (mirror-allowing) fit of the carrier's landmarks onto it.
float bitImgRigidResidual(const egp_SpatialGraph& carrierA, const egp_SpatialGraph& graphA) {
  const ets_Float2DAlt altL = egp_float2DAlt(carrierA, graphA, ets_RIGID_MIRROR);
  float worstL = 0.0f;
  for (int32 i = 0; i < carrierA.size(); ++i) {
    const ets_Float3DVec& pL = carrierA.position(i);
    const ets_Float2DVec mappedL = altL * ets_Float2DVec(pL.xE, pL.yE);
    // Nodes are matched by id, not by position in the graph, because the layout has corner nodes
    // that the carrier lacks.
    const ets_Float3DVec& qL = graphA.position(graphA.nodeIndex(carrierA.node(i)->idE));
    worstL = std::fmax(worstL, std::hypot(mappedL.xE - qL.xE, mappedL.yE - qL.yE));
  }
  return worstL;
}

class VfhBitImgConverterTest : public ::testing::Test {
 protected:
};

// Runs all four combinations of the two warp options, since with matching layouts each must arrive
// at nearly the same rectangle.
TEST_F(VfhBitImgConverterTest, CodesTheRectangleBetweenTheCorners) {
  for (const bool warpImageL : {false, true}) {
    for (const bool warpGraphL : {false, true}) {
      const vfh_BitImgConverter converterL = bitImgTestConverter(warpImageL, warpGraphL);
      epi_CommonDCR dcrL = bitImgTestCarrier(48.0f, 48.0f);
      epi_runModule(converterL, dcrL);
      const vfh_BitImgCue& cueL = bitImgStoredCue(dcrL);
      // The layouts agree: the rectangle is the reference's, 40 × 40 (the
      // deformed layout's corners may fall a hair short and truncate).
      EXPECT_NEAR(cueL.widthE, 40, 1) << warpImageL << warpGraphL;
      EXPECT_NEAR(cueL.height(), 40, 1);
      const egp_SpatialGraph& storedL = static_cast<const egp_SpatialGraph&>(*cueL.refGraphE.ptrE);
      // The stored layout is shifted so that its upper corner, node 10, is the origin of the coded
      // image.
      EXPECT_NEAR(storedL.position(storedL.nodeIndex(10)).xE, 0.0f, 1e-3f);
      EXPECT_NEAR(storedL.position(storedL.nodeIndex(10)).yE, 0.0f, 1e-3f);
      // The same face 5 right and 3 up gives the same code.
      epi_CommonDCR shiftedL = bitImgTestCarrier(53.0f, 45.0f);
      epi_runModule(converterL, shiftedL);
      // Interpolation may flip single bits near the threshold; 16 is about one in a hundred of the
      // 40 × 40 = 1600 pixels.
      EXPECT_LE(bitImgDifferingBits(cueL, bitImgStoredCue(shiftedL)), 16) << warpImageL << warpGraphL;
    }
  }
}

TEST_F(VfhBitImgConverterTest, WarpGraphDeformsTheLayoutOntoTheLandmarks) {
  // The carrier's mouth 6 pixels lower than the reference's.
  const egp_SpatialGraph carrierGraphL = bitImgCarrierGraph(48.0f, 48.0f, 6.0f);
  struct Case {
    bool warpImage;
    bool warpGraph;
    bool followsLandmarks;
  };
  // Both options together are left out, because the converter ignores warpGraph once warpImage is
  // set.
  for (const Case& c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, false}}) {
    const vfh_BitImgConverter converterL = bitImgTestConverter(c.warpImage, c.warpGraph);
    epi_CommonDCR dcrL = bitImgTestCarrier(48.0f, 48.0f, 6.0f);
    epi_runModule(converterL, dcrL);
    const vfh_BitImgCue& cueL = bitImgStoredCue(dcrL);
    const egp_SpatialGraph& storedL = static_cast<const egp_SpatialGraph&>(*cueL.refGraphE.ptrE);
    // A small residual means that the stored layout has taken the landmarks' shape; a large one
    // means that it kept the reference's.
    const float residualL = bitImgRigidResidual(carrierGraphL, storedL);
    if (c.followsLandmarks) {
      // The layout became the landmarks' (up to the scale to the eye
      // distance), and the rectangle stretched with it.
      EXPECT_LT(residualL, 0.6f) << c.warpImage << c.warpGraph;
      EXPECT_GT(cueL.height(), 40);
    } else {
      // With the mouth 6 pixels off, the best rigid fit can only spread the error over the
      // landmarks, not remove it.
      EXPECT_GT(residualL, 2.0f) << c.warpImage << c.warpGraph;
      // The undeformed layout keeps its corner offsets, 22 - (-18) = 40, so the height is exact
      // here.
      EXPECT_EQ(cueL.height(), 40);
    }
  }
}

TEST_F(VfhBitImgConverterTest, OptionsRejectionAndErrors) {
  vfh_BitImgConverter converterL = bitImgTestConverter(false, false);
  converterL.storeGraphE = false;
  epi_CommonDCR dcrL = bitImgTestCarrier(48.0f, 48.0f);
  epi_runModule(converterL, dcrL);
  EXPECT_TRUE(bitImgStoredCue(dcrL).refGraphE.empty());
  // Rejected carriers lose the visual cue they had.
  converterL.minEyeDistanceE = 30.0f;
  // The eyes are 24 apart, below the minimum of 30. The carrier still holds the cue of the run
  // above, so its absence afterwards shows that it was removed.
  epi_runModule(converterL, dcrL);
  EXPECT_FALSE(dcrL.isId(epi_MAIN_VISUAL_CUE));
  converterL.minEyeDistanceE = -1.0f;
  converterL.minConfidenceE = 0.9f;
  // A fresh carrier with the eye limit switched off again, so that only the confidence, 0.5
  // against 0.9, can reject it.
  dcrL = bitImgTestCarrier(48.0f, 48.0f);
  // Without a cue set beforehand, the check below would pass even if nothing were removed.
  dcrL.set(epi_MAIN_VISUAL_CUE, evc_IdCue());
  dcrL.confidence(0.5f);
  epi_runModule(converterL, dcrL);
  EXPECT_FALSE(dcrL.isId(epi_MAIN_VISUAL_CUE));

  const std::string signatureL = "void vfh_BitImgConverter::inProcess() const:\n";
  struct Case {
    const char* what;
    std::function<void(vfh_BitImgConverter&)> change;
    std::string text;
  };
  // Each change spoils one setting of an otherwise valid converter. With the corners swapped, both
  // sides come out as 20 - 60 = -40.
  const std::vector<Case> casesL = {
      // The warp's own refusal of a negative size passes through.
      {"corners swapped", [](vfh_BitImgConverter& c) { std::swap(c.ulcIdE, c.llcIdE); },
       "size -40 x -40 is negative"},
      {"no reference", [](vfh_BitImgConverter& c) { c.refGraphE.clear(); },
       signatureL + "ref graph missing or of class 'NULL'"},
      {"no eyes", [](vfh_BitImgConverter& c) { c.refGraphE.assign(vfrTestGraph({{10, 0, 0}, {11, 30, 30}})); },
       signatureL + "reference graph has no eye nodes"},
  };
  for (const Case& c : casesL) {
    // A new converter and carrier for each case, so that no change carries over to the next.
    vfh_BitImgConverter badL = bitImgTestConverter(false, false);
    c.change(badL);
    epi_CommonDCR carrierL = bitImgTestCarrier(48.0f, 48.0f);
    EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(badL, carrierL); }).find(c.text), std::string::npos)
        << c.what;
  }
  // Equal corners code a rectangle of no pixels.
  vfh_BitImgConverter pointL = bitImgTestConverter(false, false);
  // Upper and lower corner are then the same node, both differences are 0, and an empty cue is
  // stored instead of an error thrown.
  pointL.llcIdE = pointL.ulcIdE;
  epi_CommonDCR pointDcrL = bitImgTestCarrier(48.0f, 48.0f);
  epi_runModule(pointL, pointDcrL);
  EXPECT_EQ(bitImgStoredCue(pointDcrL).widthE, 0);
  EXPECT_EQ(bitImgStoredCue(pointDcrL).height(), 0);
}

TEST_F(VfhBitImgConverterTest, StoredFormAndOlderVersions) {
  vfh_BitImgConverter converterL = bitImgTestConverter(true, false);
  // Values other than the default -1, so that a field that was not read shows up.
  converterL.minEyeDistanceE = 12.5f;
  converterL.minConfidenceE = 0.25f;
  evcTestRoundTrip(converterL);
  const std::string textL = tarselObjectBytes(converterL, esm_IO_ASCII);
  for (const char* lineL : {"\nfilter radius = 2\n", "\nstore graph = true\n", "\nmin eye distance = 12.5\n",
                            "\nmin confidence = 0.25\n", "\nulc id =        10\n"}) {
    EXPECT_NE(textL.find(lineL), std::string::npos) << lineL << textL;
  }
  // Version 1.01 has no minimum confidence, 1.00 no minimum eye distance.
  for (const auto& [versionL, eyeL, confidenceL] :
       {std::tuple<const char*, float, float>{"1.01", 12.5f, -1.0f}, {"1.00", -1.0f, -1.0f}}) {
    // Builds the older text from the current one by deleting the lines which that version did not
    // have.
    std::string oldL = textL;
    // Both older versions lack the confidence; only 1.00 lacks the eye distance as well.
    oldL.erase(oldL.find("min confidence = 0.25\n"), std::string("min confidence = 0.25\n").size());
    if (std::string(versionL) == "1.00") {
      oldL.erase(oldL.find("min eye distance = 12.5\n"), std::string("min eye distance = 12.5\n").size());
    }
    // Replaces the first "1.02" in the text. That must be the converter's own version, so the
    // module part written before it must not contain the same characters.
    oldL.replace(oldL.find("1.02"), 4, versionL);
    vfh_BitImgConverter backL;
    tarselReadValue(backL, oldL, esm_IO_ASCII);
    // A missing field comes back as its default, while 1.01 still delivers the stored 12.5.
    EXPECT_EQ(backL.minEyeDistanceE, eyeL) << versionL;
    EXPECT_EQ(backL.minConfidenceE, confidenceL) << versionL;
    EXPECT_EQ(backL.filterRadiusE, 2);
  }
  std::string newerL = textL;
  // A version above the one the class writes must be refused, since its fields can't be known.
  newerL.replace(newerL.find("1.02"), 4, "1.03");
  vfh_BitImgConverter backL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(backL, newerL, esm_IO_ASCII); }).find("newer"),
            std::string::npos);
}

}  // namespace
