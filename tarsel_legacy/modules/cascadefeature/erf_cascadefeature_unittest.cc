/*
 * Exercises the scan features on one synthetic integral image, bright in its left quarter and dark
 * elsewhere, where a test feature's activity is known in advance. A stage or node with threshold 1
 * - m therefore has margin m, and the expected scores can be worked out by hand. The tests feed
 * such margins to nodes, trees and cascades, convert between these forms, and compare objects by
 * the bytes they write, in ASCII and binary. Refused operations are checked by their message text.
 * Apart from the scale ladder, the tests call erf_init() before they use the classes.
 */
#include "tarsel_legacy/modules/cascadefeature/erf_cascadefeature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float2dvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_float3dvecarr.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_histequalization.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/cascadefeature/erf_dbfset.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localcascadefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localfeatureset.h"
#include "tarsel_legacy/modules/cascadefeature/erf_localtreefeature.h"
#include "tarsel_legacy/modules/cascadefeature/erf_slantdetector.h"
#include "tarsel_legacy/modules/cascadefeature/erf_startup.h"
#include "tarsel_legacy/modules/cascadefeature/erf_treefeature.h"

namespace {

// A 24 × 24 feature of activity |valueA| on cascadeTestImage(): one box
// pair, bright left against dark right, weight |valueA|.
erf_DbfSet cascadeTestFeature(float valueA) {
  erf_DbfSet setL;
  setL.patchWidthE = 24;
  setL.patchHeightE = 24;
  // The first box ends at column 10 and the second starts at 14, while the image turns dark at
  // column 12. At the origin and scale 1 each box thus lies wholly on one side of the edge, the
  // first has the larger mean, and the vote is +valueA.
  setL.rctArrE = tarselArrayOf<ebs_IntArr>({0, 0, 10, 24, 14, 0, 24, 24});
  setL.ffcArrE = tarselArrayOf<ebs_FloatArr>({valueA});
  return setL;
}

const eim_IntImage& cascadeTestImage() {
  // Built on the first call and then shared, so callers may hold the reference for the whole test.
  static const eim_IntImage imageL = [] {
    eim_ByteImage byteL(48, 48);
    for (int32 y = 0; y < 48; ++y) {
      for (int32 x = 0; x < 48; ++x) byteL.dataE[x + y * 48] = x < 12 ? 200 : 20;
    }
    eim_IntImage intL(48, 48);
    eim_integralImage(byteL, intL);
    return intL;
  }();
  return imageL;
}

// A node of feature activity 1 whose margin is |marginA|.
erf_NodeFeature cascadeTestNode(int32 idA, float marginA) {
  erf_NodeFeature nodeL;
  nodeL.idE = idA;
  // The margin is activity minus threshold: with activity 1, a marginA of -0.5 needs the threshold
  // 1.5.
  nodeL.thresholdE = 1 - marginA;
  nodeL.featureRefE.assign(cascadeTestFeature(1));
  return nodeL;
}

// A path-0 chain of upper-linked nodes with these margins.
erf_NodeFeature cascadeTestChain(std::vector<float> marginsA) {
  erf_NodeFeature rootL = cascadeTestNode(0, marginsA[0]);
  // add() refuses a bud whose path is unset, so the nodes carry path 1 while the chain is built.
  // clearPaths() then takes the paths back to 0, and only after that is the chain evaluated.
  rootL.pathE = 1;
  for (size_t i = 1; i < marginsA.size(); ++i) {
    erf_NodeFeature nodeL = cascadeTestNode(static_cast<int32>(i), marginsA[i]);
    nodeL.pathE = 1;
    rootL.add(nodeL);
  }
  rootL.clearPaths();
  return rootL;
}

TEST(ErfCascadeFeatureTest, FactoryAndInterfaces) {
  erf_init();
  struct Case {
    uint32 id;
    std::string text;
  } casesL[] = {
      {0x1F001,
       "ert_Error ebs_Object* erf_create( uint32 classIdA ): creation of class 'erf_Feature' is "
       "disabled or not implemented"},
      {0x1F006,
       "ert_Error ebs_Object* erf_create( uint32 classIdA ): creation of class 'erf_NoClass' is "
       "disabled or not implemented"},
      {0x1F00E,
       "ert_Error ebs_Object* erf_create( uint32 classIdA ): cannot create class of type number "
       "'126990' class is not registred"},
  };
  // The first two ids are known but cannot be created; the third, 0x1F00E or 126990 in decimal, is
  // not registered, hence the different wording.
  for (const Case& c : casesL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { delete erf_create(c.id); }), c.text);
  }
  for (uint32 idL : {0x1F003u, 0x1F004u, 0x1F005u, 0x1F007u, 0x1F008u, 0x1F009u, 0x1F00Au,
                     0x1F00Bu, 0x1F00Cu, 0x1F00Du}) {
    ebs_Object* objectL = erf_create(idL);
    ASSERT_NE(objectL, nullptr);
    EXPECT_EQ(objectL->classId().idE, idL);
    // Every class round-trips both forms.
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      // The bytes are compared rather than the objects, because sameObject() can overlook a field,
      // as the scan parameters below show.
      const std::string bytesL = tarselObjectBytes(*objectL, typeL);
      ebs_Object* backL = erf_create(idL);
      tarselReadValue(*backL, bytesL, typeL);
      EXPECT_EQ(tarselObjectBytes(*backL, typeL), bytesL) << idL;
      delete backL;
    }
    delete objectL;
  }
  erf_ScanParam paramL;
  EXPECT_EQ(paramL.refGridBaseE + paramL.minRefDistanceE + paramL.maxRefDistanceE +
                paramL.scaleStepFactorE,
            0);
  erf_ScanParam otherL;
  otherL.scaleStepFactorE = 2;
  // The step factors 0 and 2 differ, yet the two objects count as the same: this comparison does
  // not take the step factor into account.
  EXPECT_TRUE(sameObject(paramL, otherL));
  // Both searches must stop at the same place, so the first step factor written is directly
  // followed by 2.
  EXPECT_EQ(tarselObjectBytes(otherL, esm_IO_ASCII).find("scale step factor = 2"),
            tarselObjectBytes(otherL, esm_IO_ASCII).find("scale step factor = "));

  erf_SlantDetector slantL;
  erf_TreeFeature treeL;
  erf_ScanFeature& scanL = treeL;
  // Assigned through the base reference, the call still reaches the override in erf_TreeFeature,
  // so the message names that class as the target.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { scanL = static_cast<const erf_ScanFeature&>(slantL); }),
            "ert_Error ebs_Object& erf_TreeFeature::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'erf_SlantDetector&' into 'erf_TreeFeature&'");
  // The qualified call bypasses the override and runs the base operator itself. It refuses the
  // detector even though the detector binds to an erf_ScanFeature reference above.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { treeL.erf_ScanFeature::operator=(static_cast<const ebs_Object&>(slantL)); }),
            "ert_Error ebs_Object& erf_ScanFeature::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'erf_SlantDetector&' into 'erf_ScanFeature&'");
  // Assigning an object to itself passes the same base operator without an error.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { treeL.erf_ScanFeature::operator=(static_cast<const ebs_Object&>(treeL)); }),
            "(nothing thrown)");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { slantL.erf_Feature::operator=(paramL); }),
            "ert_Error ebs_Object& erf_Feature::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'erf_ScanParam&' into 'erf_Feature&'");
  // The message ends with the class of the object, not with erf_Feature, where the function is
  // declared.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { erf_LocalTreeFeature().refCluster(); }),
            "ert_Error const ege_Cluster2D& erf_Feature::refCluster() const:\nFunction is not "
            "available in erf_LocalTreeFeature");
  erf_NodeFeature nodeL;
  nodeL.featureRefE.assign(erf_DbfSet());
  // The node hands the question on to the feature it holds, so erf_DbfSet is named here and not
  // erf_NodeFeature.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { nodeL.refCluster(); }),
            "ert_Error const ege_Cluster2D& erf_Feature::refCluster() const:\nFunction is not "
            "available in erf_DbfSet");
}

