/*
 * Tests the carrier's items, image data, sharing, stored forms and upgrade from the old numbering,
 * then the id and mode parsers and the class factory of the module. Error cases compare the whole
 * thrown text, so any change in a message's wording fails here. Stored forms go through bytes in
 * memory and are read back into another object. Old carriers are put together by hand, because a
 * newly made carrier already has bit 24 set.
 */
#include "tarsel_legacy/modules/processing/epi_commondcr.h"

#include <gtest/gtest.h>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialgraph.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/processing/epi_startup.h"

namespace {

class EpiCommonDcrTest : public ::testing::Test {
 protected:
};

TEST_F(EpiCommonDcrTest, SetKeepsTheExactClassAndRefusesTheUnusedId) {
  epi_CommonDCR dcrL;
  EXPECT_FALSE(dcrL.approved());
  EXPECT_EQ(dcrL.statusE.valueE, epi_currentIdsFlag);
  ebs_Object& firstL = dcrL.set(epi_USER1, ebs_IntObj::staticClassId());
  // The same address shows that the second call kept the item and did not make it again.
  EXPECT_EQ(&dcrL.set(epi_USER1, ebs_IntObj::staticClassId()), &firstL);
  // A class derived from the held one replaces it (exact comparison).
  ebs_Object& graphL = dcrL.set(epi_USER2, ebs_ClassId(0x700Cu));
  ebs_Object& spatialL = dcrL.set(epi_USER2, egp_SpatialGraph::staticClassId());
  // The addresses can be compared because set creates the new object while the slot still holds
  // the old one, so the two exist together for a moment and cannot share an address.
  EXPECT_NE(&graphL, &spatialL);
  EXPECT_EQ(dcrL.get(epi_USER2).classId().idE, egp_SpatialGraph::staticClassId().idE);
  // The object form hands over to the class form, so the message carries the signature of the
  // latter.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { dcrL.set(epi_UNUSED, ebs_IntObj(1)); }),
            "ert_Error ebs_Object& epi_CommonDCR::set( uint32 dcrIDA, ebs_ClassId pidA ): attempt "
            "to set drc id epi_UNUSED");
  // The id holds an ebs_IntObj from above, so get succeeds and the class check is what throws.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { dcrL.spatialGraph(epi_USER1); }),
            "ert_Error egp_SpatialGraph& epi_CommonDCR::spatialGraph( uint32 dcrIDA ): inproper "
            "object pid 'ebs_IntObj' does not match");
}

TEST_F(EpiCommonDcrTest, ImageInformationGettersAndSetters) {
  epi_CommonDCR dcrL;
  // A new carrier has neither of the two sources the getter asks.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { dcrL.confidence(); }),
            "ert_Error float epi_CommonDCR::confidence() const: no image info or confidence object "
            "available");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { dcrL.boundingBox(); }),
            "ert_Error const ets_FloatRect& epi_CommonDCR::boundingBox() const: no bounding box "
            "available");
  dcrL.confidence(0.75f);
  // 0.75 is exact in binary, so the comparison needs no tolerance.
  EXPECT_EQ(dcrL.imageInfo(epi_MAIN_IMAGE_INFO).confidenceE, 0.75);
  // The dedicated item wins over the image information.
  dcrL.imageInfo(epi_MAIN_IMAGE_INFO).confidenceE = 0.25;
  EXPECT_EQ(dcrL.confidence(), 0.75f);
  dcrL.remove(epi_CONFIDENCE);
  // With the dedicated item gone, the getter falls back to the 0.25 put into the image
  // information.
  EXPECT_EQ(dcrL.confidence(), 0.25f);
  dcrL.imageID(9);
  EXPECT_EQ(static_cast<ebs_IntObj&>(dcrL.get(epi_IMAGE_ID)).valueE, 9);
  EXPECT_EQ(dcrL.imageID(), 9);
  dcrL.imageTag("frame");
  // This reads the dedicated item, the next line the copy in the image information.
  EXPECT_STREQ(dcrL.imageTag().cStr(), "frame");
  EXPECT_STREQ(dcrL.imageInfo(epi_MAIN_IMAGE_INFO).imageTagE.cStr(), "frame");
}

