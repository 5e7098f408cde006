/*
 * Runs the detector test with a scripted module double and a small image written to a test folder,
 * and checks the report, the errors and the stored form. The fixture's test function builds a
 * ready epi_DetectorTest from two lists, detections and annotated x positions, with one entry per
 * image in each. run works on a clone of the module, so the double records what it is told in an
 * object that its copies share.
 */
#include "tarsel_legacy/modules/processing/epi_detectortest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_outfstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialnode.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

namespace {

// Two nodes 10 apart in x, so 70 gives nodes at x 70 and 80. Detections and annotations are both
// built here, so the same x gives the same positions.
egp_SpatialGraph detectorTestGraph(float xA) {
  egp_SpatialGraph graphL;
  for (int32 i = 0; i < 2; ++i) {
    auto& nodeL = static_cast<egp_SpatialNode&>(*graphL.addNode());
    nodeL.idE = i;
    nodeL.positionE = ets_Float3DVec(xA + 10.0f * i, 20.0f, 0.0f);
  }
  return graphL;
}

// What the module double was told.
struct DetectorTestCalls {
  std::vector<float> range;
  float roll = 0.0f;
};

// Hands out the graphs set for each image, approved.
class DetectorTestModule : public epi_Module {
 public:
  DetectorTestModule() : callsE(std::make_shared<DetectorTestCalls>()) {}
  // callsE is shared with the copy, while imageE and nextE start again at -1 and 0, so a clone
  // begins before the first image.
  DetectorTestModule(const DetectorTestModule& otherA)
      : ert_RefCounted(), epi_Module(), detsE(otherA.detsE), callsE(otherA.callsE) {}
  ebs_ObjectPtr clone() const override {
    ebs_ObjectPtr ptrL;
    ptrL.adoptNew(new DetectorTestModule(*this));
    return ptrL;
  }
  // Moves to the next image: the first call takes imageE from -1 to 0. detsE needs an entry for
  // each image passed in, as outProcess indexes it with imageE.
  void inProcess() const override {
    imageE = imageE + 1;
    nextE = 0;
  }
  // Gives one detection per call, then an unapproved carrier, which ends the loop in run. For {10,
  // 70} the third call is the unapproved one.
  void outProcess() const override {
    const std::vector<float>& detsL = detsE[static_cast<size_t>(imageE)];
    if (nextE >= detsL.size()) {
      dcrE.approved(false);
      return;
    }
    dcrE.set(epi_MAIN_SPATIAL_GRAPH, detectorTestGraph(detsL[nextE++]));
    dcrE.approved(true);
  }
  // Copies the values, since the pointer leads to locals of run: two floats for the range, one for
  // the roll. Other commands go on to the base class.
  void* execute(const ebs_String& commandA, void* argPtrA) override {
    const auto* valuesL = static_cast<const float*>(argPtrA);
    if (std::string(commandA.cStr()) == "set range") {
      callsE->range = {valuesL[0], valuesL[1]};
    } else if (std::string(commandA.cStr()) == "set roll") {
      callsE->roll = valuesL[0];
    } else {
      return epi_Module::execute(commandA, argPtrA);
    }
    return nullptr;
  }

