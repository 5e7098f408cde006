/*
 * Runs the channel detector on small synthetic scenes and checks its records, work state, error
 * texts and stored form. The helpers build a detector from one named band feature and one channel
 * entry, run a pass over a scene, and collect either the records or the text of a thrown error. A
 * test typically takes that valid detector, changes a few public fields or calls a setter, and
 * then lets process or init build the channels from the result. Error texts are compared as
 * substrings, so the wording and line breaks in the expected strings must match what the detector
 * throws. Positions are checked through the window centre, which is the record's corner plus half
 * the patch times its scale.
 */
#include "tarsel_legacy/modules/facefinder/vlf_channeldetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_stringlistobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_facetestsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_sequence.h"

namespace {

// The name has to come first, since a channel entry refers to the features by it. One feature
// makes a main feature only; with two, the first serves as the prescan feature.
ebs_ObjectList chanDetEntry(const char* nameA,
                            std::initializer_list<const vlf_Feature*> featuresA) {
  ebs_ObjectList entryL;
  entryL.append(ebs_StringObj(ebs_String(nameA)));
  for (const vlf_Feature* fL : featuresA) entryL.append(*fL);
  return entryL;
}

// The first string is the feature entry's name and each later one is a command that asks for one
// channel, so {"band", "reference;", "roll 90;"} asks for two channels on the same feature.
ebs_StringListObj chanDetChannel(std::initializer_list<const char*> stringsA) {
  ebs_StringListObj channelL;
  for (const char* sL : stringsA) channelL.valueE.append(ebs_String(sL));
  return channelL;
}

// A detector over the band feature: channel "band" with the given
// instructions (upright by default).
vlf_ChannelDetector chanDetDetector(std::initializer_list<const char*> channelA = {"band",
                                                                                   "reference;"}) {
  vlf_ChannelDetector detL;
  detL.patchSizeE.widthE = detL.patchSizeE.heightE = chanDetPatch;
  // The field starts at 0, which init refuses, so a usable detector needs a step above 1.
  detL.scaleStepE = 1.1f;
  detL.minDefaultScaleE = 1.0f;
  detL.overlapThrE = 0.3f;
  detL.outlierRollDevE = 10.0f;
  detL.outlierLogScaleDevE = 0.3f;
  detL.outlierCenterDevE = 0.3f;
  // Refinement is on by default and would turn a found record away from its channel's roll; with
  // it off, the tests can expect exactly 0 or 90 degrees.
  detL.rollRefinementE = false;
  const vlf_CompactRectFeature featureL = chanDetBandFeature();
  detL.featureListE.append(chanDetEntry("band", {&featureL}));
  detL.channelListE.append(chanDetChannel(channelA));
  // The two nodes lie 6 apart, half the patch width of 12. setRange divides face sizes by this
  // distance, so a size of 12 pixels means scale 2.
  detL.refGraphE.assign(vdeTestGraph({{1, 3, 3, 0}, {2, 9, 3, 0}}));
  detL.refId1E = 1;
  detL.refId2E = 2;
  return detL;
}

// Copies the records out of the detector's own array type and checks on the way that the returned
// number agrees with the array's size.
std::vector<vde_DetInfo> chanDetRun(const vlf_ChannelDetector& detA, const eim_ByteImage& imageA,
                                    const ets_IntRect& regionA = ets_IntRect()) {
  vde_DetInfoArr arrL;
  const int32 nL = detA.process(imageA, regionA, arrL);
  EXPECT_EQ(nL, arrL.sizeE);
  std::vector<vde_DetInfo> outL;
  for (int32 i = 0; i < arrL.sizeE; ++i) outL.push_back(arrL[i]);
  return outL;
}

// Makes a full pass on an empty 40 by 40 scene instead of calling init alone, because some checks,
// such as the one for active channels, are made by process and its helpers and not by init.
std::string chanDetInitError(const vlf_ChannelDetector& detA) {
  return tarselThrownText<ert_Error>([&] {
    const eim_ByteImage imageL = chanDetScene(40, 40, {});
    vde_DetInfoArr arrL;
    detA.process(imageL, ets_IntRect(), arrL);
  });
}

}  // namespace

