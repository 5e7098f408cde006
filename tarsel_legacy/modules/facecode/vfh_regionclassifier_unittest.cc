/*
 * Runs the classifier on small synthetic faces whose brightness changes at a known column, so that
 * the expected confidence can be worked out by hand. The mean-grey feature stands in for a trained
 * one and records the window it was given, which shows the region's size and place as well as the
 * rating. The fixture moves both the home folder and the current directory into temporary folders,
 * so a saved region can be looked for in either without touching the user's files.
 */
#include "tarsel_legacy/modules/facecode/vfh_regionclassifier.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/cascadefeature/erf_cascadefeature.h"
#include "tarsel_legacy/modules/facecode/vfh_featuretestsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"

namespace {

// A 60 × 60 carrier: grey |leftA| left of column 30, |rightA| from it on;
// landmarks at the given place.
epi_CommonDCR regionTestCarrier(uint8 leftA, uint8 rightA, float dxA = 0.0f) {
  eim_ByteImage imageL;
  imageL.size(60, 60);
  for (int32 y = 0; y < 60; ++y) {
    // The edge moves with the landmarks: with dxA at 6, columns 0 to 35 are left grey and 36 to 59
    // right grey.
    for (int32 x = 0; x < 60; ++x) imageL.row(y)[x] = static_cast<float>(x) < 30.0f + dxA ? leftA : rightA;
  }
  return vfrTestCarrier(imageL, vfrTestGraph({{0, 20 + dxA, 20}, {1, 40 + dxA, 20}, {2, 30 + dxA, 35}}));
}

// The region 20 × 20 around the reference's nose, its left half left of
// the face's middle.
vfh_RegionClassifier regionTestClassifier(VfhTestMeanFeature*& featureA) {
  vfh_RegionClassifier classifierL;
  classifierL.refGraphE.assign(vfrTestGraph({{0, 20, 20}, {1, 40, 20}, {2, 30, 35}}));
  // The nose at (30, 35) is the centre of this square, so a face edge through the nose splits the
  // region into two halves of 10 columns.
  classifierL.refRegionE.set(20, 25, 40, 45);
  featureA = new VfhTestMeanFeature(20, 20);
  // The classifier's reference takes the feature over; the caller's pointer only looks at what was
  // recorded and must not be used once the classifier has let go of it.
  classifierL.featureE.ptrE.adoptNew(featureA);
  return classifierL;
}

// Keeps the environment and the current directory of the process apart from the tests. Both are
// shared by the whole test program, so what SetUp() changes TearDown() has to put back.
class VfhRegionClassifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* homeL = getenv("VESK_HOME");
    if (homeL != nullptr) oldHome_ = homeL;
    // An unset variable and an empty one are different states, so the flag is kept beside the
    // text.
    hadHome_ = homeL != nullptr;
    setenv("VESK_HOME", home_.path().c_str(), 1);
    // A switch inherited from the caller's shell would make the test that expects no file fail.
    unsetenv("VESK_TARSEL_WORK_IMAGE");
    char cwdL[4096];
    oldCwd_ = getcwd(cwdL, sizeof cwdL) != nullptr ? cwdL : "";
    ASSERT_EQ(chdir(cwd_.path().c_str()), 0);
  }
  void TearDown() override {
    unsetenv("VESK_TARSEL_WORK_IMAGE");
    if (hadHome_) {
      setenv("VESK_HOME", oldHome_.c_str(), 1);
    } else {
      unsetenv("VESK_HOME");
    }
    if (!oldCwd_.empty()) {
      // The directory is left here because the folder members are destroyed only after TearDown(),
      // and one of them is still the current directory.
      EXPECT_EQ(chdir(oldCwd_.c_str()), 0);
    }
  }
  TarselTestFolder home_;
  TarselTestFolder cwd_;
  std::string oldHome_;
  std::string oldCwd_;
  bool hadHome_ = false;
};

// Checks the rating and the alignment together, then that a plain run leaves no image behind in
// either folder.
TEST_F(VfhRegionClassifierTest, ConfidenceFromTheAlignedRegion) {
  struct Case {
    uint8 left, right;
    float confidence;
  };
  // Activity -1, 0 and 1: confidence 0, 0.5 and 1.
  for (const Case& c : {Case{0, 0, 0.0f}, Case{0, 255, 0.5f}, Case{255, 255, 1.0f}}) {
    VfhTestMeanFeature* featureL = nullptr;
    const vfh_RegionClassifier classifierL = regionTestClassifier(featureL);
    // The face 6 pixels to the right: the region follows it.
    epi_CommonDCR dcrL = regionTestCarrier(c.left, c.right, 6.0f);
    epi_runModule(classifierL, dcrL);
    // Had the region stayed at columns 20 to 40, the edge at 36 would leave 4 of 20 columns white
    // and the middle case at 0.2, not 0.5. One whole column counts 0.05, so the tolerance allows
    // for blending at the edge but not for a shift by a pixel.
    EXPECT_NEAR(dcrL.confidence(), c.confidence, 0.03f) << int(c.left) << " " << int(c.right);
    EXPECT_EQ(featureL->imageWidthE, 20);
    EXPECT_EQ(featureL->imageHeightE, 20);
    EXPECT_EQ(featureL->xE, 0);
  }
  // No crop is kept anywhere.
  EXPECT_FALSE(std::filesystem::exists(cwd_.path() + "/workImage.bmp"));
  std::string pathL;
  ASSERT_TRUE(vfh_regionWorkImagePath(pathL));
  // rfind() with start 0 can match only at the beginning, so this asks whether the path lies under
  // the test's home folder.
  EXPECT_EQ(pathL.rfind(home_.path(), 0), 0u) << pathL;
  EXPECT_FALSE(std::filesystem::exists(pathL));
}