  // Per image, the x of each detection's first node.
  std::vector<std::vector<float>> detsE;
  std::shared_ptr<DetectorTestCalls> callsE;
  mutable int32 imageE = -1;
  mutable size_t nextE = 0;
};

// A ground-truth element: the image name, and item 9 with one object per
// x when |objectsA| is set.
ebs_ObjectSet detectorTestElement(const std::string& nameA, const std::vector<float>* objectsA) {
  ebs_ObjectSet elementL;
  elementL.set(0, ebs_StringObj(ebs_String(nameA.c_str())));
  if (objectsA != nullptr) {
    ebs_ObjectList listL;
    for (float x : *objectsA) {
      ebs_ObjectSet objectL;
      objectL.set(2, detectorTestGraph(x));
      listL.append(objectL);
    }
    elementL.set(9, listL);
  }
  return elementL;
}

class EpiDetectorTestTest : public ::testing::Test {
 protected:
  // The header is followed by 100 * 100 pixels of three bytes, 30000 in all. With 10000 pixels per
  // image, one false positive in a single image makes an FPR of 100.
  void SetUp() override {
    // A 100 × 100 grey PPM.
    imageE = folderE.make("scene.ppm", "P6\n100 100\n255\n" + std::string(30000, '\x50'));
  }
  // Each entry of objectsA becomes an element naming the same image file. The maxima stay at 0, so
  // a single miss or false positive fails the run. callsE follows the module of the latest call.
  epi_DetectorTest test(std::vector<std::vector<float>> detsA,
                        const std::vector<const std::vector<float>*>& objectsA) {
    DetectorTestModule moduleL;
    moduleL.detsE = std::move(detsA);
    callsE = moduleL.callsE;
    ebs_ObjectList truthL;
    for (const auto* objectsL : objectsA) truthL.append(detectorTestElement(imageE, objectsL));
    epi_DetectorTest testL;
    testL.moduleE.assign(moduleL);
    testL.groundTruthE.assign(truthL);
    testL.minDistanceE = 30.0f;
    testL.maxDistanceE = 90.0f;
    testL.maxRollE = 20.0f;
    testL.graphSimThresholdE = 0.5f;
    return testL;
  }
  TarselTestFolder folderE;
  std::string imageE;
  std::shared_ptr<DetectorTestCalls> callsE;
};

TEST_F(EpiDetectorTestTest, CountsHitsMissesAndFalsePositives) {
  const std::vector<float> oneL = {10.0f};
  struct Case {
    const char* name;
    std::vector<std::vector<float>> dets;
    std::vector<const std::vector<float>*> objects;
    std::string error;  // empty: passes with the default maxima
    std::string report;
  };
  // In "found twice" both detections match the one object, so nothing is missed or false. In "no
  // item 9" the second image's detection has nothing to match: 1 * 1.0e6 / 20000 = 50. The
  // expected report runs across line ends, so the order of the lines counts too.
  const Case cases[] = {
      {"found", {{10.0f}}, {&oneL}, "", "objects = 1\nFPR     = 0 (FP/MPixel)\nFNR     = 0\n"},
      {"one miss", {{}}, {&oneL}, "FNR (1) exceeds expected maximum (0)", "FNR     = 1\n"},
      {"found twice", {{10.0f, 10.5f}}, {&oneL}, "", "FPR     = 0 (FP/MPixel)\nFNR     = 0\n"},
      {"a detection far off", {{10.0f, 70.0f}}, {&oneL}, "FPR (100) exceeds expected maximum (0)",
       "FPR     = 100 (FP/MPixel)\nFNR     = 0\n"},
      {"no item 9", {{10.0f}, {10.0f}}, {&oneL, nullptr}, "FPR (50) exceeds",
       "images  = 2\npixels  = 20000\nobjects = 1\nFPR     = 50 (FP/MPixel)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    epi_DetectorTest testL = test(c.dets, c.objects);
    esm_OutMemStream reportL(esm_IO_ASCII);
    testL.streamE = &reportL;
    const std::string errorL = tarselThrownText<ert_Error>([&] { testL.run(); });
    if (c.error.empty()) {
      EXPECT_EQ("(nothing thrown)", errorL);
    } else {
      EXPECT_THAT(errorL, ::testing::HasSubstr(c.error));
    }
    const std::string textL(reinterpret_cast<const char*>(reportL.buffer()),
                            static_cast<size_t>(reportL.size()));
    // Checked for failing cases too, as run reports before it compares with the maxima. The time
    // varies, so its label alone is looked for.
    EXPECT_THAT(textL, ::testing::HasSubstr(c.report));
    EXPECT_THAT(textL, ::testing::HasSubstr("Time    = "));
    EXPECT_EQ((std::vector<float>{30.0f, 90.0f}), callsE->range);
    EXPECT_FLOAT_EQ(20.0f, callsE->roll);
  }
  // Each report line reaches a file stream at once, before it is closed.
  TarselTestFolder folderL;
  const std::string fileL = folderL.path() + "/report.txt";
  esm_OutFStream fileStreamL;
  fileStreamL.open(fileL.c_str(), esm_IO_ASCII, true);
  epi_DetectorTest testL = test({{10.0f}}, {&oneL});
  testL.streamE = &fileStreamL;
  testL.run();
  EXPECT_THAT(folderL.read(fileL), ::testing::HasSubstr("images  = 1\n"));
}

// The steps follow the order of the checks in run: each one gets past the check that stopped the
// step before and fails at the next.
TEST_F(EpiDetectorTestTest, RefusesWhatItCannotRun) {
  const std::vector<float> oneL = {10.0f};
  epi_DetectorTest emptyL;
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { emptyL.run(); }),
              ::testing::HasSubstr("void epi_DetectorTest::run() const:\nno module defined"));
  emptyL.moduleE.assign(ebs_FloatArr());
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { emptyL.run(); }),
              ::testing::HasSubstr("unknown module defined"));
  epi_DetectorTest testL = test({{}}, {&oneL});
  testL.groundTruthE.clear();
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { testL.run(); }),
              ::testing::HasSubstr("no ground truth defined"));
  testL.groundTruthE.assign(ebs_FloatArr());
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { testL.run(); }),
              ::testing::HasSubstr("unknown ground truth format"));
  ebs_ObjectList truthL;
  truthL.append(ebs_ObjectSet());
  testL.groundTruthE.assign(truthL);
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { testL.run(); }),
              ::testing::HasSubstr("image file missing"));
  // Without emptying the list, the element lacking a name would still come first and stop the run
  // with the earlier error.
  truthL.free();
  truthL.append(detectorTestElement(folderE.make("bad.ppm", "P6\n100 100\n255\nshort"), &oneL));
  testL.groundTruthE.assign(truthL);
  EXPECT_THAT(tarselThrownText<ert_Error>([&] { testL.run(); }),
              ::testing::HasSubstr("cannot read image"));
}

TEST_F(EpiDetectorTestTest, StoredForm) {
  epi_DetectorTest testL;
  testL.minDistanceE = 30.0f;
  testL.maxFnrE = 0.05f;
  // A list without elements is still an object, so the reference counts as set and has to be set
  // after reading as well.
  testL.groundTruthE.assign(ebs_ObjectList());
  const std::string textL = tarselObjectBytes(testL, esm_IO_ASCII);
  EXPECT_THAT(textL, ::testing::HasSubstr("1.00\nmodule              "));
  EXPECT_THAT(textL, ::testing::HasSubstr("max fnr             0.05\n"));
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_DetectorTest readL;
    tarselReadValue(readL, tarselObjectBytes(testL, typeL), typeL);
    EXPECT_FLOAT_EQ(30.0f, readL.minDistanceE);
    EXPECT_FLOAT_EQ(0.05f, readL.maxFnrE);
    EXPECT_FALSE(readL.groundTruthE.empty());
  }
}

}  // namespace
