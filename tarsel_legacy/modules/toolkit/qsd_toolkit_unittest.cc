/*
 * Exercises the toolkit front end through its public calls: image intake and the pixel
 * conversions, landmark and pose lookup, and modules read from model files. The fixture brings the
 * library up before each test, since carriers and modules need its classes registered. Refusals
 * are checked by their full text or its beginning, which pins the front end's own operation ahead
 * of the nested library error. The module test writes its model files into a temporary folder,
 * points QMX_PATH at it, and runs a stored answer through the put, run, out and assign cycle of a
 * real caller.
 */
#include "tarsel_legacy/modules/toolkit/qsd_toolkit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <new>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/processing/epi_datachannel.h"
#include "tarsel_legacy/modules/processing/epi_modulelist.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

// The front end's name and operation that begin each refusal of putImage; the cases below append
// only the reason.
const std::string qsdPutSignature =
    "qsd_Error void qsd_DCR::putImage( const void* bufferPtrA, uint32 widthA, uint32 heightA, "
    "qsd_ImageType typeA ):\n";

// A module class of a library of its own in a free slot whose input
// processing asks for a colour image.
ebs_ClassId qsdProbeTable[] = {{0x6000, "exg_NoClass", "exg_NoClass"},
                               {0x6001, "exg_ColorProbe", "epi_Module"}};

class exg_ColorProbe : public epi_Module {
 public:
  // The stored form and the error texts take the class name from this entry, so it has to be the
  // entry the create function answers for.
  const ebs_ClassId& classId() const override { return qsdProbeTable[1]; }
  void inProcess() const override {
    // Thrown whatever the carrier holds, so the test needs no particular image to provoke it.
    throw ert_Error("void exg_ColorProbe::inProcess() const: Color image required");
  }
};

// Gives null when memory runs out instead of throwing. An id other than 0x6001 ends in
// ebs_refuseCreate, which must not return, as no value follows it.
ebs_Object* qsdProbeCreate(uint32 classIdA) {
  if (classIdA == 0x6001) return new (std::nothrow) exg_ColorProbe;
  ebs_refuseCreate("exg", false, qsdProbeTable, 2, classIdA);
}

class QsdToolkitTest : public ::testing::Test {
 protected:
  // Runs once per test, so qsd_init has to bear repeated calls in one process.
  void SetUp() override { qsd_init(); }
};

TEST_F(QsdToolkitTest, PutImageFillsThePlanesAndApproves) {
  qsd_DCR dcrL;
  EXPECT_FALSE(dcrL.approved());
  // Black, white and pure red: the first two have neutral chroma (128, 128), red moves both U and
  // V.
  const uint8 rgbL[] = {0, 0, 0, 255, 255, 255, 255, 0, 0};
  dcrL.putImage(rgbL, 3, 1, qsd_RGB_BYTE);
  EXPECT_TRUE(dcrL.approved());
  const auto& greyL = static_cast<const eim_ByteImage&>(dcrL.dcrPtrE->get(epi_MAIN_BYTE_IMAGE));
  const auto& uvL = static_cast<const eim_UVByteImage&>(dcrL.dcrPtrE->get(epi_MAIN_UV_IMAGE));
  ASSERT_EQ(greyL.width(), 3);
  ASSERT_EQ(uvL.width(), 3);
  // One row per pixel in the order Y, U, V.
  const uint8 expectedL[3][3] = {{0, 128, 128}, {255, 128, 128}, {76, 91, 255}};
  for (int32 i = 0; i < 3; ++i) {
    EXPECT_EQ(greyL.pixels()[i], expectedL[i][0]) << i;
    EXPECT_EQ(uvL.pixels()[i].uE, expectedL[i][1]) << i;
    EXPECT_EQ(uvL.pixels()[i].vE, expectedL[i][2]) << i;
  }
  // A grey frame after a colour one leaves no chroma plane.
  const uint8 greyBytesL[] = {1, 2, 3, 4, 5, 6};
  // Cleared so that the approval checked below can only come from the second putImage.
  dcrL.approved(false);
  dcrL.putImage(greyBytesL, 3, 2, qsd_GRAY_BYTE);
  EXPECT_FALSE(dcrL.dcrPtrE->isId(epi_MAIN_UV_IMAGE));
  EXPECT_EQ(dcrL.dcrPtrE->image(epi_MAIN_BYTE_IMAGE).height(), 2);
  EXPECT_TRUE(dcrL.approved());
  // The carrier assigned from this one sees the next image too.
  qsd_DCR sharedL;
  // At this point neither carrier has a chroma plane. The colour image put through dcrL afterwards
  // shows up in sharedL only because assignment shares the items instead of copying them.
  sharedL = dcrL;
  dcrL.putImage(rgbL, 1, 1, qsd_RGB_BYTE);
  EXPECT_TRUE(sharedL.dcrPtrE->isId(epi_MAIN_UV_IMAGE));
  // The pointer forms: 3 bytes in, Y and the U, V pair out.
  for (int32 i = 0; i < 3; ++i) {
    // Filled with 7, a value no expected row contains, so a byte left unwritten fails the
    // comparison.
    uint8 yuvL[3] = {7, 7, 7};
    qsd_rgbToYuv(rgbL + 3 * i, yuvL, yuvL + 1);
    EXPECT_EQ(std::vector<int32>(yuvL, yuvL + 3),
              std::vector<int32>(expectedL[i], expectedL[i] + 3)) << i;
  }
  uint8 backL[3];
  const uint8 uvPairL[2] = {91, 255};
  // The way back is not exact: red 255 became Y 76, V 255, and returns as 220.
  EXPECT_EQ(qsd_yuvToRgb(backL, 76, uvPairL), backL);
  EXPECT_EQ(backL[0], 220);
  EXPECT_EQ(qsd_clampByte(-5), 0);
  EXPECT_EQ(qsd_clampByte(300), 255);
  EXPECT_EQ(qsd_clampByte(17), 17);
}

