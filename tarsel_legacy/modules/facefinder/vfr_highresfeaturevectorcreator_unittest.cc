#include "tarsel_legacy/modules/facefinder/vfr_highresfeaturevectorcreator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_recognitiontestsupport.h"

namespace {

// The face layout with eyes 2 apart; nodes 0, 2 and 4 in group 12.
vfr_HighResFeatureVectorCreator highResTestCreator() {
  vfr_HighResFeatureVectorCreator creatorL;
  creatorL.refGraphE.assign(vfrTestFaceGraph(0.0f, 0.0f, 1.0f, {1u << 12, 0u, 1u << 12, 0u, 1u << 12}));
  creatorL.eyeDistanceE = 40.0f;
  creatorL.patchWidthE = 16;
  return creatorL;
}

}  // namespace

TEST(VfrHighResFeatureVectorCreatorTest, RingCounts) {
  // Counts of an independent numpy evaluation of the same bounds.
  const struct {
    int32 pw;
    float fMin;
    float fMax;
    int32 count;
  } casesL[] = {{32, 0.5f, 1.5f, 77}, {16, 0.5f, 1.5f, 18}, {8, 0.0f, 3.2f, 20},
                {32, 0.0f, 0.5f, 8},  {64, 1.0f, 2.0f, 480}, {1, 0.0f, 9.0f, 0}};
  for (const auto& c : casesL) EXPECT_EQ(vfr_ringCount(c.pw, c.fMin, c.fMax), c.count) << c.pw;
}

TEST(VfrHighResFeatureVectorCreatorTest, PatchCentresAndProfileBinsRoundHalvesToEven) {
  const struct {
    float x;
    float y;
    int32 cx;
    int32 cy;
  } centresL[] = {{10.5f, 11.5f, 10, 12}, {12.5f, 13.49f, 12, 13}, {-0.5f, 0.51f, 0, 1}};
  for (const auto& c : centresL) {
    const ets_IntRect rL = vfr_patchSection(ets_Float2DVec(c.x, c.y), 8);
    EXPECT_EQ(rL.x1(), c.cx - 8) << c.x;
    EXPECT_EQ(rL.y1(), c.cy - 8) << c.y;
    EXPECT_EQ(rL.x2(), c.cx + 8) << c.x;
    EXPECT_EQ(rL.y2(), c.cy + 8) << c.y;
  }
  // rho · n / h with n = 4 bins and h = 8: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2,
  // 2.6 -> 3, and the last bin for the corners of the spectrum.
  const struct {
    double rho;
    int32 bin;
  } binsL[] = {{1.0, 0}, {3.0, 2}, {5.0, 2}, {5.2, 3}, {11.3, 3}, {0.0, 0}};
  for (const auto& b : binsL) EXPECT_EQ(vfr_profileBin(b.rho, 4, 8), b.bin) << b.rho;
}

TEST(VfrHighResFeatureVectorCreatorTest, PatchesAndConfidence) {
  const egp_SpatialGraph faceL = vfrTestFaceGraph(60.0f, 55.0f, 20.0f);
  const eim_ByteImage imageL = vfrTestFaceImage(120, faceL, 3);
  vfr_HighResFeatureVectorCreator creatorL = highResTestCreator();
  EXPECT_EQ(creatorL.kernelCount(), -1);
  ets_FloatVec vecL;
  // Without a profile the confidence is 1; three patches of the ring.
  EXPECT_EQ(creatorL.process(imageL, faceL, vecL), 1.0f);
  ASSERT_EQ(vecL.size(), 3 * 18);
  EXPECT_NEAR(vfrTestNorm(vecL), 1.0f, 1e-5f);
  // Each part is a unit vector of its own before the whole is normalised.
  creatorL.normalizeVectorE = false;
  creatorL.process(imageL, faceL, vecL);
  EXPECT_NEAR(vfrTestNorm(vecL), std::sqrt(3.0f), 1e-4f);
  // A positive profile: the textured face resembles it, a flat one has no
  // spectrum at all (confidence exactly 1/2); a steeper logistic moves the
  // textured face's confidence further up.
  creatorL.frqProfileVecE.size(6);
  for (int32 b = 0; b < 6; ++b) creatorL.frqProfileVecE[b] = 1.0f / static_cast<float>(b + 1);
  const float texturedL = creatorL.process(imageL, faceL, vecL);
  EXPECT_GT(texturedL, 0.5f);
  EXPECT_LT(texturedL, 1.0f);
  creatorL.confFermiFactorE = 2.5f;
  EXPECT_GT(creatorL.process(imageL, faceL, vecL), texturedL);
  eim_ByteImage flatL;
  flatL.size(120, 120);
  flatL.fill(90);
  EXPECT_EQ(creatorL.process(flatL, faceL, vecL), 0.5f);
  // No node in group 12: an empty vector and the empty profile's 1/2.
  creatorL.refGraphE.assign(vfrTestFaceGraph(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(creatorL.process(imageL, faceL, vecL), 0.5f);
  EXPECT_EQ(vecL.size(), 0);
  // A patch width the transform does not take is refused.
  creatorL.patchBitE = -1;
  creatorL.patchWidthE = 12;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }), "(nothing thrown)");
  for (int32 widthL : {-8, 1 << 16}) {
    creatorL.patchWidthE = widthL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); }).find("out of range"),
              std::string::npos)
        << widthL;
  }
}

