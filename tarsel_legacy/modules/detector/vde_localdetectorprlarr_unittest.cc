/*
 * Runs detectors with fixed confidences, shifts, poses and matrices through the array and the
 * sequence, so that the expected numbers can be worked out by hand. One helper builds the arrays
 * for the fusion table, the pose check and the unknown method. Other tests cover refused arrays,
 * the stored forms with an older and a newer version, and the sequence, where each detector starts
 * from the graph placed before it.
 */
#include "tarsel_legacy/modules/detector/vde_localdetectorprlarr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_localdetectorsequence.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"

namespace {

// Detector i answers confsA[i] and moves the nodes by (10 i, 0, 0); the
// principal matrix it places is i + 1 times the identity.
vde_LocalDetectorPrlArr prlArrOf(const std::vector<float>& confsA, const char* methodA) {
  ebs_ObjectList listL;
  for (size_t i = 0; i < confsA.size(); ++i) {
    VdeFixedLocalDetector detectorL(confsA[i], ets_Float3DVec(10.0f * i, 0, 0),
                                    ets_Float2DVec(2.0f * i, -4.0f * i));
    const float kL = static_cast<float>(i + 1);
    // A different multiple per detector shows in the result whose matrix was taken, or how they
    // were mixed.
    detectorL.matE = std::make_shared<ets_Float3DMat>(kL, 0, 0, 0, kL, 0, 0, 0, kL);
    // detectorL ends with this turn of the loop, so the list needs a copy of its own.
    listL.append().assign(detectorL);
  }
  vde_LocalDetectorPrlArr arrL;
  arrL.arrE.assign(listL);
  arrL.fusionMethodE = methodA;
  return arrL;
}

}  // namespace

TEST(VdeLocalDetectorPrlArrTest, FusionRules) {
  eim_ByteImage imageL;
  imageL.size(8, 8);
  const egp_SpatialGraph inL = vdeTestGraph({{1, 0, 0, 0}, {2, 4, 0, 0}});
  struct Case {
    std::vector<float> confs;
    const char* method;
    float wantResult;
    float wantX0;  // x of node 1 in the result
    int32 wantNodes;
    float wantMat;  // principal matrix diagonal
  };
  // The tie at 0.5 goes to the second detector: shift 10, matrix 2. A negative result gives the
  // unmoved input with matrix 1. Appending 0.2 and 0.4 gives the mean 0.3 and four nodes, the
  // first still at x = 0 from the first detector. In the fused row the detector at -1 drops out: x
  // is (0.5 * 0 + 0.25 * 20) / 0.75 = 20/3.
  for (const Case& c : {
           Case{{0.2f, 0.5f, 0.5f}, "max conf", 0.5f, 10.0f, 2, 2.0f},
           Case{{0.2f, 0.5f, 0.5f}, "", 0.5f, 10.0f, 2, 2.0f},
           Case{{-0.2f, -0.5f}, "max conf", 0.0f, 0.0f, 2, 1.0f},
           Case{{0.2f, 0.4f}, "append nodes", 0.3f, 0.0f, 4, 1.0f},
           Case{{0.2f, -0.8f}, "append nodes", 0.0f, 0.0f, 2, 1.0f},
           // Weights 0.5 and 0.25 on shifts 0 and 20, matrices 1 and 3.
           Case{{0.5f, -1.0f, 0.25f}, "fuse graphs", 0.375f, 20.0f / 3.0f, 2, 5.0f / 3.0f},
           Case{{-0.5f}, "fuse graphs", 0.0f, 0.0f, 2, 1.0f},
       }) {
    SCOPED_TRACE(testing::Message() << "'" << c.method << "' " << c.confs.size());
    const vde_LocalDetectorPrlArr arrL = prlArrOf(c.confs, c.method);
    egp_SpatialGraph outL;
    EXPECT_NEAR(arrL.process(imageL, inL, outL), c.wantResult, 1e-6f);
    // Fatal on a mismatch, since the lines below read nodes by index.
    ASSERT_EQ(outL.size(), c.wantNodes);
    EXPECT_EQ(outL.spatialNode(0).idE, 1);
    EXPECT_NEAR(outL.position(0).xE, c.wantX0, 1e-5f);
    EXPECT_NEAR(outL.principalMatE.a11E, c.wantMat, 1e-5f);
    EXPECT_NEAR(outL.principalMatE.a12E, 0.0f, 1e-6f);
  }
  // Appended nodes are copies: they keep their group bits.
  egp_SpatialGraph groupedL = inL;
  // Two distinct patterns, one of them the top bit of 32, so a swapped or narrowed copy would
  // show.
  groupedL.spatialNode(0).groupsE = 0x5u;
  groupedL.spatialNode(1).groupsE = 0x80000000u;
  egp_SpatialGraph appendedL;
  prlArrOf({0.2f, 0.4f}, "append nodes").process(imageL, groupedL, appendedL);
  ASSERT_EQ(appendedL.size(), 4);
  for (int32 n = 0; n < 4; ++n) {
    // Both detectors place two nodes, so output nodes 2 and 3 are compared with input nodes 0 and
    // 1.
    EXPECT_EQ(appendedL.spatialNode(n).groupsE.valueE, groupedL.spatialNode(n % 2).groupsE.valueE)
        << n;
  }
  // The poses are (0, 0), (2, -4) and (4, -8), with the mean (2, -4).
  const ets_Float2DVec poseL = prlArrOf({0.1f, 0.1f, 0.1f}, "").pose();
  EXPECT_FLOAT_EQ(poseL.xE, 2.0f);
  EXPECT_FLOAT_EQ(poseL.yE, -4.0f);
  // An array that was never assigned answers zero here instead of throwing.
  EXPECT_EQ(vde_LocalDetectorPrlArr().pose().xE, 0.0f);
}