TEST(VlfChannelDetectorTest, FindsFacesInImageCoordinates) {
  const vlf_ChannelDetector detL = chanDetDetector();
  // The pattern's corner is (50, 40) and its side 36, so its centre is (68, 58) and its scale 36 /
  // 12 = 3.
  const eim_ByteImage sceneL = chanDetScene(160, 120, {{50, 40, 36, false}});
  struct Case {
    ets_IntRect region;
  };
  // The whole image, a region around the face, and a region outside the
  // image (which scans the whole image).
  for (const Case& c : {Case{ets_IntRect()}, Case{ets_IntRect(30, 20, 110, 100)},
                        Case{ets_IntRect(200, 200, 300, 300)}}) {
    const std::vector<vde_DetInfo> recordsL = chanDetRun(detL, sceneL, c.region);
    ASSERT_FALSE(recordsL.empty());
    const vde_DetInfo bestL = chanDetBest(recordsL);
    EXPECT_GT(bestL.actE, 0.0f);
    // The record holds the window's top left corner and, in zE, its scale; 6 is half the patch. A
    // window at x = 50 with scale 3 gives 50 + 18 = 68. Comparing centres keeps the check steady
    // when the best scale is a little off the pattern's.
    const float cxL = bestL.ulsE.xE + 6.0f * bestL.ulsE.zE;
    const float cyL = bestL.ulsE.yE + 6.0f * bestL.ulsE.zE;
    EXPECT_NEAR(cxL, 68.0f, 4.0f) << c.region.x1();
    EXPECT_NEAR(cyL, 58.0f, 4.0f) << c.region.x1();
    // The pattern's own scale is 3; the cascade fires best a few steps
    // below.
    EXPECT_GT(bestL.ulsE.zE, 2.0f) << c.region.x1();
    EXPECT_LT(bestL.ulsE.zE, 3.5f) << c.region.x1();
    EXPECT_FLOAT_EQ(bestL.rollE, 0.0f);
  }
  EXPECT_GT(detL.windowsScanned(), 0);
}

TEST(VlfChannelDetectorTest, FallbackRecord) {
  const vlf_ChannelDetector detL = chanDetDetector();
  // Smaller than one window: nothing is scanned, the default record comes
  // back with act −1.
  const std::vector<vde_DetInfo> tinyL = chanDetRun(detL, chanDetScene(10, 10, {}));
  // A pass without a face still returns one record, so callers must look at actE and not at the
  // count to learn whether something was found.
  ASSERT_EQ(tinyL.size(), 1u);
  EXPECT_FLOAT_EQ(tinyL[0].actE, -1.0f);
  EXPECT_EQ(detL.windowsScanned(), 0);
  // No face: the best window, in image coordinates also with a region.
  const eim_ByteImage emptyL = chanDetScene(80, 60, {});
  const std::vector<vde_DetInfo> wholeL = chanDetRun(detL, emptyL);
  ASSERT_EQ(wholeL.size(), 1u);
  EXPECT_FLOAT_EQ(wholeL[0].actE, -1.0f);
  const std::vector<vde_DetInfo> regionL = chanDetRun(detL, emptyL, ets_IntRect(20, 10, 80, 60));
  ASSERT_EQ(regionL.size(), 1u);
  // The region starts at (20, 10). A record left in the region's own coordinates could fall below
  // these bounds, so they check that the offset is added to the fallback record as well.
  EXPECT_GE(regionL[0].ulsE.xE, 20.0f);
  EXPECT_GE(regionL[0].ulsE.yE, 10.0f);
}

