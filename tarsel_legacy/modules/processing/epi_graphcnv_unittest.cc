// The graph, roll and status converters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>

#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"
#include "tarsel_legacy/modules/processing/epi_fieldform.h"
#include "tarsel_legacy/modules/processing/epi_poscorcnv.h"
#include "tarsel_legacy/modules/processing/epi_spcgrpcnv.h"
#include "tarsel_legacy/modules/processing/epi_statuscnv.h"

namespace {

// Nodes get the ids 0, 1, 2 and so on in list order and lie at z = 0, so position(i) in the tests
// is the i-th point given.
egp_SpatialGraph graphCnvGraph(std::initializer_list<ets_Float2DVec> pointsA) {
  egp_SpatialGraph graphL;
  int32 idL = 0;
  for (const ets_Float2DVec& p : pointsA) vde_appendNode(graphL, idL++, ets_Float3DVec(p.xE, p.yE, 0));
  return graphL;
}

// An 80 × 60 ramp with a graph and its image information.
epi_CommonDCR graphCnvCarrier(const egp_SpatialGraph& graphA) {
  epi_CommonDCR dcrL;
  eim_ByteImage imageL;
  imageL.size(80, 60);
  for (int32 y = 0; y < 60; ++y) {
    // The largest value is 79 * 3 = 237, which still fits a uint8. The ramp rises along x, so
    // turning the image changes its pixels and a comparison notices it.
    for (int32 x = 0; x < 80; ++x) imageL.dataE[y * 80 + x] = static_cast<uint8>(x * 3);
  }
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageL);
  dcrL.set(epi_MAIN_IMAGE_INFO, eim_ImageInfo());
  dcrL.set(epi_MAIN_SPATIAL_GRAPH, graphA);
  // Set so that the tests can see whether the approval survives a pass through a converter.
  dcrL.approved(true);
  return dcrL;
}

// Calling in is enough, because the input is checked there. epi_Module::in puts the module's name
// before the message, so callers look for a substring instead of comparing the whole text.
std::string graphCnvError(const epi_Module& moduleA, const epi_CommonDCR& dcrA) {
  return tarselThrownText<ert_Error>([&] { moduleA.in(dcrA); });
}

}  // namespace