// Covers the switch: a private file when it is 1, replacement on the next run, and no file for
// another value.
TEST_F(VfhRegionClassifierTest, WorkImageOnlyWhenAskedAndPrivate) {
  setenv("VESK_TARSEL_WORK_IMAGE", "1", 1);
  VfhTestMeanFeature* featureL = nullptr;
  const vfh_RegionClassifier classifierL = regionTestClassifier(featureL);
  epi_CommonDCR dcrL = regionTestCarrier(0, 255);
  epi_runModule(classifierL, dcrL);
  std::string pathL;
  ASSERT_TRUE(vfh_regionWorkImagePath(pathL));
  struct stat infoL {};
  ASSERT_EQ(stat(pathL.c_str(), &infoL), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions alone.
  EXPECT_EQ(infoL.st_mode & 0777, 0600u);
  // "BM" are the first two bytes of a BMP file, so the content was written and not just an empty
  // file created.
  EXPECT_EQ(home_.read(pathL).substr(0, 2), "BM");
  EXPECT_FALSE(std::filesystem::exists(cwd_.path() + "/workImage.bmp"));
  // The next run replaces it.
  epi_runModule(classifierL, dcrL);
  EXPECT_EQ(stat(pathL.c_str(), &infoL), 0);
  // Another value than 1 writes nothing.
  std::filesystem::remove(pathL);
  setenv("VESK_TARSEL_WORK_IMAGE", "yes", 1);
  epi_runModule(classifierL, dcrL);
  EXPECT_FALSE(std::filesystem::exists(pathL));
}

// Goes through the limits of the region, then the missing references, then the stored text.
TEST_F(VfhRegionClassifierTest, RefusalsAndStoredForm) {
  const std::string sigL = "void vfh_RegionClassifier::inProcess() const:\n";
  VfhTestMeanFeature* featureL = nullptr;
  vfh_RegionClassifier classifierL = regionTestClassifier(featureL);
  // A region of no pixels is rated as the feature rates it; one beyond 32
  // bits is refused.
  classifierL.refRegionE.set(20, 25, 20, 45);
  epi_CommonDCR dcrL = regionTestCarrier(0, 255);
  epi_runModule(classifierL, dcrL);
  // The feature answers -1 for an empty window, which the classifier turns into a confidence of 0.
  EXPECT_EQ(featureL->imageWidthE, 0);
  EXPECT_FLOAT_EQ(dcrL.confidence(), 0.0f);
  // The lowest 32-bit value is written as a difference because 2147483648 does not fit an int
  // before the sign is applied. The width is then 4294967295, while the height stays 20.
  classifierL.refRegionE.set(-2147483647 - 1, 25, 2147483647, 45);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(classifierL, dcrL); })
                .find(sigL + "region 4294967295 x 20 is too large"),
            std::string::npos);
  classifierL.featureE.clear();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(classifierL, dcrL); }).find(sigL + "feature missing"),
            std::string::npos);
  // The feature is still missing here, so the message also shows that the graph is checked first.
  classifierL.refGraphE.clear();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(classifierL, dcrL); }).find(sigL + "ref graph missing"),
            std::string::npos);

  vfh_RegionClassifier storedL;
  storedL.refGraphE.assign(vfrTestGraph({{0, 20, 20}, {1, 40, 20}}));
  storedL.refRegionE.set(1, 2, 30, 40);
  storedL.featureE.assign(erf_CascadeFeature());
  evcTestRoundTrip(storedL);
  const std::string textL = tarselObjectBytes(storedL, esm_IO_ASCII);
  // The blanks after each label are part of the check: the three values have to start in the same
  // column.
  for (const char* lineL : {"\n1.00\nref graph =  ebs_ObjectRef to egp_SpatialGraph", "\nref region = ", "\nfeature =    ebs_ObjectRef to erf_CascadeFeature"}) {
    EXPECT_NE(textL.find(lineL), std::string::npos) << lineL << textL;
  }
}

}  // namespace