TEST(VlfChannelDetectorTest, RollChannels) {
  // Two commands for the same feature, upright and turned by 90 degrees. The blanks around the
  // second command must not matter to the parser.
  vlf_ChannelDetector detL = chanDetDetector({"band", "reference;", " roll 90 ; "});
  // The default roll range keeps only the upright channel, which sees the
  // turned face at most weakly.
  const eim_ByteImage turnedL = chanDetScene(120, 120, {{40, 40, 36, true}});
  const float uprightActL = chanDetBest(chanDetRun(detL, turnedL)).actE;
  EXPECT_EQ(detL.mainChannels(), 1);
  // The range runs from −45 to 135 degrees and so takes in both 0 and 90. No init call is needed
  // here: the next pass rebuilds the channels, which the count of 2 below shows.
  detL.setRollRange(-45.0f, 180.0f);
  const vde_DetInfo bestL = chanDetBest(chanDetRun(detL, turnedL));
  EXPECT_EQ(detL.mainChannels(), 2);
  ASSERT_GT(bestL.actE, uprightActL);
  EXPECT_FLOAT_EQ(bestL.rollE, 90.0f);
  EXPECT_EQ(bestL.gdxE, 1);
  // The turned pattern starts at x = 40 with side 36, so its centre is 40 + 18 = 58.
  EXPECT_NEAR(bestL.ulsE.xE + 6.0f * bestL.ulsE.zE, 58.0f, 4.0f);
}

TEST(VlfChannelDetectorTest, SectionsGiveTheSameResult) {
  const eim_ByteImage sceneL = chanDetScene(100, 90, {{20, 30, 30, false}});
  vlf_ChannelDetector wholeL = chanDetDetector();
  // Borders with softening are switched on so that the comparison also covers the border rows
  // while the band moves.
  wholeL.borderWidthE = 3;
  wholeL.borderHeightE = 2;
  wholeL.borderSofteningE = 0.7f;
  const std::vector<vde_DetInfo> wantL = chanDetRun(wholeL, sceneL);
  // A band of the patch height and the grid's step (the rows one grid row
  // evaluates) and a higher one move down the image.
  for (int32 sectionL : {14, 20}) {
    vlf_ChannelDetector bandL = wholeL;
    bandL.sectionHeightE = sectionL;
    const std::vector<vde_DetInfo> gotL = chanDetRun(bandL, sceneL);
    ASSERT_EQ(gotL.size(), wantL.size()) << sectionL;
    for (size_t i = 0; i < gotL.size(); ++i) {
      EXPECT_FLOAT_EQ(gotL[i].actE, wantL[i].actE);
      EXPECT_FLOAT_EQ(gotL[i].ulsE.xE, wantL[i].ulsE.xE);
      EXPECT_FLOAT_EQ(gotL[i].ulsE.yE, wantL[i].ulsE.yE);
      EXPECT_FLOAT_EQ(gotL[i].ulsE.zE, wantL[i].ulsE.zE);
    }
    // The raw hits are compared too, since merging could hide a window that was lost or judged
    // twice at the edge of a band.
    EXPECT_EQ(bandL.rawHits().sizeE, wholeL.rawHits().sizeE);
  }
  vlf_ChannelDetector lowL = wholeL;
  // 13 rows hold one patch of 12 but not the grid step of 2 on top of it, so the refusal comes
  // when the band is moved.
  lowL.sectionHeightE = chanDetPatch + 1;  // the grid's rows need 14
  EXPECT_NE(chanDetInitError(lowL).find("blf_ChannelDetector_updateIntImageSection:"
                                        "\nsectionHeightE (13) too low"),
            std::string::npos);
  // 11 rows do not even hold one patch; this is caught earlier, when the section images are
  // created, and has its own text.
  lowL.sectionHeightE = chanDetPatch - 1;
  EXPECT_NE(chanDetInitError(lowL).find("void vlf_ChannelDetector::createSectionIntImages() "
                                        "const:\nsectionHeightE (11) too low"),
            std::string::npos);
}