TEST_F(QsdToolkitTest, PutImageRefusesBadFramesBeforeChangingAnything) {
  const uint8 pixelL[3] = {1, 2, 3};
  // The type is held as int32 so that 0 and 3, which name no enumerator, can be cast and passed.
  // The sizes probe different limits: 0 x 4294967295 has no pixels but too long a side; 65536 x
  // 65536 is 2^32, which would wrap to 0 in 32 bits; 30000 x 30000 is 900,000,000 pixels, fine as
  // grey, but 2,700,000,000 bytes as RGB, above 2,147,483,647.
  struct Case {
    const void* buffer;
    uint32 width;
    uint32 height;
    int32 type;
    std::string error;
  } casesL[] = {
      {pixelL, 1, 1, 0, qsdPutSignature + "invalid type value '0'"},
      {pixelL, 1, 1, 3, qsdPutSignature + "invalid type value '3'"},
      {nullptr, 1, 1, 1, qsdPutSignature + "buffer is null"},
      {pixelL, 0, 4294967295u, 1, qsdPutSignature + "image size 0 x 4294967295 is too large"},
      {pixelL, 65536, 65536, 1, qsdPutSignature + "image size 65536 x 65536 is too large"},
      {pixelL, 30000, 30000, 2, qsdPutSignature + "image size 30000 x 30000 is too large"},
      {pixelL, 4294967295u, 2, 1, qsdPutSignature + "image size 4294967295 x 2 is too large"},
  };
  for (const Case& caseL : casesL) {
    qsd_DCR dcrL;
    // A known state to compare against: a 1 x 1 colour image, with the approval taken back.
    dcrL.putImage(pixelL, 1, 1, qsd_RGB_BYTE);
    dcrL.approved(false);
    EXPECT_EQ(tarselThrownText<qsd_Error>([&] {
                dcrL.putImage(caseL.buffer, caseL.width, caseL.height,
                              static_cast<qsd_ImageType>(caseL.type));
              }),
              caseL.error);
    // Each check catches a different early change: approval set too soon, the chroma plane dropped
    // for a grey type, or the byte image resized before the refusal.
    EXPECT_FALSE(dcrL.approved());
    EXPECT_TRUE(dcrL.dcrPtrE->isId(epi_MAIN_UV_IMAGE));
    EXPECT_EQ(dcrL.dcrPtrE->image(epi_MAIN_BYTE_IMAGE).width(), 1);
  }
}