TEST(VfrHighResFeatureVectorCreatorTest, AffineWorkImageFramesTheFaceBox) {
  const egp_SpatialGraph faceL = vfrTestFaceGraph(60.0f, 55.0f, 20.0f);
  const eim_ByteImage imageL = vfrTestFaceImage(120, faceL);
  vfr_HighResFeatureVectorCreator creatorL = highResTestCreator();
  creatorL.patchBitE = -1;
  creatorL.warpImageE = false;
  ets_FloatVec vecL;
  creatorL.process(imageL, faceL, vecL);
  // The normalised face box is 40 x 32: (16 + 40 + 8) x (16 + 32 + 8).
  EXPECT_EQ(creatorL.workImage().width(), 64);
  EXPECT_EQ(creatorL.workImage().height(), 56);
  // The box's corner, the left eye, sits at 0.75 x 16 = 12: dark there,
  // bright half a face away.
  EXPECT_LT(creatorL.workImage().row(12)[12] + 40, creatorL.workImage().row(12)[32]);
  EXPECT_EQ(vecL.size(), 5 * 18);
  creatorL.warpImageE = true;
  creatorL.process(imageL, faceL, vecL);
  EXPECT_EQ(creatorL.workImage().width(), 56);
  EXPECT_EQ(creatorL.workImage().height(), 48);
  creatorL.refGraphE.clear();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { creatorL.process(imageL, faceL, vecL); })
                .find("reference graph missing"),
            std::string::npos);
}

TEST(VfrHighResFeatureVectorCreatorTest, StoredFormsAndOlderVersions) {
  vfr_HighResFeatureVectorCreator creatorL = highResTestCreator();
  creatorL.warpImageE = false;
  creatorL.frqProfileVecE.size(2);
  creatorL.frqProfileVecE.fill(0.5f);
  creatorL.confFermiFactorE = 3.0f;
  evcTestRoundTrip(creatorL);
  const std::string textL = tarselObjectBytes(creatorL, esm_IO_ASCII);
  const auto dropped = [&](std::string textA, const std::vector<const char*>& labelsA, const char* versionA) {
    for (const char* labelL : labelsA) {
      const size_t atL = textA.find(labelL);
      if (atL == std::string::npos) return std::string("missing ") + labelL;
      const size_t endL = textA.find(labelL == std::string("frq profile vec =") ? "conf fermi" : "\n", atL);
      textA.erase(atL, (labelL == std::string("frq profile vec =") ? endL : endL + 1) - atL);
    }
    textA.replace(textA.find("1.02"), 4, versionA);
    return textA;
  };
  vfr_HighResFeatureVectorCreator readL;
  tarselReadValue(readL, dropped(textL, {"warp image ="}, "1.01"), esm_IO_ASCII);
  EXPECT_TRUE(readL.warpImageE);
  EXPECT_EQ(readL.confFermiFactorE, 3.0f);
  EXPECT_EQ(readL.frqProfileVecE.size(), 2);
  vfr_HighResFeatureVectorCreator oldL;
  tarselReadValue(oldL, dropped(textL, {"warp image =", "frq profile vec =", "conf fermi factor ="}, "1.00"),
                  esm_IO_ASCII);
  EXPECT_TRUE(oldL.warpImageE);
  EXPECT_EQ(oldL.confFermiFactorE, 1.0f);
  EXPECT_EQ(oldL.frqProfileVecE.size(), 0);
  EXPECT_EQ(oldL.patchWidthE, 16);
}