TEST_F(EpiCommonDcrTest, AssignmentSharesAndCopyDuplicates) {
  epi_CommonDCR aL;
  epi_CommonDCR bL;
  bL.approved(true);
  // Takes the approved bit along with the set; the item added to aL next is therefore seen in bL.
  aL = bL;
  EXPECT_TRUE(aL.approved());
  aL.set(epi_USER1, ebs_IntObj(3));
  EXPECT_TRUE(bL.isId(epi_USER1));
  epi_CommonDCR cL;
  // The sets are separate from here on: neither the new id nor the changed value in cL may reach
  // bL.
  cL.copy(bL);
  cL.set(epi_USER2, ebs_IntObj(4));
  EXPECT_FALSE(bL.isId(epi_USER2));
  static_cast<ebs_IntObj&>(cL.get(epi_USER1)).valueE = 5;
  // Still 3, although the copy in cL now holds 5, so the object itself was duplicated and not just
  // the set.
  EXPECT_EQ(static_cast<ebs_IntObj&>(bL.get(epi_USER1)).valueE, 3);
  // Copy leaves out the temporary block, free gives a new set.
  bL.set(epi_TEMP_IMAGE, ebs_IntObj(6));
  epi_CommonDCR dL;
  dL.copy(bL);
  EXPECT_FALSE(dL.isId(epi_TEMP_IMAGE));
  // Up to here aL and bL share a set; free must detach aL and leave the items to bL.
  aL.free();
  EXPECT_FALSE(aL.approved());
  EXPECT_FALSE(aL.isId(epi_USER1));
  EXPECT_TRUE(bL.isId(epi_USER1));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { aL.copy(ebs_IntObj(1)); }),
            "ert_Error ebs_Object& epi_CommonDCR::copy( const ebs_Object& objectA ): cannot copy "
            "object 'ebs_IntObj'");
}

TEST_F(EpiCommonDcrTest, StoredFormsLeaveOutTemporaryItems) {
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_CommonDCR dcrL;
    dcrL.approved(true);
    // 0.5 is exact in binary and in short decimal form, so both stream forms can be tested for
    // equality.
    dcrL.confidence(0.5f);
    dcrL.set(epi_TEMP_IMAGE, ebs_IntObj(1));
    epi_CommonDCR backL = tarselValueRead<epi_CommonDCR>(tarselObjectBytes(dcrL, typeL), typeL);
    EXPECT_TRUE(backL.approved());
    EXPECT_EQ(backL.confidence(), 0.5f);
    EXPECT_FALSE(backL.isId(epi_TEMP_IMAGE));
    // Writing filters a second set, so the written carrier must still have its temporary item.
    EXPECT_TRUE(dcrL.isId(epi_TEMP_IMAGE));
  }
}

// A binary carrier of the old numbering (status without bit 24) holding
// one item under |oldIdA|.
std::string epiCommonDcrOldCarrier(int32 oldIdA, const ebs_Object& itemA) {
  ebs_ObjectSet setL;
  setL.set(oldIdA, itemA);
  ebs_DataCarrier headerL;
  std::string bytesL = tarselObjectBytes(setL, esm_IO_BINARY);
  esm_OutMemStream outL(esm_IO_BINARY);
  // The bytes follow the order class id, status word, item set.
  epi_CommonDCR::staticClassId().write(outL);
  // Bit 31 marks the carrier as approved; bit 24 is clear, which makes read treat it as old.
  outL.write(uint32{0x80000000u});
  return std::string(reinterpret_cast<const char*>(outL.buffer()),
                     static_cast<size_t>(outL.size())) +
         bytesL;
}

