#include "tarsel_legacy/modules/facefinder/vlf_binclassifier.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/classifier/vcl_switch.h"
#include "tarsel_legacy/modules/facefinder/vlf_binsymclassifier.h"
#include "tarsel_legacy/modules/facefinder/vlf_classifiertestsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchimagetrafo.h"
#include "tarsel_legacy/modules/facefinder/vlf_patchwindows.h"
#include "tarsel_legacy/modules/facefinder/vlf_tree.h"
#include "tarsel_legacy/modules/vectorop/vop_logitsclop.h"

namespace {

// A switch that answers a set case.
class VlfBinTestSwitch : public vcl_Switch {
 public:
  explicit VlfBinTestSwitch(int32 caseA = 0) : caseE(caseA) {}
  // The bases are built afresh and only caseE is taken over, so the copy's base state does not
  // come from switchA.
  VlfBinTestSwitch(const VlfBinTestSwitch& switchA) : ert_RefCounted(), vcl_Switch() {
    caseE = switchA.caseE;
  }
  // The classifier calls the form with image and graph through vcl_Switch, and that call ends
  // here; the answer ignores the landmarks.
  int32 process(const egp_SpatialGraph&) const override { return caseE; }
  // The tests assign temporaries to switchE, so the copy made here must carry caseE along. The raw
  // pointer is handed to ptrL, which owns it from then on.
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new VlfBinTestSwitch(*this));
    return ptrL;
  }
  int32 caseE;
};

// No switch and no conf operator are set, so process returns the plain mean of the window scores
// until a test adds one of them.
vlf_BinClassifier vlfBinClassifier(int32 borderA, float stageBaseA,
                                   const VlfOpinionFeature& featureA) {
  vlf_BinClassifier classifierL;
  classifierL.tagE = "narrow";
  classifierL.patchSizeE.widthE = 4;
  classifierL.patchSizeE.heightE = 4;
  classifierL.borderE = borderA;
  classifierL.stageBaseE = stageBaseA;
  classifierL.patchTrafoE.assign(VlfCopyTrafo());
  classifierL.featureE.assign(featureA);
  return classifierL;
}

// The text form of the first stored version, with a tree as feature.
std::string vlfBinOldText(const char* classA, const char* featureLinesA) {
  vlf_PatchSize sizeL;
  // The order is the one read expects. Graph and distance stand where the patch trafo stands now,
  // factor and offset where the conf operator does, and there is no switch line. The feature lines
  // are passed in because the symmetric classifier has two of them.
  return std::string(classA) + " 1.00 tag = \"t\"\npatch size = " +
         tarselObjectBytes(sizeL, esm_IO_ASCII) + "\nborder = 1\nref graph = ebs_ObjectRef to NULL \n" +
         "ref distance = 20\n" + featureLinesA + "stage base = 0.5\nconf factor = 2\nconf offset = 0.5\n";
}

}  // namespace