// A width or height of 0 is an image without pixels: sized, nothing read
// (the buffer may be null then), and approved.
TEST_F(QsdToolkitTest, PutImageTakesImagesWithoutPixels) {
  const uint8 pixelL[3] = {1, 2, 3};
  struct Case {
    const void* buffer;
    uint32 width;
    uint32 height;
    qsd_ImageType type;
  } casesL[] = {
      {pixelL, 0, 5, qsd_GRAY_BYTE},
      {nullptr, 4, 0, qsd_GRAY_BYTE},
      {pixelL, 3, 0, qsd_RGB_BYTE},
      {nullptr, 0, 0, qsd_RGB_BYTE},
  };
  for (const Case& caseL : casesL) {
    SCOPED_TRACE(std::to_string(caseL.width) + " x " + std::to_string(caseL.height));
    qsd_DCR dcrL;
    // Leaves a chroma plane behind, so an empty grey image has to remove it and an empty colour
    // image has to resize it.
    dcrL.putImage(pixelL, 1, 1, qsd_RGB_BYTE);
    dcrL.approved(false);
    dcrL.putImage(caseL.buffer, caseL.width, caseL.height, caseL.type);
    EXPECT_TRUE(dcrL.approved());
    const eim_ByteImage& greyL =
        static_cast<const eim_ByteImage&>(dcrL.dcrPtrE->get(epi_MAIN_BYTE_IMAGE));
    EXPECT_EQ(greyL.width(), static_cast<int32>(caseL.width));
    // The side that is not 0 is kept: 3 x 0 stays 3 wide although it has no pixels.
    EXPECT_EQ(greyL.height(), static_cast<int32>(caseL.height));
    EXPECT_EQ(greyL.size(), 0);
    EXPECT_EQ(dcrL.dcrPtrE->isId(epi_MAIN_UV_IMAGE), caseL.type == qsd_RGB_BYTE);
    if (caseL.type == qsd_RGB_BYTE) {
      const auto& uvL = static_cast<const eim_UVByteImage&>(dcrL.dcrPtrE->get(epi_MAIN_UV_IMAGE));
      EXPECT_EQ(uvL.width(), static_cast<int32>(caseL.width));
      EXPECT_EQ(uvL.size(), 0);
    }
  }
}