// Runs an upright face, a rolled face and a rolled face whose centre lies beyond the image. With
// the shift of 100 the centre is at x = 140 in an image 80 wide, so nothing may be turned although
// the roll is 0.3.
TEST(EpiPosCorCnvTest, TurnsRolledFacesUprightInsideTheImageOnly) {
  struct Case {
    const char* name;
    float roll;  // radians about z
    float shiftX;
    bool rotated;
  };
  for (const Case& c : {Case{"upright", 0.0f, 0.0f, false}, Case{"rolled", 0.3f, 0.0f, true},
                        Case{"centre outside", 0.3f, 100.0f, false}}) {
    SCOPED_TRACE(c.name);
    // The mean of the nodes is x = 40 and y = (30 + 30 + 40.2) / 3 = 33.4. The expected turn below
    // is about (40, 33), so the fraction of the centre must not count; a centre at 33.4 would miss
    // the tolerance of 1e-4.
    egp_SpatialGraph graphL = graphCnvGraph({{30.0f + c.shiftX, 30.0f}, {50.0f + c.shiftX, 30.0f},
                                             {40.0f + c.shiftX, 40.2f}});
    // The roll is stored in the matrix alone. The node positions stay as listed, so the converter
    // has to take the angle from the matrix and not from the nodes.
    graphL.principalMatE.setRotationZ(c.roll);
    epi_CommonDCR dcrL = graphCnvCarrier(graphL);
    // A copy by value, because the converter writes its result under the same id and dcrL is
    // overwritten by it.
    const eim_ByteImage inImageL = static_cast<eim_ByteImage&>(dcrL.image(epi_MAIN_BYTE_IMAGE));
    epi_PosCorCnv cnvL;
    dcrL = cnvL.in(dcrL).out();
    const auto& outImageL = static_cast<eim_ByteImage&>(dcrL.image(epi_MAIN_BYTE_IMAGE));
    const egp_SpatialGraph& outGraphL = dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
    // The image must be equal exactly when no turn is due, so a needless resampling of the upright
    // face would fail too.
    EXPECT_EQ(!c.rotated, outImageL.operator==(static_cast<const eim_Image&>(inImageL)));
    egp_SpatialGraph expectedL = graphL;
    if (c.rotated) expectedL.rotate(-graphL.roll(), ets_Float3DVec(40.0f, 33.0f, 0.0f), graphL);
    for (int32 i = 0; i < 3; ++i) {
      EXPECT_NEAR(expectedL.position(i).xE, outGraphL.position(i).xE, 1e-4f) << i;
      EXPECT_NEAR(expectedL.position(i).yE, outGraphL.position(i).yE, 1e-4f) << i;
    }
    // The information started out default, so its box and its three-cornered polygon must have
    // been derived from the output graph, also in the cases without a turn.
    const eim_ImageInfo& infoL = dcrL.imageInfo(epi_MAIN_IMAGE_INFO);
    EXPECT_FLOAT_EQ(outGraphL.boundingBox().xMin(), infoL.boundingBoxE.xMin());
    EXPECT_EQ(3, infoL.boundingPolygonE.sizeE);
    EXPECT_TRUE(dcrL.approved());
  }
  // The carrier is filled one item at a time. With both information and graph absent, the
  // information is the one reported, which fixes the order of the checks.
  epi_PosCorCnv cnvL;
  epi_CommonDCR emptyL;
  emptyL.set(epi_MAIN_BYTE_IMAGE, eim_ByteImage());
  EXPECT_THAT(graphCnvError(cnvL, emptyL),
              ::testing::HasSubstr("input image info 'epi_MAIN_IMAGE_INFO' not found in data carrier"));
  emptyL.set(epi_MAIN_IMAGE_INFO, eim_ImageInfo());
  EXPECT_THAT(graphCnvError(cnvL, emptyL),
              ::testing::HasSubstr("input graph 'epi_MAIN_SPATIAL_GRAPH' not found in data carrier"));
}

