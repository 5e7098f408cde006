/*
 * Checks the advanced face detector on synthetic scenes, from settings to found records. A helper
 * builds a small detector whose pre channel is the first stage of its main cascade; each test
 * changes a few fields of a fresh copy and then runs process or init, since scales, hit limit and
 * clipped stages are derived there and not in the setters. Failures are judged by the text of the
 * thrown error. Stored forms are judged by writing the object again and comparing bytes.
 */
#include "tarsel_legacy/modules/facefinder/vlf_advanceddetector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_facetestsupport.h"

namespace {

// Pre channel: the first stage of the face cascade; main channel: the
// whole cascade (|stagesA| stages). Reference distance 6 at scale 1.
vlf_AdvancedDetector advDetDetector(int32 stagesA = 2) {
  vlf_AdvancedDetector detL;
  detL.patchSizeE.widthE = detL.patchSizeE.heightE = chanDetPatch;
  detL.scaleStepE = 1.1f;
  // Distances are divided by the reference distance of 6, so 6 to 30 gives scales 1 to 5.
  detL.minDistanceE = 6.0f;
  detL.maxDistanceE = 30.0f;
  detL.overlapThrE = 0.3f;
  detL.outlierRollDevE = 10.0f;
  detL.outlierLogScaleDevE = 0.3f;
  detL.outlierCenterDevE = 0.3f;
  detL.rollRefinementE = false;
  // With an internal part of 0 this gives a hit limit of 1 and clips no stage; the field's default
  // of -1 would raise the limit to 2.
  detL.externalSensitivityE = 0;
  vlf_CompactRectFeature preL = chanDetBandFeature(1);
  detL.preChannelsE.append(preL);
  detL.mainChannelsE.append(chanDetBandFeature(stagesA));
  // Nodes 1 and 2 lie at x = 3 and x = 9 on the same row, which makes the reference distance 6;
  // init throws if either id below is not in the graph.
  detL.refGraphE.assign(vdeTestGraph({{1, 3, 3, 0}, {2, 9, 3, 0}}));
  detL.refId1E = 1;
  detL.refId2E = 2;
  return detL;
}

std::vector<vde_DetInfo> advDetRun(const vlf_AdvancedDetector& detA, const eim_ByteImage& imageA,
                                   const ets_IntRect& regionA = ets_IntRect()) {
  vde_DetInfoArr arrL;
  EXPECT_EQ(detA.process(imageA, regionA, arrL), arrL.sizeE);
  std::vector<vde_DetInfo> outL;
  for (int32 i = 0; i < arrL.sizeE; ++i) outL.push_back(arrL[i]);
  return outL;
}

// The scene holds no face, so the text comes from the setup checks of init, process or the work
// image, whichever throws first.
std::string advDetError(const vlf_AdvancedDetector& detA) {
  return tarselThrownText<ert_Error>([&] { advDetRun(detA, chanDetScene(40, 40, {})); });
}

}  // namespace