TEST_F(QsdToolkitTest, NodesAndPose) {
  qsd_DCR dcrL;
  float xL = -1, yL = -1, zL = -1;
  EXPECT_FALSE(dcrL.getNodePosition(0, &xL, &yL, &zL));
  EXPECT_FALSE(dcrL.getPoseAngles(&xL, &yL, &zL));
  egp_SpatialGraph graphL;
  graphL.createNodes(2);
  // Position 4, 5, 6 belongs to the node at index 1, which gets id 45 below. Finding it by 45
  // shows that the lookup goes by idE and not by index.
  graphL.position(1) = ets_Float3DVec(4, 5, 6);
  // The angles go in as tilt 10, pan 20, roll 30.
  graphL.principalMatE = vde_poseMat(ets_Float3DVec(10, 20, 30), vde_EULER_ROLL_TILT_PAN);
  graphL.node(0)->idE = 3;
  graphL.node(1)->idE = 45;
  const int32 idL = 45;
  dcrL.dcrPtrE->set(epi_TOOLKIT_GRAPH, graphL);
  EXPECT_TRUE(dcrL.getNodePosition(idL, nullptr, nullptr, nullptr));
  EXPECT_TRUE(dcrL.getNodePosition(idL, &xL, &yL, &zL));
  EXPECT_EQ(xL, 4);
  EXPECT_EQ(zL, 6);
  xL = -1;
  // An unknown id gives false and leaves the caller's value as it was.
  EXPECT_FALSE(dcrL.getNodePosition(999, &xL, nullptr, nullptr));
  EXPECT_EQ(xL, -1);
  // The pose from the main graph's matrix, unless a pose item exists.
  dcrL.dcrPtrE->set(epi_MAIN_SPATIAL_GRAPH, graphL);
  float tiltL = 0, panL = 0, rollL = 0;
  ASSERT_TRUE(dcrL.getPoseAngles(&tiltL, &panL, &rollL));
  EXPECT_NEAR(tiltL, 10, 1e-3);
  EXPECT_NEAR(rollL, 30, 1e-3);
  ebs_FloatArr poseL;
  // Two values are too few for a pose. The item still takes precedence, so the answer is false and
  // not the main graph's matrix.
  poseL.size(2);
  dcrL.dcrPtrE->set(epi_POSE_INFO, poseL);
  EXPECT_FALSE(dcrL.getPoseAngles(&tiltL, &panL, &rollL));
  poseL.size(3);
  poseL[0] = 1;
  poseL[1] = 2;
  poseL[2] = 3;
  dcrL.dcrPtrE->set(epi_POSE_INFO, poseL);
  // Null pointers are skipped; pan is the second of tilt, pan, roll, hence 2.
  ASSERT_TRUE(dcrL.getPoseAngles(nullptr, &panL, nullptr));
  EXPECT_EQ(panL, 2);
  // Items of the wrong class are errors.
  dcrL.dcrPtrE->set(epi_TOOLKIT_GRAPH, ebs_IntObj(1));
  // An item of the wrong class raises, unlike a missing one, which only gives false.
  EXPECT_EQ(tarselThrownText<qsd_Error>([&] { dcrL.getNodePosition(0, &xL, &yL, &zL); }),
            "qsd_Error bool qsd_DCR::getNodePosition( int32 nodeIdA, float* xPtrA, float* yPtrA, "
            "float* zPtrA ) const:\nert_Error const egp_SpatialGraph& "
            "epi_CommonDCR::spatialGraph( uint32 dcrIDA ) const: inproper object pid 'ebs_IntObj' "
            "does not match");
  dcrL.dcrPtrE->set(epi_POSE_INFO, ebs_IntObj(1));
  EXPECT_EQ(tarselThrownText<qsd_Error>([&] { dcrL.getPoseAngles(&xL, &yL, &zL); }).find(
                "qsd_Error bool qsd_DCR::getPoseAngles( float* tiltPtrA, float* panPtrA, float* "
                "rollPtrA ) const:\nInternal Error\nert_Error"),
            0u);
  // An empty carrier has no confidence to report, and the call raises instead of returning a
  // default.
  EXPECT_EQ(tarselThrownText<qsd_Error>([&] { qsd_DCR().confidence(); }),
            "qsd_Error float qsd_DCR::confidence() const:\nert_Error float "
            "epi_CommonDCR::confidence() const: no image info or confidence object available");
}

// A module list holding one data channel that answers with an approved
// carrier of image id 8 and confidence 0.5.
std::string qsdAnswerModule() {
  epi_CommonDCR answerL;
  answerL.imageID(8);
  answerL.confidence(0.5f);
  answerL.approved(true);
  epi_DataChannel channelL;
  channelL.maxBufferSize(1);
  // The channel must hold the answer before it is copied into the list, or the stored module would
  // have nothing to give out.
  channelL.in(answerL);
  epi_ModuleList listL;
  // Seen as an ebs_Object, the new element takes the assignment that accepts any object, whatever
  // type insert returns.
  static_cast<ebs_Object&>(listL.insert(0, epi_DataChannel::staticClassId())) = channelL;
  return tarselObjectBytes(listL, esm_IO_ASCII);
}

