/*
 * Drives the fixture toolkit through its public front end: an image goes into a carrier, the
 * finder runs on it, then the landmarker, and the results are read back. The fixture and its
 * record are reached through free functions, not through a carrier or module, so tests set a
 * fixture before the images it describes and read the record after the calls it counts. Failures
 * are compared by the text of the qsd_Error, which names the function that raised it.
 */
#include "vesk/effects/facefixture/qsd_fixturetoolkit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "vesk/effects/facefixture/qsd_facefixture.h"

namespace {

// The text of the qsd_Error that |runA| raises; empty when it raises none.
template <class Run>
std::string toolkitErrorOf(Run runA) {
  // An exception of another type is not caught here and fails the test. An empty result is
  // unambiguous, because the text of a raised qsd_Error starts with its class name.
  try {
    runA();
  } catch (const qsd_Error& errorL) {
    return errorL.text();
  }
  return std::string();
}

bool toolkitStartsWith(const std::string& textA, const std::string& prefixA) {
  return textA.compare(0, prefixA.size(), prefixA) == 0;
}

// A face finder and a landmarker read from files of a test folder.
class QsdToolkitTest : public ::testing::Test {
 protected:
  // The base has to be up before the modules are read. Only the second file name begins with "LM",
  // which makes that module the landmarker and the other the finder.
  void SetUp() override {
    qsd_init();
    finder_file_ = folder_.make("SFTfinder.emd");
    landmarker_file_ = folder_.make("LMmarks.emd");
    finder_.read(finder_file_.c_str());
    landmarker_.read(landmarker_file_.c_str());
  }
  // The fixture outlives the test that set it, so an empty list keeps its faces from reaching the
  // next test.
  void TearDown() override { qsd_setFaceFixture("[]"); }

  // One frame's road: a new grey image, the finder, then the landmarker
  // when the finder approved.
  void RunFrame(qsd_DCR& dcrA) {
    // The pixel values do not choose the face: the fixture goes by the image's number, so equal
    // images can give different results.
    const std::vector<uint8> greyL(8 * 4, 7);
    dcrA.putImage(greyL.data(), 8, 4, qsd_GRAY_BYTE);
    dcrA = dcrA.run(finder_).out();
    if (dcrA.approved()) dcrA = dcrA.run(landmarker_).out();
  }