TEST(VlfAdvancedDetectorTest, FindsAndExcludes) {
  vlf_AdvancedDetector detL = advDetDetector();
  const eim_ByteImage sceneL = chanDetScene(160, 120, {{50, 40, 36, false}, {110, 10, 36, false}});
  const auto nearL = [](const vde_DetInfo& rA, float xA, float yA) {
    // The centre lies 6 patch pixels from the upper left corner, times the record's scale. The
    // face at (50, 40) with side 36 has its centre at 50 + 18 = 68 and 40 + 18 = 58, the point
    // asked for below.
    const float cxL = rA.ulsE.xE + 6.0f * rA.ulsE.zE;
    const float cyL = rA.ulsE.yE + 6.0f * rA.ulsE.zE;
    // The positive act keeps out the default record, whose act is -1.
    return rA.actE > 0.0f && std::fabs(cxL - xA) < 5.0f && std::fabs(cyL - yA) < 5.0f;
  };
  const auto countNearL = [&](const std::vector<vde_DetInfo>& rA, float xA, float yA) {
    int32 nL = 0;
    for (const vde_DetInfo& r : rA) nL += nearL(r, xA, yA) ? 1 : 0;
    return nL;
  };
  const std::vector<vde_DetInfo> bothL = advDetRun(detL, sceneL);
  EXPECT_GE(countNearL(bothL, 68, 58), 1);
  EXPECT_GE(countNearL(bothL, 128, 28), 1);
  // A rectangle over the first face removes it; one outside the region
  // changes nothing.
  detL.attachObject(ets_IntRect(45, 35, 90, 80));
  // The rectangle spans x 45 to 90 and y 35 to 80, around the first face (50 to 86, 40 to 76) and
  // clear of the second, which starts at x = 110.
  const std::vector<vde_DetInfo> oneL = advDetRun(detL, sceneL);
  EXPECT_EQ(countNearL(oneL, 68, 58), 0);
  EXPECT_GE(countNearL(oneL, 128, 28), 1);
  // Without the reset the first rectangle would stay attached and still hide the face at (68, 58).
  detL.reset();
  detL.attachObject(ets_IntRect(0, 100, 20, 120));
  const std::vector<vde_DetInfo> regionL = advDetRun(detL, sceneL, ets_IntRect(30, 20, 100, 100));
  EXPECT_GE(countNearL(regionL, 68, 58), 1);
  // Covering the whole region: no window is judged, the default record
  // comes back (in image coordinates).
  detL.attachObject(ets_IntRect(0, 0, 160, 120));
  const std::vector<vde_DetInfo> noneL = advDetRun(detL, sceneL, ets_IntRect(30, 20, 100, 100));
  ASSERT_EQ(noneL.size(), 1u);
  EXPECT_FLOAT_EQ(noneL[0].actE, -1.0f);
  EXPECT_FLOAT_EQ(noneL[0].ulsE.xE, 30.0f);
  // Zero shows that the windows were skipped before judging, not judged and rejected.
  EXPECT_EQ(detL.windowsScanned(), 0);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              detL.attachObject(ebs_IntArr());
            }).find("excluded region must be ets_IntRect"),
            std::string::npos);
}

TEST(VlfAdvancedDetectorTest, SensitivityAndRange) {
  struct Case {
    int32 internal;
    float external;
    int32 hitLimit, clipped;
  };
  // The rounded external part is added to the internal one. A negative sum raises the hit limit (2
  // - 4 = -2 gives 1 + 2 = 3), a positive sum clips that many stages. In the last case 0.5 rounds
  // to 0, so the sum is 1 and one stage goes.
  for (const Case& c : {Case{0, -1, 2, 0}, Case{0, 0, 1, 0}, Case{0, 3, 1, 3}, Case{2, -4, 3, 0},
                        Case{1, 0.5f, 1, 1}}) {
    // Four stages, so that clipping three still leaves one active.
    vlf_AdvancedDetector detL = advDetDetector(4);
    detL.internalSensitivityE = c.internal;
    detL.setSensitivity(c.external);
    detL.init();
    EXPECT_EQ(detL.hitLimit(), c.hitLimit) << c.internal << " " << c.external;
    EXPECT_EQ(detL.clippedStages(), c.clipped) << c.internal << " " << c.external;
    EXPECT_EQ(detL.mainChannelsE.channel(0).activeStages(), 4 - c.clipped);
  }
  vlf_AdvancedDetector detL = advDetDetector();
  detL.setRange(60.0f, 12.0f);  // min above max: both from max
  detL.init();
  // 12 / 6 = 2 for both ends; the stored minimum stays 60, as the check after the next call shows.
  EXPECT_FLOAT_EQ(detL.minScale(), 2.0f);
  EXPECT_FLOAT_EQ(detL.maxScale(), 2.0f);
  // Within 0.1 nothing changes.
  detL.setRange(60.05f, 12.05f);
  EXPECT_FLOAT_EQ(detL.minDistanceE, 60.0f);
  // The arguments are start and width, so the end is -45.05 + 90.05 = 45 and the start moves by
  // just 0.05.
  detL.setRollRange(-45.05f, 90.05f);
  EXPECT_FLOAT_EQ(detL.minRollE, -45.0f);
  detL.setRollRange(0.0f, 180.0f);
  EXPECT_FLOAT_EQ(detL.maxRollE, 180.0f);
  detL.setRange(0.6f, 0.6f);
  detL.init();
  // 0.6 / 6 would be 0.1; the smallest scale is held at 0.2.
  EXPECT_FLOAT_EQ(detL.minScale(), 0.2f);
}