TEST(ErfCascadeFeatureTest, ScanLadder) {
  erf_ScanParam clientL, preferredL;
  clientL.minRefDistanceE = 40;
  clientL.maxRefDistanceE = 80;
  preferredL.minRefDistanceE = 40;
  preferredL.scaleStepFactorE = 1.25f;
  // The scales are reference distances divided by 20: 40 / 20 = 2 is the first, and each next one
  // is 1.25 times larger. After 3.90625 would come 4.88, beyond the limit of 80 / 20 = 4.
  EXPECT_EQ(erf_scanScales(clientL, preferredL, 20, 24, 24, 640, 480),
            (std::vector<float>{2, 2.5f, 3.125f, 3.90625f}));
  preferredL.minRefDistanceE = 20;
  // The steps are counted from the preferred minimum, not from the client's. From 20 / 20 = 1 they
  // run 1.25, 1.5625, 1.953 and 2.4414, and the last is the first to reach the client's minimum
  // scale of 2.
  EXPECT_NEAR(erf_scanScales(clientL, preferredL, 20, 24, 24, 640, 480)[0], 2.4414f, 1e-3);
  // A reference distance of 0 gives no scale to divide by, and the result is an empty list.
  EXPECT_TRUE(erf_scanScales(clientL, preferredL, 0, 24, 24, 640, 480).empty());
  // The window at scale 1.25 is 2.5 rounded to 2 (halves to even): it fits
  // a 2 × 2 table.
  clientL.minRefDistanceE = 0;
  clientL.maxRefDistanceE = 2;
  preferredL.minRefDistanceE = 1.25f;
  preferredL.scaleStepFactorE = 2;
  // The following step, 2.5, exceeds the client's maximum of 2 / 1, so a single scale remains.
  EXPECT_EQ(erf_scanScales(clientL, preferredL, 1, 2, 2, 2, 2), (std::vector<float>{1.25f}));
}