// A positive sensitivity becomes a number of clipped stages and leaves the hit limit at 1; a
// negative one raises the limit, so −2 gives 1 + 2 = 3. The value is rounded to a whole number
// first: 0.5 becomes 0 and 1.5 becomes 2.
TEST(VlfChannelDetectorTest, SensitivityAndClipping) {
  struct Case {
    float sensitivity;
    int32 hitLimit, clipped;
  };
  // Halves round to the even neighbour.
  for (const Case& c :
       {Case{2, 1, 2}, Case{-2, 3, 0}, Case{0.5f, 1, 0}, Case{1.5f, 1, 2}, Case{0, 1, 0}}) {
    vlf_ChannelDetector detL = chanDetDetector({"band", "reference;", " reference; "});
    // Four stages: the feature, shared by both channels, is clipped twice.
    vlf_CompactRectFeature fourL = chanDetBandFeature(4);
    // The helper has already entered a feature named "band"; the table is emptied so that the name
    // stands for the four-stage feature alone.
    detL.featureListE.free();
    detL.featureListE.append(chanDetEntry("band", {&fourL}));
    detL.setSensitivity(c.sensitivity);
    detL.init();
    EXPECT_EQ(detL.hitLimit(), c.hitLimit) << c.sensitivity;
    EXPECT_EQ(detL.clippedStages(), c.clipped) << c.sensitivity;
    ASSERT_EQ(detL.mainChannels(), 2);
    // Both channels clip the one shared feature, so the loss doubles: with 2 clipped stages, 4 − 2
    // · 2 = 0 remain. The count does not go below 0.
    EXPECT_EQ(detL.mainChannel(0).activeStages(), std::max(0, 4 - 2 * c.clipped)) << c.sensitivity;
  }
  // Without a set sensitivity the stored defaults count.
  vlf_ChannelDetector detL = chanDetDetector({"band", "clip stages = 1;"});
  // Without a call of setSensitivity the private values stay at −1, which marks them as not set,
  // and init takes these defaults. The clipping ordered by the command comes on top of the default
  // one.
  detL.defaultHitLimitE = 4;
  detL.defaultClippedStagesE = 1;
  detL.init();
  EXPECT_EQ(detL.hitLimit(), 4);
  EXPECT_EQ(detL.mainChannel(0).activeStages(), 0);
}

// Each case spoils one setting of a detector that otherwise works, so the expected text can come
// only from that change.
TEST(VlfChannelDetectorTest, InitErrors) {
  struct Case {
    const char* name;
    void (*change)(vlf_ChannelDetector&);
    const char* want;
  };
  const Case casesL[] = {
      {"missing name",
       [](vlf_ChannelDetector& d) {
         d.channelListE.append(chanDetChannel({"eye", "reference;"}));
       },
       "void vlf_ChannelDetector::init() const:\ncould not find feature of "
       "name 'eye'"},
      {"prescan mismatch",
       [](vlf_ChannelDetector& d) {
         const vlf_CompactRectFeature fL = chanDetBandFeature();
         // Two features make a prescan and a main one, while the "band" entry has just a main one.
         // Together the channels give one prescan feature against two main ones, which init
         // refuses.
         d.featureListE.append(chanDetEntry("two", {&fL, &fL}));
         d.channelListE.append(chanDetChannel({"two", "reference;"}));
       },
       "void vlf_ChannelDetector::init() const:\nnumbers of prescan features "
       "and main features "
       "differ"},
      {"no channels", [](vlf_ChannelDetector& d) { d.channelListE.free(); },
       "int32 vlf_ChannelDetector::process( const eim_ByteImage& imageA, const "
       "ets_IntRect& "
       "regionA, vde_DetInfoArr& infoArrA ) const:\nno active channels"},
      {"rolled away",
       [](vlf_ChannelDetector& d) {
         // The table is not empty here, but a roll of 180 lies outside the default roll range, so
         // its only channel is dropped and the pass ends with the same error as an empty table.
         d.channelListE.free();
         d.channelListE.append(chanDetChannel({"band", "roll 180;"}));
       },
       "no active channels"},
      {"scale step", [](vlf_ChannelDetector& d) { d.scaleStepE = 1.0f; },
       "void vlf_ChannelDetector::init() const:\nscale step must exceed 1"},
      {"scale", [](vlf_ChannelDetector& d) { d.minDefaultScaleE = 0.0f; },
       "void vlf_ChannelDetector::init() const:\nscales must be positive"},
      {"border", [](vlf_ChannelDetector& d) { d.borderHeightE = 32; },
       "void vlf_ChannelDetector::createWorkImage() const:\n borderHeightE >= "
       "32"},
      {"patch size", [](vlf_ChannelDetector& d) { d.patchSizeE.widthE = 14; },
       "void vlf_ChannelDetector::init() const:\npatch size mismatch"},
      {"bad command",
       [](vlf_ChannelDetector& d) {
         // The message shows the command with its blanks already removed, hence "mirrorvert;".
         d.channelListE.append(chanDetChannel({"band", "mirror vert;"}));
       },
       "Could not parse \"mirrorvert;\""},
  };
  for (const Case& c : casesL) {
    vlf_ChannelDetector detL = chanDetDetector();
    c.change(detL);
    EXPECT_NE(chanDetInitError(detL).find(c.want), std::string::npos) << c.name;
    // A failed build is reported again on the next pass.
    EXPECT_NE(chanDetInitError(detL).find(c.want), std::string::npos) << c.name;
  }
}