  TarselTestFolder folder_;
  std::string finder_file_, landmarker_file_;
  qsd_GeneralModule finder_, landmarker_;
};

TEST_F(QsdToolkitTest, ErrorIsNotALibraryError) {
  bool caughtAsLibraryErrorL = false;
  std::string textL;
  try {
    try {
      // The base class is private, so the inner handler for ert_Error does not match and the throw
      // goes on to the outer one.
      throw qsd_Error("void f(): %s %d", "broken", 7);
    } catch (const ert_Error&) {
      caughtAsLibraryErrorL = true;
    }
  } catch (const qsd_Error& errorL) {
    textL = errorL.text();
    // While the error is being handled, the library's last error text is the same as the error's
    // own.
    EXPECT_EQ(std::string(textL), ert_lastErrorText());
  }
  EXPECT_FALSE(caughtAsLibraryErrorL);
  EXPECT_EQ("qsd_Error void f(): broken 7", textL);
  // With the handler left and the error gone, the last error text is empty again.
  EXPECT_STREQ("", ert_lastErrorText());
}

TEST_F(QsdToolkitTest, PutImageTakesGreyAndColourImages) {
  qsd_setFaceFixture("[]");
  qsd_DCR dcrL;
  EXPECT_FALSE(dcrL.approved());
  // These are the values just below and just above the two valid image types, 1 and 2.
  for (int typeL : {0, 3}) {
    EXPECT_EQ("qsd_Error void qsd_DCR::putImage( const void* bufferPtrA, uint32 widthA, "
              "uint32 heightA, qsd_ImageType typeA ):\ninvalid type value '" +
                  std::to_string(typeL) + "'",
              toolkitErrorOf([&] {
                dcrL.putImage("abcd", 2, 2, static_cast<qsd_ImageType>(typeL));
              }));
    EXPECT_FALSE(dcrL.approved());
  }
  EXPECT_FALSE(toolkitErrorOf([&] { dcrL.putImage(nullptr, 2, 2, qsd_GRAY_BYTE); }).empty());
  const uint8 greyL[] = {1, 2, 3, 4, 5, 6};
  dcrL.putImage(greyL, 3, 2, qsd_GRAY_BYTE);
  EXPECT_TRUE(dcrL.approved());
  qsd_FixtureRecord recordL = qsd_fixtureRecord();
  // The three refused calls above are not counted, only this first accepted image.
  EXPECT_EQ(1, recordL.imagesPut);
  EXPECT_EQ(3, recordL.lastWidth);
  EXPECT_EQ(2, recordL.lastHeight);
  // The sum of the grey bytes: 1 + 2 + 3 + 4 + 5 + 6 = 21.
  EXPECT_EQ(21u, recordL.lastImageSum);
  // Colour becomes its luma: black, white, red.
  const uint8 rgbL[] = {0, 0, 0, 255, 255, 255, 255, 0, 0};
  dcrL.putImage(rgbL, 3, 1, qsd_RGB_BYTE);
  // Black gives 0 and white 255; pure red gives 76, about three tenths of 255.
  EXPECT_EQ(0u + 255u + 76u, qsd_fixtureRecord().lastImageSum);
  // Image numbers start at 0, so the second accepted image has number 1.
  EXPECT_EQ(1, dcrL.dcrPtrE->imageIndexE);
}

TEST_F(QsdToolkitTest, ModulesComeFromReadableFilesAlongTheSearchPath) {
  qsd_GeneralModule emptyL;
  const std::string notLoadedL = "module is not loaded";
  qsd_DCR dcrL;
  for (const std::string& textL :
       {toolkitErrorOf([&] { dcrL.run(emptyL); }), toolkitErrorOf([&] { emptyL.out(); }),
        toolkitErrorOf([&] { emptyL.canExecute("set roll"); }),
        toolkitErrorOf([&] { emptyL.execute("set roll", nullptr); })}) {
    // Run, out, canExecute and execute all need a loaded module; the null argument of execute does
    // not matter, since the missing module is reported first.
    EXPECT_NE(std::string::npos, textL.find(notLoadedL)) << textL;
  }
  const std::string missingL = folder_.path() + "/nothing.emd";
  const std::string textL = toolkitErrorOf([&] { emptyL.read(missingL.c_str()); });
  EXPECT_TRUE(toolkitStartsWith(textL, "qsd_Error Error in function qsd_GeneralModule::read( "
                                       "fileA )\nReading file " + missingL + "\n"))
      << textL;
  EXPECT_NE(std::string::npos, textL.find("esm_NotFoundError")) << textL;
  // A directory is no module either.
  EXPECT_FALSE(toolkitErrorOf([&] { emptyL.read(folder_.path().c_str()); }).empty());
  // A bare name is found along QMX_PATH.
  setenv("QMX_PATH", ("/nonexistent;" + folder_.path()).c_str(), 1);
  // The first directory in the list does not exist, and the search goes on to the second.
  EXPECT_EQ("", toolkitErrorOf([&] { emptyL.read("LMmarks.emd"); }));
  unsetenv("QMX_PATH");
  // An answer of false instead of "module is not loaded" also shows that the read took effect.
  EXPECT_FALSE(emptyL.canExecute("set roll"));  // a landmarker
}

TEST_F(QsdToolkitTest, FinderApprovesAndLandmarkerPlacesTheFixtureFace) {
  ASSERT_TRUE(qsd_setFaceFixture(
      R"([{"frame": 0, "approved": true, "confidence": 0.75,
           "nodes": {"9": [40, 30], "45": [41, 60, 2]}, "pose": [5, -6, 30]},
          {"frame": 1, "approved": false, "nodes": {"9": [1, 1]}}])"));
  qsd_DCR dcrL;
  RunFrame(dcrL);
  ASSERT_TRUE(dcrL.approved());
  EXPECT_FLOAT_EQ(0.75f, dcrL.confidence());
  // The start value -1 differs from the fixture's depth of 2, so a call that wrote nothing would
  // show.
  float xL = 0, yL = 0, zL = -1;
  EXPECT_TRUE(dcrL.getNodePosition(9, &xL, &yL, nullptr));
  EXPECT_FLOAT_EQ(40.0f, xL);
  EXPECT_FLOAT_EQ(30.0f, yL);
  EXPECT_TRUE(dcrL.getNodePosition(45, nullptr, nullptr, &zL));
  EXPECT_FLOAT_EQ(2.0f, zL);
  EXPECT_TRUE(dcrL.getNodePosition(45, nullptr, nullptr, nullptr));
  // The fixture lists nodes 9 and 45 only.
  EXPECT_FALSE(dcrL.getNodePosition(6, &xL, &yL, nullptr));
  float tiltL = 0, panL = 0, rollL = 0;
  EXPECT_TRUE(dcrL.getPoseAngles(&tiltL, &panL, &rollL));
  EXPECT_FLOAT_EQ(5.0f, tiltL);
  EXPECT_FLOAT_EQ(-6.0f, panL);
  EXPECT_FLOAT_EQ(30.0f, rollL);
  // The next image is not approved: the finder takes the last results
  // away and the landmarker is not run.
  RunFrame(dcrL);
  EXPECT_FALSE(dcrL.approved());
  // Frame 1 does list node 9, but without approval its nodes are not placed.
  EXPECT_FALSE(dcrL.getNodePosition(9, &xL, &yL, nullptr));
  EXPECT_FALSE(dcrL.getPoseAngles(&tiltL, &panL, &rollL));
  EXPECT_NE(std::string::npos, toolkitErrorOf([&] { dcrL.confidence(); })
                                   .find("float qsd_DCR::confidence() const:\n"));
  // A landmarker run on a carrier the finder did not approve adds nothing.
  dcrL = dcrL.run(landmarker_).out();
  EXPECT_FALSE(dcrL.getNodePosition(9, &xL, &yL, nullptr));
  const qsd_FixtureRecord recordL = qsd_fixtureRecord();
  EXPECT_EQ(2, recordL.finderRuns);
  // One run came from the first RunFrame and one from the direct call above; the second RunFrame
  // stopped after the finder.
  EXPECT_EQ(2, recordL.landmarkerRuns);
  // A carrier copy holds the same results.
  qsd_DCR copyL(dcrL);
  EXPECT_EQ(dcrL.dcrPtrE->imageIndexE, copyL.dcrPtrE->imageIndexE);
  EXPECT_FALSE(copyL.approved());
}