TEST(ErfCascadeFeatureTest, Trees) {
  erf_init();
  const eim_IntImage& imageL = cascadeTestImage();
  struct Case {
    std::vector<float> margins;
    float result;
  } casesL[] = {{{0.4f, 0.2f, 0.6f}, 0.4f}, {{0.4f, -0.3f}, -0.3f}, {{-1.7f}, -1}};
  // An accepted chain scores the mean of its margins: (0.4 + 0.2 + 0.6) / 3 = 0.4. A negative
  // margin ends the walk and is itself the score, as with -0.3, but it is limited to -1, as -1.7
  // shows.
  for (const Case& c : casesL) {
    const erf_NodeFeature rootL = cascadeTestChain(c.margins);
    EXPECT_NEAR(rootL.activity(imageL, 0, 0, 1), c.result, 1e-6);
    // Orientation 0 must agree with the call that takes no orientation.
    EXPECT_NEAR(rootL.activity(imageL, 0, 0, 1, 0), c.result, 1e-6);
  }
  // A node without a feature accepts with the full score.
  EXPECT_EQ(erf_NodeFeature().activity(imageL, 0, 0, 1), 1);
  erf_NodeFeature pathL = cascadeTestNode(0, -0.5f);
  pathL.pathE = 1;
  // With a path set, a failing node answers -1 and not its margin of -0.5.
  EXPECT_EQ(pathL.activity(imageL, 0, 0, 1), -1);
  // Threshold 0 turns the margin into 1 - 0 = 1, so the same node now accepts.
  pathL.thresholdE = 0;
  EXPECT_EQ(pathL.activity(imageL, 0, 0, 1), 1);
  // add refuses duplicate ids and a bud without a path.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { pathL.add(cascadeTestNode(0, 1)); }),
            "ert_Error void erf_NodeFeature::add( const erf_NodeFeature& nodeA ):\nID 0 already "
            "exists\n");
  // The id 1 is free this time, so the missing path is what add() objects to.
  erf_NodeFeature rootL = cascadeTestNode(0, 1);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { rootL.add(cascadeTestNode(1, 1)); }),
            "ert_Error void erf_NodeFeature::add( const erf_NodeFeature& nodeA ):\npath of bud not "
            "set\n");
  // A node stored with version 1.00 keeps its fpr and fnr.
  erf_NodeFeature storedL = cascadeTestNode(3, 0.5f);
  std::string textL = tarselObjectBytes(storedL, esm_IO_ASCII);
  textL.replace(textL.find("1.01"), 4, "1.00");
  // This cuts the text from the fpr label to its end, which works only while fpr and fnr are the
  // last fields written.
  textL.erase(textL.find("fpr ="));
  erf_NodeFeature keptL;
  // These values are set before the read so that a field absent from the text can be told from one
  // reset to a default.
  keptL.fprE = 0.25f;
  keptL.fnrE = 0.5f;
  tarselReadValue(keptL, textL, esm_IO_ASCII);
  EXPECT_EQ(keptL.idE, 3);
  EXPECT_EQ(keptL.fprE, 0.25f);
  EXPECT_EQ(keptL.fnrE, 0.5f);
  // A chain nested deeper than 1024 nodes is refused, one within it reads.
  for (int32 depthL : {1000, 1100}) {
    erf_NodeFeature chainL;
    chainL.pathE = -1;
    erf_NodeFeature* budL = &chainL;
    for (int32 i = 1; i < depthL; ++i) {
      erf_NodeFeature nextL;
      nextL.idE = i;
      nextL.pathE = -1;
      budL->lowerNodeRefE.assign(nextL);
      // nextL ends with this pass, so the next link must be hung on the node that the reference
      // holds, not on the local one.
      budL = budL->lowerNode();
    }
    const std::string bytesL = tarselObjectBytes(chainL, esm_IO_BINARY);
    erf_NodeFeature deepL;
    const std::string errL = tarselThrownText<ert_Error>(
        [&] { tarselReadValue(deepL, bytesL, esm_IO_BINARY); });
    // The limit applies to reading: writing the chain of 1100 nodes succeeds, and reading it back
    // throws.
    EXPECT_EQ(errL.find("nodes nested deeper than 1024") != std::string::npos, depthL > 1024);
  }
}