TEST_F(QsdToolkitTest, GeneralModulesReadAlongTheSearchPath) {
  TarselTestFolder folderL;
  folderL.make("finder.txt", qsdAnswerModule());
  folderL.make("number.txt", "ebs_IntObj 3");
  folderL.make("null.txt", "NULL");
  // Holds only the quoted name of another file; reading it yields the module stored in finder.txt.
  folderL.make("via.txt", "\"finder.txt\"");
  // Directories are separated by a blank. The first one has none of the files, so the search has
  // to go on to the second.
  setenv("QMX_PATH", ("/nowhere " + folderL.path()).c_str(), 1);
  qsd_GeneralModule moduleL;
  // canExecute and out both reach the module through module(), so both texts name that function.
  EXPECT_EQ(tarselThrownText<qsd_Error>([&] { moduleL.canExecute("set range"); }),
            "qsd_Error const epi_Module& qsd_GeneralModule::module() const: module is not loaded");
  EXPECT_EQ(tarselThrownText<qsd_Error>([&] { moduleL.out(); }),
            "qsd_Error const epi_Module& qsd_GeneralModule::module() const: module is not loaded");
  const std::string missingL = tarselThrownText<qsd_Error>([&] { moduleL.read("missing.txt"); });
  EXPECT_EQ(missingL.find("qsd_Error Error in function qsd_GeneralModule::read( fileA )\nReading "
                          "file missing.txt\n"),
            0u)
      << missingL;
  struct Case {
    const char* file;
    const char* className;
  } casesL[] = {{"number.txt", "ebs_IntObj"}, {"null.txt", ""}};
  for (const Case& caseL : casesL) {
    // Loads a valid module first, so that the failing read has something to drop.
    moduleL.read("via.txt");
    EXPECT_EQ(tarselThrownText<qsd_Error>([&] { moduleL.read(caseL.file); }),
              std::string("qsd_Error qsd_GeneralModule::read( fileA ): invalid object '") +
                  caseL.className + "' in file " + caseL.file);
    // Neither that object nor the module read before is held.
    EXPECT_EQ(tarselThrownText<qsd_Error>([&] { moduleL.out(); }),
              "qsd_Error const epi_Module& qsd_GeneralModule::module() const: module is not "
              "loaded");
  }
  moduleL.read("via.txt");
  EXPECT_EQ(moduleL.module().classId().idE, epi_ModuleList::staticClassId().idE);
  EXPECT_FALSE(moduleL.canExecute("set range"));
  EXPECT_EQ(tarselThrownText<qsd_Error>([&] { moduleL.execute("set range", nullptr); }),
            "qsd_Error void* qsd_Module::execute( const char* nameA, const void* argPtrA ):\n"
            "ert_Error virtual void* epi_Module::execute( const ebs_String& commandA, void* ): no "
            "function matches command 'set range'");
  qsd_DCR dcrL;
  const uint8 greyL[4] = {9, 9, 9, 9};
  dcrL.putImage(greyL, 2, 2, qsd_GRAY_BYTE);
  // One frame as a caller runs it: run hands the carrier in and returns the module, and out's
  // result replaces the frame's items. The image alone carries no confidence, so the 0.5 below
  // must come from the stored answer.
  dcrL = dcrL.run(moduleL).out();
  EXPECT_TRUE(dcrL.approved());
  EXPECT_EQ(dcrL.confidence(), 0.5f);
  qsd_GeneralModule copyL;
  copyL = moduleL;
  // Different addresses: the copy has a module of its own.
  EXPECT_NE(&copyL.module(), &moduleL.module());
  // A module that asks for colour: the explanation, then its own text.
  static bool registeredL = false;
  // The flag outlives the test body, so a repeat in the same process does not register the library
  // twice. Registration must come before the probe is read back, which needs the class known.
  if (!registeredL) {
    registeredL = true;
    ebs_registerLib(0x006, qsdProbeTable, 2, qsdProbeCreate);
  }
  folderL.make("color.txt", tarselObjectBytes(exg_ColorProbe(), esm_IO_ASCII));
  qsd_GeneralModule colorL;
  colorL.read("color.txt");
  // Three layers in one text: the front end's advice, the error of epi_Module::in naming the
  // module, and the probe's own message.
  EXPECT_EQ(tarselThrownText<qsd_Error>([&] { colorL.in(dcrL); }),
            "qsd_Error void qsd_GeneralModule::in( const qsd_DCR& dcrA ) const:\nThis module "
            "requires a color image.\nUse function qsd_DCR::readImage or qsd_DCR::putImage with "
            "type qsd_RGB_BYTE.\nIf your original image is monochrome, pass same values as RGB.\n"
            "\nOriginal Error: ert_Error const epi_Module& epi_Module::in( const epi_CommonDCR& "
            "commonDCRA ) const: In module 'exg_ColorProbe':\n-> ert_Error void "
            "exg_ColorProbe::inProcess() const: Color image required");
  qsd_GeneralModule emptyL;
  EXPECT_EQ(tarselThrownText<qsd_Error>([&] { emptyL.in(dcrL); }),
            "qsd_Error const epi_Module& qsd_GeneralModule::module() const: module is not loaded");
  unsetenv("QMX_PATH");
}

}  // namespace