TEST_F(EpiCommonDcrTest, OldCarriersAreUpgraded) {
  eim_ImageInfo infoL;
  infoL.idE = 12;
  infoL.imageTagE = "old";
  // The old id 2816 has to come out as epi_MAIN_IMAGE_INFO.
  epi_CommonDCR dcrL =
      tarselValueRead<epi_CommonDCR>(epiCommonDcrOldCarrier(2816, infoL), esm_IO_BINARY);
  EXPECT_TRUE(dcrL.isId(epi_MAIN_IMAGE_INFO));
  // The stored 0x80000000 with bit 24 added by the upgrade; the approval is kept.
  EXPECT_EQ(dcrL.statusE.valueE, 0x81000000u);
  // The stored set held the image information alone, so this item was made by the upgrade from its
  // idE.
  EXPECT_EQ(static_cast<ebs_IntObj&>(dcrL.get(epi_IMAGE_ID)).valueE, 12);
  EXPECT_STREQ(dcrL.imageTag().cStr(), "old");
  epi_CommonDCR graphDcrL =
      tarselValueRead<epi_CommonDCR>(epiCommonDcrOldCarrier(1024, egp_SpatialGraph()), esm_IO_BINARY);
  // The old id 1024 becomes the main spatial graph, from which the upgrade derives both toolkit
  // items.
  EXPECT_TRUE(graphDcrL.isId(epi_TOOLKIT_GRAPH));
  EXPECT_TRUE(graphDcrL.isId(epi_TOOLKIT_BOUNDING_BOX));
  epi_CommonDCR badL;
  badL.set(epi_USER1, ebs_IntObj(1));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              tarselReadValue(badL, epiCommonDcrOldCarrier(258, ebs_IntObj(1)), esm_IO_BINARY);
            }),
            "ert_Error epi_DCRID epi_dcrId( epi_OldDCRID idA ): cannot convert old dcr id value "
            "'258' 'epi_OLD_BEGIN_REGULAR_IO_DATA'");
  // The conversion throws before the read set replaces the held one, so the earlier item survives
  // the failed read.
  EXPECT_TRUE(badL.isId(epi_USER1));
}

TEST_F(EpiCommonDcrTest, ImageInsertion) {
  eim_ImagePtr imageL;
  imageL.create(eim_ByteImage::staticClassId());
  static_cast<eim_ByteImage*>(imageL.image())->size(4, 2);
  epi_CommonDCR dcrL;
  // Put there so that the test can see the grey image remove it.
  dcrL.set(epi_MAIN_UV_IMAGE, ebs_IntObj(1));
  imageL >> dcrL;
  // The pointer form stores the very object, with no copy.
  EXPECT_EQ(&dcrL.get(epi_MAIN_BYTE_IMAGE), imageL.image());
  EXPECT_FALSE(dcrL.isId(epi_MAIN_UV_IMAGE));
  EXPECT_TRUE(dcrL.isId(epi_MAIN_IMAGE_INFO));
  EXPECT_TRUE(dcrL.approved());
  epi_CommonDCR copyL;
  *imageL.image() >> copyL;
  // Inserting through the image reference picks the copying form, so the address differs while the
  // width of 4 is kept.
  EXPECT_NE(&copyL.get(epi_MAIN_BYTE_IMAGE), imageL.image());
  EXPECT_EQ(copyL.image(epi_MAIN_BYTE_IMAGE).width(), 4);
}