TEST(VdeLocalDetectorPrlArrTest, RefusesBadArraysAndMethods) {
  eim_ByteImage imageL;
  imageL.size(8, 8);
  const egp_SpatialGraph inL = vdeTestGraph({{1, 0, 0, 0}});
  egp_SpatialGraph outL;
  auto textOf = [&](const vde_LocalDetectorPrlArr& arrA) {
    return tarselThrownText<ert_Error>([&] { arrA.process(imageL, inL, outL); });
  };
  const std::string prefixL =
      "ert_Error float vde_LocalDetectorPrlArr::process( const eim_Image& imageA, const "
      "egp_SpatialGraph& inGraphA, egp_SpatialGraph& outGraphA ) const:\n";
  vde_LocalDetectorPrlArr arrL;
  EXPECT_EQ(textOf(arrL), prefixL + "array is empty");
  // A list without elements has to give the same error as no list at all.
  arrL.arrE.assign(ebs_ObjectList());
  EXPECT_EQ(textOf(arrL), prefixL + "array is empty");
  arrL.arrE.assign(ebs_IntArr());
  EXPECT_EQ(textOf(arrL), prefixL + "wrong array object (ebs_IntArr)");
  ebs_ObjectList listL;
  // A valid detector comes first, so the error is raised at the second element, after the first
  // has run.
  listL.append().assign(VdeFixedLocalDetector(0.5f, ets_Float3DVec()));
  listL.append().assign(ebs_IntArr());
  arrL.arrE.assign(listL);
  EXPECT_EQ(textOf(arrL), prefixL + "array contains wrong detector object (ebs_IntArr)");
  // The method is looked at after the array checks, so a valid element is needed to get this far.
  arrL = prlArrOf({0.5f}, "mean conf");
  EXPECT_EQ(textOf(arrL), prefixL + "Unhandled fusion method 'mean conf'");
}