TEST(VlfBinClassifierTest, WindowScoresAndStagePenalty) {
  eim_ByteImage imageL = vlfRampImage(8, 8);
  const egp_SpatialGraph graphL;
  // The expected score is the window mean times stageBase to the power of the stages missed,
  // active less stage, for a rejected window. The last row needs its exponent held at 0: taken
  // literally, -1 - 0 would give 0^-1, which is infinite.
  struct Case {
    int32 border;
    float stageBase;
    int32 active, stage, status;
    float expected;
  };
  const Case casesL[] = {
      // One window: the pixel at the upper left.
      {0, 0.0f, 0, 0, 0, 0.0f},
      // Nine windows: the mean of x + 10 y over x, y in 0 ... 2.
      {1, 0.0f, 0, 0, 0, 11.0f},
      // Rejected at stage 3 of 5 with base 0.5: 0.25 of the score.
      {1, 0.5f, 5, 3, -1, 11.0f * 0.25f},
      // Base 0: nothing, unless no stage was missed (0^0 = 1).
      {1, 0.0f, 5, 3, -1, 0.0f},
      {1, 0.0f, 5, 5, -1, 11.0f},
      // A tree's -1 active stages: exponent 0.
      {1, 0.0f, -1, 0, -1, 11.0f},
  };
  for (const Case& c : casesL) {
    // Border b gives 2b + 1 windows along each side, so border 1 makes the nine windows of the
    // table.
    const vlf_BinClassifier classifierL =
        vlfBinClassifier(c.border, c.stageBase, VlfOpinionFeature(c.active, c.stage, c.status));
    EXPECT_FLOAT_EQ(classifierL.process(imageL, graphL), c.expected)
        << c.border << " " << c.stageBase << " " << c.stage;
  }
  // The conf operator maps the mean; the symmetric classifier subtracts.
  vlf_BinClassifier mappedL = vlfBinClassifier(1, 0.0f, VlfOpinionFeature());
  // The mean of 11 with the offset -11 gives 0, and the logistic curve from 0 to 1 has its middle,
  // 0.5, there.
  mappedL.confOperatorE.assign(vop_LogitSclOp(1.0f, -11.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(mappedL.process(imageL, graphL), 0.5f);
  vlf_BinSymClassifier symL;
  symL.patchSizeE = mappedL.patchSizeE;
  symL.patchTrafoE.assign(VlfCopyTrafo());
  VlfOpinionFeature negL;
  // Half the upper left pixel, so that the two sides of the symmetric classifier differ by a known
  // amount.
  negL.scoreE = [](const vlf_Patch& patchA) { return 0.5f * patchA.pixelE[0]; };
  symL.posFeatureE.assign(VlfOpinionFeature());
  symL.negFeatureE.assign(negL);
  // With a single window both features see pixel 0, and 0 - 0 is 0.
  EXPECT_FLOAT_EQ(symL.process(imageL, graphL), 0.0f);
  symL.borderE = 1;
  // Nine windows give 11 for the positive and 5.5 for the negative feature, which leaves 5.5.
  EXPECT_FLOAT_EQ(symL.process(imageL, graphL), 5.5f);
  // The positive feature keeps its default number of active stages. Both sides must agree on that
  // number, so a different one on the negative side is refused.
  negL.activeE = 2;
  symL.negFeatureE.assign(negL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { symL.process(imageL, graphL); })
                .find("active stages mismatch"),
            std::string::npos);
}

TEST(VlfBinClassifierTest, WindowOpinions) {
  const eim_ByteImage imageL = vlfRampImage(8, 8);
  const vlf_BinClassifier classifierL = vlfBinClassifier(1, 0.5f, VlfOpinionFeature(5, 3, -1));
  vlf_PatchWindows windowsL;
  // The windows must be prepared before they are asked for a side, an opinion or a score; here
  // this is done directly, without process.
  windowsL.prepare(VlfCopyTrafo(), imageL, egp_SpatialGraph(), classifierL.patchSizeE, 1, "test");
  const VlfOpinionFeature& featureL = static_cast<const VlfOpinionFeature&>(*classifierL.featureE.ptrE);
  // The loops below take the side as 3, 2 * 1 + 1, so the test stops here if it differs.
  ASSERT_EQ(windowsL.windowSide(), 3);
  // Each window's opinion is its own: the pixel at (x, y), rows outer.
  float sumL = 0.0f;
  for (int32 y = 0; y < 3; ++y) {
    for (int32 x = 0; x < 3; ++x) {
      const vlf_Opinion& opinionL = windowsL.opinion(featureL, x, y);
      // The opinion is the feature's own, without the stage penalty: the window at (2, 1) gives
      // 12, not a quarter of it.
      EXPECT_FLOAT_EQ(opinionL.confidenceE, static_cast<float>(x + 10 * y));
      EXPECT_EQ(opinionL.statusE, -1);
      // The penalty of 0.5^(5 - 3) is applied by hand here, as score does it for each window.
      sumL += opinionL.confidenceE * 0.25f;
    }
  }
  // The nine pixels add up to 99, a quarter of that is 24.75, and the mean over nine windows is
  // 2.75.
  EXPECT_FLOAT_EQ(windowsL.score(featureL, 5, 0.5f), sumL / 9.0f);
  // One step past the right edge and one above the top, the nearest places outside on two sides.
  for (const auto& [xL, yL] : {std::pair{3, 0}, std::pair{0, -1}}) {
    // Structured bindings cannot be captured by a lambda in C++17, hence the plain copies.
    const int32 atXL = xL, atYL = yL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { windowsL.opinion(featureL, atXL, atYL); })
                  .find("outside the 3 x 3 square"),
              std::string::npos);
  }
}