TEST(EpiTypesTest, NamesParsersAndStreamForms) {
  // The parser takes a short name, the full enumerator name and, as with epi_FACE_POSE_INFO, a
  // second name for the same id.
  EXPECT_EQ(epi_dcrId("MainImage"), epi_MAIN_BYTE_IMAGE);
  EXPECT_EQ(epi_dcrId("epi_MAIN_BYTE_IMAGE"), epi_MAIN_BYTE_IMAGE);
  EXPECT_EQ(epi_dcrId("epi_FACE_POSE_INFO"), epi_POSE_INFO);
  // Differs from the accepted name in case alone, so the match is case-sensitive.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { epi_dcrId("mainimage"); }),
            "ert_Error epi_DCRID epi_dcrId( const char* nameA ): could not parse 'mainimage'");
  EXPECT_STREQ(epi_name(epi_TOOLKIT_BOUNDING_BOX), "epi_TOOLKIT_BOUNDING_BOX");
  EXPECT_STREQ(epi_name(epi_DATA_CONTAINER), "epi_DATA_CONTAINER");
  // 0xB030 is 45104 in decimal, the form in which the message gives it.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { epi_name(static_cast<epi_DCRID>(0xB030)); }),
            "ert_Error const char* epi_name( epi_DCRID dcrIdA ): unhandled type value '45104'");
  EXPECT_EQ(epi_moduleListMode("SelectFirstApproval"), epi_SELECT_FIRST_APPROVAL);
  EXPECT_EQ(epi_actionType("Fallback"), epi_FALLBACK);
  EXPECT_EQ(epi_motionCorMode("FlxMomentum"), epi_FLX_MOMENTUM);
  EXPECT_EQ(epi_poseEstMode("LinearRansac"), epi_LINEAR_RANSAC);
  EXPECT_EQ(epi_imageSectionType("PoiBoundingBox"), epi_POI_BOUNDING_BOX);
  EXPECT_EQ(tarselThrownText<ert_Error>([] { epi_imageSectionType("Whole"); }),
            "ert_Error epi_ImageSectionType epi_imageSectionType( const char* nameA ): could not "
            "parse 'Whole'");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    esm_OutMemStream outL(typeL);
    outL << epi_TOOLKIT_GRAPH;
    // Keeps the two values apart in the ASCII form.
    outL.write(" ");
    outL << epi_SELECT_HIGHEST_CONFIDENCE;
    esm_InMemStream inL(outL.buffer(), outL.size(), typeL);
    epi_DCRID idL = epi_UNUSED;
    epi_ModuleListMode modeL = epi_SEQUENTIAL_PROCESSING;
    inL >> idL;
    if (typeL == esm_IO_BINARY) inL.read(nullptr, 1, 0);
    EXPECT_EQ(idL, epi_TOOLKIT_GRAPH);
    if (typeL == esm_IO_ASCII) {
      inL >> modeL;
      EXPECT_EQ(modeL, epi_SELECT_HIGHEST_CONFIDENCE);
    }
  }
}

TEST_F(EpiCommonDcrTest, FactoryCreatesTheBuiltClassesOnly) {
  for (uint32 idL : {0xB001u, 0xB002u, 0xB003u, 0xB004u, 0xB005u, 0xB009u, 0xB00Au, 0xB00Bu,
                     0xB010u, 0xB014u, 0xB01Du, 0xB022u, 0xB023u}) {
    ebs_ObjectPtr objectL;
    objectL.create(ebs_ClassId(idL));
    // An assertion and not an expectation, because the next line dereferences the pointer.
    ASSERT_TRUE(objectL) << idL;
    EXPECT_EQ(objectL->classId().idE, idL);
  }
  // The two errors differ: this class is known by name but cannot be created, while 0xB030 below
  // is not registered at all.
  EXPECT_EQ(tarselThrownText<ert_Error>([] { epi_create(0xB00F); }),
            "ert_Error ebs_Object* epi_create( uint32 classIdA ): creation of class 'epi_Module' is "
            "disabled or not implemented");
  EXPECT_EQ(tarselThrownText<ert_Error>([] { epi_create(0xB030); }),
            "ert_Error ebs_Object* epi_create( uint32 classIdA ): cannot create class of type "
            "number '45104' class is not registred");
}

}  // namespace