TEST(VlfChannelDetectorTest, RangeAndMerge) {
  vlf_ChannelDetector detL = chanDetDetector();
  // The limits come in reversed: 30 / 6 = 5 and 12 / 6 = 2. The lower scale is brought down to the
  // upper one, so both are 2.
  detL.setRange(30.0f, 12.0f);  // reference distance 6
  detL.init();
  EXPECT_FLOAT_EQ(detL.minScale(), 2.0f);
  EXPECT_FLOAT_EQ(detL.maxScale(), 2.0f);
  // 0.6 / 6 would give 0.1, but the smallest scale comes out as 0.2; the upper one is 60 / 6 = 10.
  detL.setRange(0.6f, 60.0f);
  detL.init();
  EXPECT_FLOAT_EQ(detL.minScale(), 0.2f);
  EXPECT_FLOAT_EQ(detL.maxScale(), 10.0f);
  // No node of the reference graph has the id 9, so there is no distance to divide by and setRange
  // throws.
  detL.refId2E = 9;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detL.setRange(10.0f, 20.0f); })
                .find("void vlf_ChannelDetector::setRange( float minDistA, float "
                      "maxDistA "
                      "):\nCould not determine reference distance in reference graph"),
            std::string::npos);

  // Acts summing to 0: the inliers count equally.
  vde_DetInfoArr hitsL;
  // The first two hits have acts 1 and −1 and rolls 4 and −4. Weights taken from the acts would
  // sum to 0 and could not be normalised; with equal weights x is (10 + 12) / 2 = 11 and the roll
  // is 0.
  hitsL.append(vde_DetInfo(ets_Float3DVec(10, 20, 1), 1.0f, 0, 0, 4, 0, 1));
  hitsL.append(vde_DetInfo(ets_Float3DVec(12, 20, 1), -1.0f, 0, 0, -4, 1, 1));
  hitsL.append(vde_DetInfo(ets_Float3DVec(100, 20, 1), 5.0f, 0, 0, 0, 1, 1));
  const ebs_IntArr orderL = tarselArrayOf<ebs_IntArr>({0, 1, 2});
  // The group is the first two entries of the order array; the strong hit at x = 100 is outside it
  // and must not pull the mean.
  const vde_DetInfo mergedL = detL.weightedAverage(hitsL, orderL, 0, 2);
  EXPECT_FLOAT_EQ(mergedL.ulsE.xE, 11.0f);
  EXPECT_FLOAT_EQ(mergedL.ulsE.zE, 1.0f);
  EXPECT_FLOAT_EQ(mergedL.rollE, 0.0f);
  EXPECT_FLOAT_EQ(mergedL.actE, 0.0f);
  EXPECT_EQ(mergedL.hitE, 2);
  // Offset 2 plus size 2 reaches past the three entries of the order array.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { detL.weightedAverage(hitsL, orderL, 2, 2); })
                .find("vdt_DetInfo vlf_ChannelDetector::weightedAverage( .... "
                      ") const:\noffset + "
                      "size out of range"),
            std::string::npos);
}