TEST(VlfBinClassifierTest, SwitchedFeatures) {
  eim_ByteImage imageL = vlfRampImage(8, 8);
  const egp_SpatialGraph graphL;
  vlf_BinClassifier classifierL = vlfBinClassifier(0, 0.0f, VlfOpinionFeature());
  ebs_ObjectArr featuresL;
  VlfOpinionFeature sevenL;
  // Element 0 would score the upper left pixel, which is 0, so an answer of 7 shows that element 1
  // was used.
  sevenL.scoreE = [](const vlf_Patch&) { return 7.0f; };
  featuresL.append().assign(VlfOpinionFeature());
  featuresL.append().assign(sevenL);
  classifierL.featureE.assign(featuresL);
  classifierL.switchE.assign(VlfBinTestSwitch(1));
  EXPECT_FLOAT_EQ(classifierL.process(imageL, graphL), 7.0f);
  // With two elements, 2 is the first index past the end.
  classifierL.switchE.assign(VlfBinTestSwitch(2));
  EXPECT_NE(tarselThrownText<ert_Error>([&] { classifierL.process(imageL, graphL); })
                .find("float vlf_BinClassifier::process( eim_Image& imageA, const egp_SpatialGraph& "
                      "graphA ) const:\nindex 2 out of range"),
            std::string::npos);
  // An element that is no feature.
  featuresL.append().assign(ebs_ObjectArr());
  // The switch still answers 2, which is now in range, so the failure moves on from the index
  // check to the class check.
  classifierL.featureE.assign(featuresL);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { classifierL.process(imageL, graphL); })
                .find(":\ninvalid feature"),
            std::string::npos);
}

TEST(VlfBinClassifierTest, RefusedInputs) {
  eim_ByteImage imageL = vlfRampImage(8, 8);
  eim_UVByteImage colorL;
  const egp_SpatialGraph graphL;
  const vlf_BinClassifier goodL = vlfBinClassifier(0, 0.0f, VlfOpinionFeature());
  // The changes are captureless lambdas, which convert to a plain function pointer; what a row
  // needs must therefore be built inside its lambda.
  struct Case {
    const char* text;
    void (*change)(vlf_BinClassifier&);
    bool color;
  };
  // The rows follow the order of the checks in process. Each one breaks a single thing, so the
  // checks before it pass and the message belongs to the one meant.
  const Case casesL[] = {
      {"imageA must be eim_ByteImage", [](vlf_BinClassifier&) {}, true},
      {"patch trafo missing", [](vlf_BinClassifier& cA) { cA.patchTrafoE.clear(); }, false},
      {"invalid patch trafo", [](vlf_BinClassifier& cA) { cA.patchTrafoE.assign(vlf_Tree()); }, false},
      {"feature missing", [](vlf_BinClassifier& cA) { cA.featureE.clear(); }, false},
      {"invalid switch vlf_Tree", [](vlf_BinClassifier& cA) { cA.switchE.assign(vlf_Tree()); }, false},
      {"invalid feature (ebs_ObjectCollection required when switchE is defined)",
       [](vlf_BinClassifier& cA) { cA.switchE.assign(VlfBinTestSwitch(0)); }, false},
      {"invalid feature", [](vlf_BinClassifier& cA) { cA.featureE.assign(ebs_ObjectArr()); }, false},
      // A feature wider than the patch would read beside the tables.
      {"feature patch 5 x 5 exceeds the classifier patch 4 x 4",
       [](vlf_BinClassifier& cA) {
         // The feature is valid in class and only its side of 5 is wrong for the 4 x 4 patch, so
         // the refusal comes from checkFeature.
         VlfOpinionFeature wideL;
         wideL.sizeE = 5;
         cA.featureE.assign(wideL);
       },
       false},
  };
  for (const Case& c : casesL) {
    // A fresh copy for each row keeps one row's damage out of the next.
    vlf_BinClassifier classifierL = goodL;
    c.change(classifierL);
    // The cast gives both branches the common type eim_Image; the two image classes would not meet
    // by themselves.
    eim_Image& inL = c.color ? static_cast<eim_Image&>(colorL) : imageL;
    EXPECT_NE(tarselThrownText<ert_Error>([&] { classifierL.process(inL, graphL); }).find(c.text),
              std::string::npos)
        << c.text;
  }
}