TEST_F(QsdToolkitTest, FixtureFailuresArriveAsToolkitErrors) {
  const struct {
    const char* fail;
    const char* prefix;
  } casesL[] = {
      {"finder", "qsd_Error void qsd_GeneralModule::in( const qsd_DCR& dcrA ) const:\n"},
      {"landmarker", "qsd_Error void qsd_GeneralModule::in( const qsd_DCR& dcrA ) const:\n"},
      {"confidence", "qsd_Error float qsd_DCR::confidence() const:\n"},
      {"getNodePosition", "qsd_Error bool qsd_DCR::getNodePosition( int32 nodeIdA, "},
      {"getPoseAngles", "qsd_Error bool qsd_DCR::getPoseAngles( float* tiltPtrA, "},
  };
  // Each pass makes one operation fail and runs the whole sequence. The prefix then proves both
  // that the failure surfaced in that function and that the calls before it raised nothing. Finder
  // and landmarker share a prefix because both fail while taking the carrier in.
  for (const auto& c : casesL) {
    ASSERT_TRUE(qsd_setFaceFixture(
        (std::string(R"([{"frame": 0, "approved": true, "nodes": {"9": [1, 2]},)") +
         R"("pose": [0, 0, 0], "fail": ")" + c.fail + "\"}]")
            .c_str()));
    qsd_DCR dcrL;
    const std::string textL = toolkitErrorOf([&] {
      RunFrame(dcrL);
      float xL = 0, yL = 0, zL = 0;
      dcrL.confidence();
      dcrL.getNodePosition(9, &xL, &yL, nullptr);
      dcrL.getPoseAngles(&xL, &yL, &zL);
    });
    EXPECT_TRUE(toolkitStartsWith(textL, c.prefix)) << c.fail << ": " << textL;
  }
}

TEST_F(QsdToolkitTest, TheFaceFinderTakesItsCommands) {
  qsd_setFaceFixture("[]");
  EXPECT_TRUE(finder_.canExecute("set range"));
  EXPECT_TRUE(finder_.canExecute("set roll"));
  EXPECT_FALSE(finder_.canExecute("set speed"));
  EXPECT_FALSE(landmarker_.canExecute("set range"));
  const float rangeL[2] = {30, 100};
  const float rollL = 45;
  EXPECT_EQ(nullptr, finder_.execute("set range", rangeL));
  EXPECT_EQ(nullptr, finder_.execute("set roll", &rollL));
  const qsd_FixtureRecord recordL = qsd_fixtureRecord();
  EXPECT_FLOAT_EQ(30.0f, recordL.range[0]);
  EXPECT_FLOAT_EQ(100.0f, recordL.range[1]);
  EXPECT_FLOAT_EQ(45.0f, recordL.roll);
  // A command that canExecute denies raises an error when it is executed all the same.
  EXPECT_TRUE(toolkitStartsWith(
      toolkitErrorOf([&] { landmarker_.execute("set roll", &rollL); }),
      "qsd_Error void* qsd_Module::execute( const char* nameA, const void* argPtrA ):\n"));
}

}  // namespace