TEST(VdeLocalDetectorPrlArrTest, StoredFormsAndTheOlderVersion) {
  ebs_ObjectList listL;
  // The stored element is itself a composite detector, so reading has to rebuild a nested object.
  vde_LocalDetectorSequence sequenceL;
  listL.append().assign(sequenceL);
  vde_LocalDetectorPrlArr arrL;
  arrL.arrE.assign(listL);
  arrL.fusionMethodE = "fuse graphs";
  const std::string textL = tarselObjectBytes(arrL, esm_IO_ASCII);
  EXPECT_EQ(textL.rfind("vde_LocalDetectorPrlArr 1.01\narr = ", 0), 0u) << textL;
  EXPECT_NE(textL.find("\nfusion method = \"fuse graphs\"\n"), std::string::npos) << textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_LocalDetectorPrlArr readL;
    tarselReadValue(readL, tarselObjectBytes(arrL, typeL), typeL);
    EXPECT_TRUE(readL == arrL) << typeL;
  }
  // Version 1.00 has no method: the most confident detector wins.
  std::string oldL = textL.substr(0, textL.find("\nfusion method"));
  // The first match is the version in the header, as the text begins with the class name and
  // version.
  oldL.replace(oldL.find("1.01"), 4, "1.00");
  vde_LocalDetectorPrlArr readL;
  // Set beforehand to show that reading an older form clears the method instead of keeping it.
  readL.fusionMethodE = "append nodes";
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  EXPECT_EQ(readL.fusionMethodE.length(), 0);
  std::string newerL = textL;
  newerL.replace(newerL.find("1.01"), 4, "1.02");
  // The helper answers this text when no error came, so the test asks for an error without fixing
  // its wording.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, newerL, esm_IO_ASCII); }),
            "(nothing thrown)");
}

TEST(VdeLocalDetectorSequenceTest, RunsEachOnThePreviousResult) {
  eim_ByteImage imageL;
  imageL.size(8, 8);
  const egp_SpatialGraph inL = vdeTestGraph({{1, 1, 2, 3}});
  vde_LocalDetectorSequence sequenceL;
  egp_SpatialGraph outL;
  // Without detectors the input graph is handed on unchanged with confidence 0.
  EXPECT_EQ(sequenceL.process(imageL, inL, outL), 0.0f);
  EXPECT_TRUE(outL == inL);
  sequenceL.sequenceE.append().assign(
      VdeFixedLocalDetector(0.2f, ets_Float3DVec(1, 0, 0), ets_Float2DVec(10, 20)));
  sequenceL.sequenceE.append().assign(
      VdeFixedLocalDetector(0.6f, ets_Float3DVec(0, 5, 0), ets_Float2DVec(30, 0)));
  // The mean of 0.2 and 0.6. Node (1, 2) ends at (2, 7), which holds both shifts and so proves
  // that the second detector worked on the first one's result.
  EXPECT_FLOAT_EQ(sequenceL.process(imageL, inL, outL), 0.4f);
  EXPECT_EQ(outL.position(0).xE, 2.0f);
  EXPECT_EQ(outL.position(0).yE, 7.0f);
  // The means of 10 and 30, and of 20 and 0.
  EXPECT_FLOAT_EQ(sequenceL.pose().xE, 20.0f);
  EXPECT_FLOAT_EQ(sequenceL.pose().yE, 10.0f);
  sequenceL.sequenceE.append().assign(ebs_IntArr());
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              sequenceL.process(imageL, inL, outL);
            }).find("sequence contains wrong detector object (ebs_IntArr)"),
            std::string::npos);

  vde_LocalDetectorSequence storedL;
  // Appending stores a clone and hands it back.
  const vde_LocalDetectorPrlArr elementL;
  const ebs_Object& clonedL = storedL.sequenceE.append(elementL);
  EXPECT_NE(&clonedL, &elementL);
  EXPECT_EQ(storedL.sequenceE[0], &clonedL);
  storedL.sequenceE.append(vde_LocalDetectorSequence());
  EXPECT_NE(tarselObjectBytes(storedL, esm_IO_ASCII).find("end_of_list"), std::string::npos);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    vde_LocalDetectorSequence readL;
    tarselReadValue(readL, tarselObjectBytes(storedL, typeL), typeL);
    EXPECT_EQ(readL.sequenceE.size(), 2) << typeL;
    EXPECT_TRUE(readL == storedL) << typeL;
  }
}