TEST(VlfBinClassifierTest, StoredFormsAndOldVersion) {
  vlf_BinClassifier classifierL;
  classifierL.tagE = "narrow";
  // Width and height differ, so a mix-up of the two would show in the stored size.
  classifierL.patchSizeE.widthE = 6;
  classifierL.patchSizeE.heightE = 5;
  classifierL.borderE = 2;
  classifierL.stageBaseE = 0.25f;
  classifierL.featureE.assign(vlf_Tree());
  classifierL.confOperatorE.assign(vop_LogitSclOp(2.0f, -0.5f, 0.0f, 1.0f));
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    // The patch trafo and the switch stay empty, so null references make the round trip too. Bytes
    // are compared because == looks at the class alone and would miss a lost field.
    const std::string bytesL = tarselObjectBytes(classifierL, typeL);
    const auto readL = tarselValueRead<vlf_BinClassifier>(bytesL, typeL);
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
  }
  const std::string textL = tarselObjectBytes(classifierL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\nborder =         2\n"), std::string::npos);
  // The switch line is optional in text.
  std::string noSwitchL = textL;
  // The whole line goes, its line end included, so that the patch trafo label follows the border
  // directly.
  noSwitchL.erase(noSwitchL.find("feature switch = "),
                  std::string("feature switch = ebs_ObjectRef to NULL \n").size());
  EXPECT_TRUE(tarselValueRead<vlf_BinClassifier>(noSwitchL, esm_IO_ASCII).switchE.empty());
  // Version 1.00: the patch trafo from the graph and distance, the logistic
  // operator from the factor and the offset (less 1, but not in the
  // symmetric classifier).
  const std::string treeL = "feature = " + tarselObjectBytes(vlf_Tree(), esm_IO_ASCII) + "\n";
  const auto oldL =
      tarselValueRead<vlf_BinClassifier>(vlfBinOldText("vlf_BinClassifier", treeL.c_str()), esm_IO_ASCII);
  // The cast to a reference throws if the conversion made an object of another class. The width
  // and the warp flag are not in the old text and come from the conversion; the distance of 20 is
  // read from it.
  const auto& trafoL = dynamic_cast<const vlf_PatchImageTrafo&>(*oldL.patchTrafoE.ptrE);
  EXPECT_EQ(trafoL.widthE, -1);
  EXPECT_FALSE(trafoL.fullWarpE);
  EXPECT_FLOAT_EQ(trafoL.refDistanceE.valueE, 20.0f);
  const auto& opL = dynamic_cast<const vop_LogitSclOp&>(*oldL.confOperatorE.ptrE);
  EXPECT_FLOAT_EQ(opL.factorE, 2.0f);
  // The stored 0.5 less 1.
  EXPECT_FLOAT_EQ(opL.offsetE, -0.5f);
  EXPECT_FLOAT_EQ(opL.maxOutE, 1.0f);
  const std::string symFeaturesL = "pos feature = " + tarselObjectBytes(vlf_Tree(), esm_IO_ASCII) +
                                   "\nneg feature = " + tarselObjectBytes(vlf_Tree(), esm_IO_ASCII) + "\n";
  // The same old text with two features; here the offset stays at 0.5.
  const auto symL = tarselValueRead<vlf_BinSymClassifier>(
      vlfBinOldText("vlf_BinSymClassifier", symFeaturesL.c_str()), esm_IO_ASCII);
  EXPECT_FLOAT_EQ(dynamic_cast<const vop_LogitSclOp&>(*symL.confOperatorE.ptrE).offsetE, 0.5f);
  // Eight spaces instead of nine: the symmetric classifier pads this label to 16 characters, not
  // 17.
  EXPECT_NE(tarselObjectBytes(symL, esm_IO_ASCII).find("\nborder =        1\n"), std::string::npos);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    // A classifier converted from the old version must also survive storing in the current one.
    const std::string bytesL = tarselObjectBytes(symL, typeL);
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vlf_BinSymClassifier>(bytesL, typeL), typeL), bytesL);
  }
  // A patch that would size a huge image is refused, the classifier kept.
  std::string hugeL = textL;
  // The 18 characters are the label with its padding and the digit 2. The text stays well formed,
  // so it is the layout check that throws and not the parser.
  hugeL.replace(hugeL.find("border =         2"), 18, "border =         5000");
  vlf_BinClassifier keptL = classifierL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(keptL, hugeL, esm_IO_ASCII); })
                .find("invalid patch size 6 x 5 with border 5000"),
            std::string::npos);
  // The failed read had already taken in 5000, but into its local copy, so the old border is still
  // here.
  EXPECT_EQ(keptL.borderE, 2);
  // Classifiers compare by their class alone.
  EXPECT_TRUE(keptL == vlf_BinClassifier());
  EXPECT_FALSE(keptL == symL);
}