TEST(VlfChannelDetectorTest, StoredForms) {
  vlf_ChannelDetector detL = chanDetDetector({"band", "reference;", "roll 90;"});
  detL.sectionHeightE = 20;
  detL.outlierCenterDevE = 0.4f;
  detL.defaultClippedStagesE = 1;
  detL.maxDefaultScaleE = 5.0f;
  // One map is set and the tilt map is left empty, so the round trip covers both a filled and an
  // empty reference.
  vlf_AngleMap mapL;
  detL.panMapE.assign(mapL);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(detL, typeL);
    ebs_ObjectRef refL;
    esm_InMemStream inL(bytesL.data(), static_cast<int64>(bytesL.size()), typeL);
    // Reading through a reference lets the stored class name choose the type to create; writing
    // that object again must give the same bytes.
    refL.read(inL);
    ASSERT_TRUE(refL.ptrE->classId().isDerivedFrom(vlf_ChannelDetector::staticClassId()));
    EXPECT_EQ(tarselObjectBytes(*refL.ptrE, typeL), bytesL);
  }
  const std::string textL = tarselObjectBytes(detL, esm_IO_ASCII);
  EXPECT_NE(textL.find("default clipped stages = 1\n"), std::string::npos);
  EXPECT_NE(textL.find("use border in eff max scale = "), std::string::npos);

  // Version 1.01: no section height, no roll refinement; the centre dev is
  // halved and the fields missing keep their values.
  std::string oldL = textL;
  // Only the first "1.03" is replaced, the one in the detector's own header; objects stored
  // further down keep their text.
  oldL.replace(oldL.find("1.03"), 4, "1.01");
  // Removes the line from the label up to and including its line break. The label must occur in
  // the text, as the result of find is used unchecked.
  const auto dropLineL = [&](const char* labelA) {
    const size_t posL = oldL.find(labelA);
    oldL.erase(posL, oldL.find('\n', posL) + 1 - posL);
  };
  dropLineL("section height =");
  dropLineL("roll refinement =");
  vlf_ChannelDetector readL;
  // Both values differ from the defaults 0 and true, so the checks can tell a field left alone
  // from one reset by the read.
  readL.sectionHeightE = 7;
  readL.rollRefinementE = false;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  EXPECT_EQ(readL.sectionHeightE, 7);
  EXPECT_FALSE(readL.rollRefinementE);
  EXPECT_FLOAT_EQ(readL.outlierCenterDevE, 0.2f);

  // Inline tables, with a change command and blanks in an instruction.
  const std::string featureL = tarselObjectBytes(chanDetBandFeature(3), esm_IO_ASCII);
  std::string inlineL = textL;
  const size_t fromL = inlineL.find("feature list =");
  const size_t toL = inlineL.find("pan map =");
  // The stretch from the feature list up to the pan map gives way to both inline tables. "pair" is
  // named by no channel, so its prescan feature does not upset the count of prescan and main
  // features in init.
  inlineL.replace(fromL, toL - fromL,
                  "feature table:\n \"band\" = ( " + featureL +
                      " change: \"specs pan = 5;\" )\n \"pair\" = ( " + featureL + ", " + featureL +
                      " )\nend_of_table\nchannel table:\n \"band\" : ( \" reference ; "
                      "\", \"roll 90;\" )\nend_of_table\n");
  vlf_ChannelDetector tableL;
  tarselReadValue(tableL, inlineL, esm_IO_ASCII);
  ASSERT_EQ(tableL.featureListE.size(), 2);
  ASSERT_EQ(tableL.channelListE.size(), 1);
  // The roll range is not part of the stored form and has to be set after reading. A start of 0
  // and a width of 90 keep both channels, the upper end included.
  tableL.setRollRange(0.0f, 90.0f);
  tableL.defaultClippedStagesE = 0;
  tableL.init();
  ASSERT_EQ(tableL.mainChannels(), 2);
  // The pan of 5 comes from the change command in the feature table, the roll of 90 from the
  // second channel command.
  EXPECT_FLOAT_EQ(tableL.mainChannel(0).specs().panE, 5.0f);
  EXPECT_FLOAT_EQ(tableL.mainChannel(1).specs().rollE, 90.0f);

  // Refusals leave the detector as it was.
  struct Bad {
    std::string from, to, want;
  };
  // The search strings must match the writer's column padding exactly. The last case puts in a
  // readable object of a class that is no feature.
  const Bad badsL[] = {
      {"scale step =             1.1", "scale step =             1", "scale step must exceed 1"},
      {"min default scale =      1", "min default scale =      -1", "scales must be positive"},
      {"( " + featureL, "( ebs_IntObj 1.00 value = 3\n", "invalid feature (ebs_IntObj)"},
  };
  for (const Bad& b : badsL) {
    // Only the feature case needs the inline text; it is recognised by the opening bracket of its
    // search string.
    std::string bytesL = b.from[0] == '(' ? inlineL : textL;
    const size_t posL = bytesL.find(b.from);
    ASSERT_NE(posL, std::string::npos) << b.from;
    bytesL.replace(posL, b.from.size(), b.to);
    vlf_ChannelDetector keptL = chanDetDetector();
    EXPECT_NE(tarselThrownText<ert_Error>([&] {
                tarselReadValue(keptL, bytesL, esm_IO_ASCII);
              }).find(b.want),
              std::string::npos)
        << b.want;
    EXPECT_FLOAT_EQ(keptL.scaleStepE, 1.1f);
    // The inline table has two entries, so a count of 1 shows that the refused text left nothing
    // behind.
    EXPECT_EQ(keptL.featureListE.size(), 1);
  }
}