TEST(ErfCascadeFeatureTest, CascadesAndConversions) {
  erf_init();
  const eim_IntImage& imageL = cascadeTestImage();
  struct Case {
    std::vector<float> margins;
    float result;
  } casesL[] = {{{0.3f, 0.5f}, 0.2f}, {{0.3f, -0.2f}, -0.475f}, {{-0.1f, 0.5f}, -0.525f}};
  // The expected scores are half the mean margin: (0.3 + 0.5) / 4 = 0.2. A failing stage ends the
  // sum and lowers the score by 0.5: (0.3 - 0.2) / 4 - 0.5 = -0.475. In the third case the first
  // stage fails, so the margin 0.5 does not count: -0.1 / 4 - 0.5 = -0.525.
  for (const Case& c : casesL) {
    erf_CascadeFeature cascadeL;
    for (float m : c.margins) cascadeL.addStage(cascadeTestFeature(1), 1 - m, 0.5f);
    EXPECT_NEAR(cascadeL.activity(imageL, 0, 0, 1), c.result, 1e-6);
    EXPECT_NEAR(cascadeL.activity(imageL, 0, 0, 1, 0), c.result, 1e-6);
  }
  // A cascade without stages accepts with the full score, like the node without a feature.
  EXPECT_EQ(erf_CascadeFeature().activity(imageL, 0, 0, 1), 1);
  erf_CascadeFeature threeL;
  threeL.patchWidthE = 24;
  threeL.patchHeightE = 24;
  for (float m : {0.4f, 0.2f, 0.6f}) threeL.addStage(cascadeTestFeature(1), 1 - m, 1);
  // addStage() keeps the scale at one over the number of stages.
  EXPECT_FLOAT_EQ(threeL.stageScaleE, 1.0f / 3);
  // Cascade to tree: ids 0, 1, 2 on the upper chain, all paths 0.
  erf_TreeFeature treeL;
  // The cast selects the converting overload for ebs_Object; the cascade is not a tree, so its
  // stages have to be turned into nodes.
  treeL = static_cast<const ebs_Object&>(threeL);
  ASSERT_NE(treeL.rootE.upperNode(), nullptr);
  EXPECT_EQ(treeL.rootE.upperNode()->idE, 1);
  EXPECT_EQ(treeL.rootE.upperNode()->upperNode()->idE, 2);
  EXPECT_EQ(treeL.rootE.upperNode()->upperNode()->pathE, 0);
  // The tree scores the same margins by their plain mean, 1.2 / 3 = 0.4.
  EXPECT_NEAR(treeL.activity(imageL, 0, 0, 1), 0.4f, 1e-6);
  // Tree to cascade: the upper chain only, slopes 0.
  treeL.rootE.lowerNodeRefE.assign(cascadeTestNode(7, 1));
  erf_CascadeFeature backL;
  backL = static_cast<const ebs_Object&>(treeL);
  // Three stages and not four: the node with id 7 hangs on the lower side and is left out.
  EXPECT_EQ(backL.featureArrE.size(), 3);
  EXPECT_EQ(backL.slpArrE[2], 0);
  EXPECT_EQ(backL.patchWidthE, 24);
  // Local forms.
  erf_LocalCascadeFeature localL;
  localL.featureArrE = threeL.featureArrE;
  localL.thrArrE = threeL.thrArrE;
  // The round through a temporary copy shows that both copying and assigning keep the stages.
  localL = erf_LocalCascadeFeature(localL);
  erf_LocalTreeFeature localTreeL;
  localTreeL = static_cast<const ebs_Object&>(localL);
  EXPECT_NEAR(localTreeL.activity(imageL, 0, 0, 1), 0.4f, 1e-6);
  // A stage without the oriented form.
  localL.featureArrE.set(0, localTreeL);
  erf_CascadeFeature orientedL;
  orientedL.addStage(localTreeL, 0, 0);
  // The cascade passes orientation 1 on to its stage, and the error names the stage's class rather
  // than the cascade.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { orientedL.activity(imageL, 0, 0, 1, 1); }),
            "ert_Error float erf_Feature::activity( const eim_IntImage& imageA, int32 xA, int32 "
            "yA, float scaleA, uint32 mirrorA ) const:\nFunction is not available in "
            "erf_LocalTreeFeature\n");
  // Paint: four 24 × 24 stages tile 3 × 2 with a gap of 3.
  threeL.addStage(cascadeTestFeature(1), 0, 0);
  eim_FloatImage paintL;
  threeL.paint(paintL);
  // Each cell takes the patch and its gap: 3 * (24 + 3) = 81 across and 2 * (24 + 3) = 54 down.
  EXPECT_EQ(paintL.widthE, 81);
  EXPECT_EQ(paintL.heightE, 54);
  // A stored patch size that no grid can take is refused, not overflowed.
  for (int32 widthL : {-5, 2147483647}) {
    // One size is negative, the other is the largest int32, to which not even the gap could be
    // added.
    erf_CascadeFeature oddL = threeL;
    oddL.patchWidthE = widthL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { oddL.paint(paintL); }).find("cannot be painted"), std::string::npos)
        << widthL;
  }
  // Version 1.01 brings two reference points and keeps the scan parameters.
  erf_CascadeFeature oldL;
  // The 1.01 text below has no scan parameters, so this value must survive the read.
  oldL.preferredScanParamE.scaleStepFactorE = 1.5f;
  const std::string emptyL = tarselObjectBytes(ebs_FloatArr(), esm_IO_ASCII);
  const std::string v101L =
      "erf_CascadeFeature erf_CascadeFeature version = 1.01\nfeature arr = " +
      tarselObjectBytes(ebs_ObjectArr(), esm_IO_ASCII) + "\nthr arr = " + emptyL +
      "\nref node pos 0 = " + tarselValueBytes(ets_Float2DVec(1, 2), esm_IO_ASCII) +
      "\nref node pos 1 = " + tarselValueBytes(ets_Float2DVec(3, 4), esm_IO_ASCII) +
      "\nref node id 0 = 5\nref node id 1 = 6\npatch width = 24\npatch height = 24\nslp arr = " +
      emptyL + "\n";
  const std::string errL = tarselThrownText<ert_Error>([&] { tarselReadValue(oldL, v101L, esm_IO_ASCII); });
  // The branches are split so that a failed read reports its error together with the present ASCII
  // form, which shows the labels and order to compare with.
  if (errL == "(nothing thrown)") {
    EXPECT_EQ(oldL.refClusterE.sizeE, 2);
    EXPECT_EQ(oldL.refIdArrE[1], 6);
    EXPECT_EQ(oldL.preferredScanParamE.scaleStepFactorE, 1.5f);
  } else {
    ADD_FAILURE() << errL << "\n" << tarselObjectBytes(erf_CascadeFeature(), esm_IO_ASCII);
  }
  // Fewer thresholds than stages are read as they stand; the stages
  // without one are not evaluated: the margins 0.4 and 0.2 of the first
  // two, over twice the number of stages.
  erf_CascadeFeature shortL = threeL;
  // Two thresholds stay beside four stages, since the paint check above added a fourth.
  shortL.thrArrE.size(2, true);
  erf_CascadeFeature shortReadL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              tarselReadValue(shortReadL, tarselObjectBytes(shortL, esm_IO_BINARY), esm_IO_BINARY);
            }),
            "(nothing thrown)");
  EXPECT_EQ(shortReadL.thrArrE.sizeE, 2);
  ASSERT_EQ(shortReadL.featureArrE.size(), threeL.featureArrE.size());
  // In numbers this is 0.6 / 2 / 4 = 0.075: the divisor counts the stored stages, not the
  // evaluated ones.
  EXPECT_NEAR(shortReadL.activity(imageL, 0, 0, 1), 0.6f / 2 / shortReadL.featureArrE.size(), 1e-6);
}