// The reference nodes (0, 0) and (10, 0) meet the input nodes (20, 20) and (40, 20), which gives a
// scale of 2 and a shift of (20, 20). Template node (5, 5) then lands on (30, 30) and (0, -5) on
// (20, 10), though neither has a partner in the input.
TEST(EpiSpcGrpCnvTest, PlacesEveryTemplateNodeByTheReferenceSimilarity) {
  epi_SpcGrpCnv cnvL;
  cnvL.inputReferenceGraphE = graphCnvGraph({{0.0f, 0.0f}, {10.0f, 0.0f}});
  cnvL.outputGraphE = graphCnvGraph({{0.0f, 0.0f}, {10.0f, 0.0f}, {5.0f, 5.0f}, {0.0f, -5.0f}});
  egp_SpatialGraph inL = graphCnvGraph({{20.0f, 20.0f}, {40.0f, 20.0f}});
  // Differs on purpose from the level line of the nodes: the output graph must show this stored
  // roll, not an angle measured from the positions.
  inL.principalMatE.setRotationZ(0.2f);
  epi_CommonDCR dcrL = graphCnvCarrier(inL);
  ASSERT_EQ("(nothing thrown)", graphCnvError(cnvL, dcrL));
  // The in step already ran inside graphCnvError, so only the result is fetched here.
  dcrL = cnvL.out();
  const egp_SpatialGraph& outL = dcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH);
  ASSERT_EQ(4, outL.size());
  const float expectedL[4][2] = {{20, 20}, {40, 20}, {30, 30}, {20, 10}};
  for (int32 i = 0; i < 4; ++i) {
    EXPECT_NEAR(expectedL[i][0], outL.position(i).xE, 1e-3f) << i;
    EXPECT_NEAR(expectedL[i][1], outL.position(i).yE, 1e-3f) << i;
  }
  EXPECT_NEAR(0.2f, outL.roll(), 1e-5f);
  const eim_ImageInfo& infoL = dcrL.imageInfo(epi_MAIN_IMAGE_INFO);
  // The lowest y comes from node 3 and the largest x from node 1, so the box covers the whole
  // placed template and not just the nodes found in the input.
  EXPECT_FLOAT_EQ(10.0f, infoL.boundingBoxE.yMin());
  EXPECT_FLOAT_EQ(40.0f, infoL.boundingBoxE.xMax());

  const std::string textL = tarselObjectBytes(cnvL, esm_IO_ASCII);
  EXPECT_THAT(textL, ::testing::HasSubstr("#### END OF epi_SpcGrpCnv ####"));
  // Values start in the column of the version's value.
  for (const char* lineL :
       {"\nepi_SpcGrpCnv version = 2.01", "\nin spatial graph id =   epi_MAIN_SPATIAL_GRAPH\n",
        "\nout image info id =     epi_MAIN_IMAGE_INFO\n", "\ninput reference graph = ebs_ObjectFRef",
        "\noutput graph =          ebs_ObjectFRef"}) {
    EXPECT_THAT(textL, ::testing::HasSubstr(lineL));
  }
  // Both stored forms must bring back the two graphs; node 2 only reaches y = 30 if reference and
  // template were both read.
  for (const esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_SpcGrpCnv readL;
    tarselReadValue(readL, tarselObjectBytes(cnvL, typeL), typeL);
    epi_CommonDCR againL = graphCnvCarrier(inL);
    againL = readL.in(againL).out();
    EXPECT_NEAR(30.0f, againL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).position(2).yE, 1e-3f);
  }

  // Up to 2.00 the graphs come in the older reference form.
  std::string oldL = textL;
  for (const auto& [fromL, toL] :
       {std::pair<std::string, std::string>{"epi_SpcGrpCnv version = 2.01", "epi_SpcGrpCnv version = 2.00"},
        {"input reference graph = ebs_ObjectFRef to ", "input reference graph data: "},
        {"output graph =          ebs_ObjectFRef to ", "output graph data: "}}) {
    const size_t atL = oldL.find(fromL);
    // Stops if the wording is not found, since replace throws std::out_of_range for a position of
    // npos.
    ASSERT_NE(std::string::npos, atL) << fromL;
    oldL.replace(atL, fromL.size(), toL);
  }
  epi_SpcGrpCnv oldCnvL;
  tarselReadValue(oldCnvL, oldL, esm_IO_ASCII);
  epi_CommonDCR oldDcrL = graphCnvCarrier(inL);
  oldDcrL = oldCnvL.in(oldDcrL).out();
  EXPECT_NEAR(10.0f, oldDcrL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).position(3).yE, 1e-3f);

  // Each step mends just the fault reported before it, which shows the order: output graph
  // present, output graph of the right type, then reference graph present.
  epi_SpcGrpCnv noGraphL;
  EXPECT_THAT(graphCnvError(noGraphL, graphCnvCarrier(inL)),
              ::testing::HasSubstr("cannot access output graph"));
  noGraphL.outputGraphE = ebs_FloatArr();
  EXPECT_THAT(graphCnvError(noGraphL, graphCnvCarrier(inL)),
              ::testing::HasSubstr("output graph ( type 'ebs_FloatArr' ) has to be a spatial graph"));
  noGraphL.outputGraphE = inL;
  EXPECT_THAT(graphCnvError(noGraphL, graphCnvCarrier(inL)),
              ::testing::HasSubstr("cannot access input reference graph"));
  epi_CommonDCR noInputL;
  EXPECT_THAT(graphCnvError(cnvL, noInputL),
              ::testing::HasSubstr("input graph 'epi_MAIN_SPATIAL_GRAPH' not found in data carrier"));
}