TEST(VlfChannelDetectorTest, RollRefinementSamplesTheImage) {
  vlf_ChannelDetector detL = chanDetDetector();
  detL.rollRefinementE = true;
  const eim_ByteImage sceneL = chanDetScene(160, 120, {{50, 40, 36, false}});
  const vde_DetInfo plainL = chanDetBest(chanDetRun(detL, sceneL));
  ASSERT_GT(plainL.actE, 0.0f);
  // The five turned windows (steps of 0.4 · 15 degrees) of the coarse
  // cascade judge alike: the first, −12 degrees, wins the tie.
  eim_ByteImage patchL;
  ert_TmplArr<uint8> bufL;
  ebs_IntArr sumL, sqL;
  for (float angleL : {-12.0f, 0.0f, 12.0f}) {
    vde_DetInfo infoL = plainL;
    // The record from the pass already carries the refined roll, so it is set back to 0 to make
    // the angles below count from the upright window.
    infoL.rollE = 0.0f;
    EXPECT_FLOAT_EQ(
        vlf_rolledOpinion(sceneL, detL.mainChannel(0), infoL, angleL, 12, 12, patchL, bufL, sumL,
                          sqL)
            .value(),
        vlf_rolledOpinion(sceneL, detL.mainChannel(0), infoL, 0.0f, 12, 12, patchL, bufL, sumL, sqL)
            .value());
  }
  EXPECT_FLOAT_EQ(plainL.rollE, -12.0f);
  // With a region the turned windows are taken from the same image place.
  const vde_DetInfo regionL = chanDetBest(chanDetRun(detL, sceneL, ets_IntRect(30, 20, 110, 100)));
  ASSERT_GT(regionL.actE, 0.0f);
  EXPECT_FLOAT_EQ(regionL.rollE, -12.0f);
  // Outside the face the turned windows are rejected: off the image they
  // see only the border fill.
  vde_DetInfo awayL = plainL;
  // At scale 2 the window is 24 pixels wide and spans −200 to −176 on both axes, wholly off the
  // image.
  awayL.ulsE = ets_Float3DVec(-200.0f, -200.0f, 2.0f);
  EXPECT_EQ(
      vlf_rolledOpinion(sceneL, detL.mainChannel(0), awayL, 0.0f, 12, 12, patchL, bufL, sumL, sqL)
          .statusE,
      -1);
}