TEST(ErfCascadeFeatureTest, SlantDetector) {
  erf_init();
  struct Case {
    float angle;
    uint32 mirror;
    double result;
  } casesL[] = {{0.3f, 1, -0.3},
                {0.3f, 2, 3.141592653589793 - 0.3},
                {0.3f, 3, -3.141592653589793 + 0.3},
                {0.3f, 4, 1.5707963267948966 - 0.3},
                {-2, 4, 1.5707963267948966 + 2 - 6.283185307179586}};
  // Bit 0 negates the angle, bit 1 takes it from pi, and bit 2 takes it from pi / 2. Results are
  // brought back into the range around 0: for -2 and bit 2, pi / 2 + 2 = 3.57 exceeds pi, so a
  // full turn is subtracted.
  for (const Case& c : casesL) EXPECT_NEAR(erf_orientAngle(c.angle, c.mirror), c.result, 1e-6);

  erf_SlantDetector slantL;
  slantL.patchWidthE = 24;
  slantL.patchHeightE = 24;
  // The start value is no valid outcome of the calls below, so a confidence of 0 proves that
  // slant() wrote it.
  float confidenceL = -5;
  {
    // No features: the first angle (0 without angles), confidence 0, and
    // the empty array's diagnostics.
    TarselMessageSink sinkL;
    EXPECT_EQ(slantL.slant(cascadeTestImage(), 0, 0, 1, 0, &confidenceL), 0);
    EXPECT_EQ(confidenceL, 0);
    EXPECT_EQ(sinkL.texts().size(), 3u);
    erf_SlantDetector anglesL = slantL;
    anglesL.angleArrE = tarselArrayOf<ebs_FloatArr>({0.7f});
    EXPECT_FLOAT_EQ(anglesL.slant(cascadeTestImage(), 0, 0, 1, 0, &confidenceL), 0.7f);
    EXPECT_EQ(confidenceL, 0);
  }
  for (float a : {0.2f, 0.9f, 0.4f}) slantL.featureArrE.append().assign(cascadeTestFeature(a));
  slantL.angleArrE = tarselArrayOf<ebs_FloatArr>({-0.5f, 0.0f, 0.5f});
  slantL.featureArrE.set(1, cascadeTestFeature(0.9f));
  slantL.angleArrE[1] = 0.25f;
  EXPECT_FLOAT_EQ(slantL.slant(cascadeTestImage(), 0, 0, 1, 0, &confidenceL), 0.25f);
  // The second feature wins with 0.9 and so returns the angle 0.25. The 0.5 subtracted equals the
  // mean of the three activities, (0.2 + 0.9 + 0.4) / 3.
  EXPECT_NEAR(confidenceL, 0.9f - 0.5f, 1e-6);
  // The confidence is optional: a null pointer leaves the angle unchanged.
  EXPECT_FLOAT_EQ(slantL.slant(cascadeTestImage(), 0, 0, 1, 0, nullptr), 0.25f);
  // A window touching the right border.
  EXPECT_EQ(slantL.slant(cascadeTestImage(), 24, 0, 1, 0, &confidenceL), 0);
  // The window ends at 24 + 24 = 48, a column that a table 48 wide does not have. The answer is
  // angle 0 with confidence 0, and 0 is none of the stored angles.
  EXPECT_EQ(confidenceL, 0);
  slantL.free();
  slantL.patchWidthE = 24;
  slantL.patchHeightE = 24;
  // The angle is still 0.25 after free(), so the features and angles outlast it.
  EXPECT_FLOAT_EQ(slantL.slant(cascadeTestImage(), 0, 0, 1, 0, nullptr), 0.25f);
  const std::string notL =
      "ert_Error float erf_SlantDetector::activity( const eim_IntImage& imageA, int32 xA, int32 "
      "yA, float scaleA ) const:\nFunction is not supported";
  // The detector yields an angle and not a score, so both forms of activity() refuse.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { slantL.activity(cascadeTestImage(), 1); }), notL);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { slantL.activity(cascadeTestImage(), 0, 0, 1); }),
            notL);
  // One tag beside three features: the tag array need not match the features to be stored.
  slantL.tagArrE.append("left");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(slantL, typeL);
    erf_SlantDetector backL;
    tarselReadValue(backL, bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL);
  }
}