TEST(VlfAdvancedDetectorTest, Errors) {
  struct Case {
    const char* name;
    void (*change)(vlf_AdvancedDetector&);
    const char* want;
  };
  const Case casesL[] = {
      {"ref ids", [](vlf_AdvancedDetector& d) { d.refId2E = 7; },
       "void vlf_AdvancedDetector::init() const:\nCould not determine "
       "reference distance in "
       "reference graph"},
      {"patch", [](vlf_AdvancedDetector& d) { d.patchSizeE.widthE = 14; },
       "void vlf_AdvancedDetector::init() const:\npatch size mismatch"},
      {"no channels", [](vlf_AdvancedDetector& d) { d.mainChannelsE.featureListE.free(); },
       "int32 vlf_AdvancedDetector::process( const eim_ByteImage& imageA, "
       "const ets_IntRect& "
       "regionA, vde_DetInfoArr& infoArrA ) const:\nno active channels"},
      {"scale step", [](vlf_AdvancedDetector& d) { d.scaleStepE = 0.9f; },
       "void vlf_AdvancedDetector::init() const:\nscale step must exceed 1"},
      // The reference distance is checked first.
      {"ref ids and scale step",
       [](vlf_AdvancedDetector& d) {
         d.refId2E = 7;
         d.scaleStepE = 0.9f;
       },
       "void vlf_AdvancedDetector::init() const:\nCould not determine "
       "reference distance in reference graph"},
      {"border", [](vlf_AdvancedDetector& d) { d.borderHeightE = 40; },
       "void vlf_AdvancedDetector::createWorkImage() const:\n borderHeightE >= "
       "32"},
  };
  for (const Case& c : casesL) {
    // A fresh detector per case keeps one change from hiding the error of the next.
    vlf_AdvancedDetector detL = advDetDetector();
    c.change(detL);
    EXPECT_NE(advDetError(detL).find(c.want), std::string::npos) << c.name << advDetError(detL);
  }
}

TEST(VlfAdvancedDetectorTest, StoredForms) {
  vlf_AdvancedDetector detL = advDetDetector();
  detL.internalSensitivityE = 2;
  detL.sectionHeightE = 16;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(detL, typeL);
    ebs_ObjectRef refL;
    esm_InMemStream inL(bytesL.data(), static_cast<int64>(bytesL.size()), typeL);
    refL.read(inL);
    ASSERT_TRUE(refL.ptrE->classId().isDerivedFrom(vlf_AdvancedDetector::staticClassId()));
    // Bytes are compared because operator== is true for any detector and would prove nothing here.
    EXPECT_EQ(tarselObjectBytes(*refL.ptrE, typeL), bytesL);
  }
  // Version 1.00: one sensitivity (the external part), no local detector.
  std::string oldL = tarselObjectBytes(detL, esm_IO_ASCII);
  oldL.replace(oldL.find("1.02"), 4, "1.00");
  const size_t fromL = oldL.find("internal sensitivity =");
  const size_t toL = oldL.find("min variance =");
  // One line takes the place of both the internal and the external sensitivity.
  oldL.replace(fromL, toL - fromL, "sensitivity = -3\n");
  oldL.erase(oldL.find("local detector ="));
  vlf_AdvancedDetector readL;
  // A marker value: the old form has no internal part, so reading must leave the 5 alone.
  readL.internalSensitivityE = 5;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  EXPECT_EQ(readL.externalSensitivityE, -3);
  EXPECT_EQ(readL.internalSensitivityE, 5);
  // A refused scale step leaves the detector as it was.
  std::string badL = tarselObjectBytes(detL, esm_IO_ASCII);
  const size_t posL = badL.find("scale step =                  1.1");
  // Exactly 1 is the edge of the refused range, since the step must exceed 1.
  badL.replace(posL, 34, "scale step =                  1");
  vlf_AdvancedDetector keptL = advDetDetector();
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(keptL, badL, esm_IO_ASCII);
            }).find("scale step must exceed 1"),
            std::string::npos);
  EXPECT_FLOAT_EQ(keptL.scaleStepE, 1.1f);
}