// The older reference form that the converters, the pose estimator and the
// motion corrector read from stored files of earlier versions.
TEST(EpiOldReferenceTest, ReadsInlineObjectsAndFileNames) {
  ebs_FloatArr arrL;
  arrL.size(2);
  arrL.dataE[0] = 1.5f;
  arrL.dataE[1] = -2.0f;
  const std::string textL = tarselObjectBytes(arrL, esm_IO_ASCII);
  const std::string binaryL = tarselObjectBytes(arrL, esm_IO_BINARY);
  struct Case {
    std::string bytes;
    esm_IOType type;
    const char* fileName;  // null: the array inline
  };
  // Inline objects follow "data: " or plain blanks in text and a byte 1 in binary; file names
  // follow "file =" or a byte 0. A name ends at the line end, without the carriage return, and its
  // slashes come back as backslashes. The zero byte is built with a count, because a literal
  // starting with it would convert to an empty string.
  for (const Case& c : {Case{"data: " + textL, esm_IO_ASCII, nullptr},
                        Case{"  " + textL, esm_IO_ASCII, nullptr},
                        Case{"file =  models/old.txt\r\nrest", esm_IO_ASCII, "models\\old.txt"},
                        Case{std::string(1, '\1') + binaryL, esm_IO_BINARY, nullptr},
                        Case{std::string(1, '\0') + "models/old.dat\nrest", esm_IO_BINARY,
                             "models\\old.dat"}}) {
    ebs_ObjectFRef refL;
    // Starts with an object in place, so that the file name cases prove it is dropped and not just
    // left unset.
    refL = ebs_FloatArr();
    esm_InMemStream inL(c.bytes.data(), static_cast<int64>(c.bytes.size()), c.type);
    ASSERT_EQ("(nothing thrown)", tarselThrownText<ert_Error>([&] { epi_readOldRef(inL, refL); }))
        << c.bytes;
    if (c.fileName == nullptr) {
      ASSERT_TRUE(refL.ptrE.object()) << c.bytes;
      EXPECT_TRUE(*refL.ptrE.object() == arrL) << c.bytes;
      continue;
    }
    EXPECT_STREQ(c.fileName, refL.ptrE.fileName().cStr()) << c.bytes;
    EXPECT_FALSE(refL.ptrE.object()) << c.bytes;
    // The next word must be intact, so the reader may take the line end but nothing after it.
    if (c.type == esm_IO_ASCII) {
      ebs_String restL;
      restL.readWord(inL);
      EXPECT_STREQ("rest", restL.cStr());
    }
  }
}

// The AND comes before the XOR. In the third case 5 & 0 = 0 and then 0 ^ 0x80000000 = 0x80000000;
// the other order would give 0. In the fourth the XOR flips a bit that was set, so 0x80000001
// becomes 1.
TEST(EpiStatusCnvTest, MasksRewriteTheStatus) {
  struct Case {
    uint32 andMask, xorMask, before, after;
  };
  for (const Case& c : {Case{0xFFFFFFFFu, 0u, 0x80000005u, 0x80000005u},
                        Case{0x7FFFFFFFu, 0u, 0x80000005u, 0x00000005u},
                        Case{0u, 0x80000000u, 0x00000005u, 0x80000000u},
                        Case{0xFFFFFFFFu, 0x80000000u, 0x80000001u, 0x00000001u}}) {
    epi_StatusCnv cnvL;
    cnvL.statusAndE = c.andMask;
    cnvL.statusXorE = c.xorMask;
    epi_CommonDCR dcrL;
    dcrL.statusE.valueE = c.before;
    dcrL = cnvL.in(dcrL).out();
    EXPECT_EQ(c.after, dcrL.statusE.valueE) << std::hex << c.andMask << " " << c.xorMask;
    epi_StatusCnv readL;
    tarselReadValue(readL, tarselObjectBytes(cnvL, esm_IO_ASCII), esm_IO_ASCII);
    EXPECT_EQ(c.xorMask, readL.statusXorE.valueE);
    EXPECT_EQ(c.andMask, readL.statusAndE.valueE);
  }
  // The default masks keep every bit: all ones for AND, zero for XOR.
  EXPECT_THAT(tarselObjectBytes(epi_StatusCnv(), esm_IO_ASCII),
              ::testing::HasSubstr("#new status = ( (old status) & (status and) ) ^ (status xor)\n"
                                   "status AND = 0XFFFFFFFF\nstatus XOR = 0X0"));
}