TEST(ErfCascadeFeatureTest, LocalFeatureSet) {
  erf_init();
  egp_init();
  erf_LocalFeatureSet setL;
  EXPECT_EQ(setL.positions().sizeE, 0);
  setL.addLocal(cascadeTestFeature(1), ets_Float3DVec(10, 20, 1), ets_Float3DVec(2, 2, 0),
                ets_Float3DVec(1, 1, 0), "left eye");
  setL.addLocal(cascadeTestFeature(1), ets_Float3DVec(30, 20, 1), ets_Float3DVec(2, 2, 0),
                ets_Float3DVec(1, 1, 0), "right eye");
  const ege_Cluster2D posL = setL.positions();
  ASSERT_EQ(posL.sizeE, 2);
  EXPECT_EQ(posL[1].xE, 30);
  // A set with two entries equals an empty one here, which is why the round trips below compare
  // bytes.
  EXPECT_TRUE(sameObject(setL, erf_LocalFeatureSet()));
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(setL, typeL);
    erf_LocalFeatureSet backL;
    tarselReadValue(backL, bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), bytesL);
  }
  // The old parallel-array forms.
  const std::string graphL = tarselObjectBytes(egp_SpatialGraph(), esm_IO_ASCII);
  // These forms kept features, positions, ranges and steps in parallel arrays, where entry i of
  // each belonged together; reading must gather them into one local entry.
  for (int32 versionL : {100, 101}) {
    ebs_ObjectArr arrL;
    arrL.append().assign(cascadeTestFeature(1));
    ets_Float3DVecArr vecsL;
    vecsL.size(1);
    // The same vector serves as position, range and step, as only the position is checked
    // afterwards.
    vecsL[0] = ets_Float3DVec(5, 6, 1);
    std::string textL = std::string("erf_LocalFeatureSet ") + (versionL == 100 ? "1.00" : "1.01") +
                        "\nref graph = " + graphL + "\nfeature arr = " +
                        tarselObjectBytes(arrL, esm_IO_ASCII) + "\npos arr = " +
                        tarselObjectBytes(vecsL, esm_IO_ASCII) + "\nrng arr = " +
                        tarselObjectBytes(vecsL, esm_IO_ASCII) + "\nstp arr = " +
                        tarselObjectBytes(vecsL, esm_IO_ASCII) + "\n";
    ebs_StringList tagsL;
    tagsL.append("nose");
    // Version 1.00 has no tag list, so its entry must come back with an empty tag instead of
    // failing.
    if (versionL == 101) textL += "tag list = " + tarselValueBytes(tagsL, esm_IO_ASCII);
    erf_LocalFeatureSet oldL;
    const std::string errL =
        tarselThrownText<ert_Error>([&] { tarselReadValue(oldL, textL, esm_IO_ASCII); });
    ASSERT_EQ(errL, "(nothing thrown)") << textL;
    ASSERT_EQ(oldL.localListE.size(), 1);
    // Each entry is an object set whose element 2 holds the tag.
    const ebs_ObjectSet& localL = dynamic_cast<const ebs_ObjectSet&>(*oldL.localListE[0]);
    EXPECT_EQ(ebs_String(dynamic_cast<const ebs_StringObj&>(*localL[2]).valueE) ==
                  ebs_String(versionL == 100 ? "" : "nose"),
              true);
    EXPECT_EQ(oldL.positions()[0].yE, 6);
    // Whichever version was read, the set is written in the current form, 1.02.
    EXPECT_NE(tarselObjectBytes(oldL, esm_IO_ASCII).find("1.02"), std::string::npos);
  }
}

}  // namespace
