/*
 * Checks the background suppressor by running it on a small striped image and comparing single
 * pixels before and after. The carrier helper sets the box and the mark but no polygon, which the
 * refusal test relies on. Further tests cover the sub box arithmetic, the rule that decides
 * whether a marked image is processed again, and the text and binary forms.
 */
#include "tarsel_legacy/modules/processing/epi_bcksupcnv.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A 100 × 80 image of stripes with its information (box (30, 20)-(70, 60)).
epi_CommonDCR bckSupCarrier(bool markedA) {
  epi_CommonDCR dcrL;
  eim_ByteImage imageL;
  imageL.size(100, 80);
  // The values run from 40 to 40 + 6 · 30 = 220, so they fit a byte and none is zero.
  for (int32 i = 0; i < 100 * 80; ++i) imageL.dataE[i] = static_cast<uint8>(40 + (i % 7) * 30);
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageL);
  eim_ImageInfo infoL;
  infoL.boundingBoxE = ets_FloatRect(30, 20, 70, 60);
  infoL.backgroundSuppressionE = markedA;
  dcrL.set(epi_MAIN_IMAGE_INFO, infoL);
  return dcrL;
}

// Returns a reference into the carrier, so its pixels follow a later run; a caller that needs the
// old state must copy.
const eim_ByteImage& bckSupImage(epi_CommonDCR& dcrA) {
  return static_cast<const eim_ByteImage&>(dcrA.image(epi_MAIN_BYTE_IMAGE));
}

}  // namespace

TEST(EpiBckSupCnvTest, SubBoxArithmetic) {
  const ets_FloatRect subL(0.25f, 0.25f, 0.75f, 0.75f);
  // The upper corner is 100 + 100 · (0.75 - 1) = 75, and 80 + 80 · (-0.25) = 60 for y.
  const ets_IntRect wholeL = epi_subBox(ets_IntRect(0, 0, 100, 80), subL);
  EXPECT_EQ(wholeL.x1(), 25);
  EXPECT_EQ(wholeL.y1(), 20);
  EXPECT_EQ(wholeL.x2(), 75);
  EXPECT_EQ(wholeL.y2(), 60);
  // Truncation toward zero of each product; floats keep the fractions.
  const ets_IntRect oddL = epi_subBox(ets_IntRect(0, 0, 7, 7), subL);
  // 7 · 0.25 = 1.75 is cut to 1, and 7 · (-0.25) = -1.75 to -1, so the upper corner is 7 - 1 = 6;
  // rounding down would have given 5.
  EXPECT_EQ(oddL.x1(), 1);
  EXPECT_EQ(oddL.x2(), 6);
  const ets_FloatRect floatL = epi_subBox(ets_FloatRect(0, 0, 7, 7), subL);
  EXPECT_FLOAT_EQ(floatL.xMin(), 1.75f);
  EXPECT_FLOAT_EQ(floatL.xMax(), 5.25f);
}

TEST(EpiBckSupCnvTest, SuppressesOutsideTheRegionAndMarksTheInfo) {
  struct Case {
    epi_ActionType action;
    epi_ImageSectionType section;
    bool marked;
    bool wantChanged;
  };
  // The first case alone leaves the image as it was: it is marked and the action is not
  // epi_ENFORCE. The others lack one of these two conditions.
  for (const Case& c : {
           Case{epi_WAIVE, epi_BOUNDING_BOX, true, false},
           Case{epi_WAIVE, epi_BOUNDING_BOX, false, true},
           Case{epi_ENFORCE, epi_BOUNDING_BOX, true, true},
           Case{epi_ENFORCE, epi_WHOLE_IMAGE, false, true},
       }) {
    SCOPED_TRACE(testing::Message() << c.action << " " << c.section << " " << c.marked);
    epi_BckSupCnv cnvL;
    cnvL.actionTypeE = c.action;
    cnvL.imageSectionTypeE = c.section;
    // Narrows the box to (40, 30)-(60, 50) and the whole image to (25, 20)-(75, 60). Pixel (50,
    // 40) lies inside both regions and pixel (1, 0) outside both, so the same two checks fit each
    // case.
    cnvL.subBoundingBoxE = ets_FloatRect(0.25f, 0.25f, 0.75f, 0.75f);
    epi_CommonDCR dcrL = bckSupCarrier(c.marked);
    // Has to be a copy, since the input and output ids are equal and the run works on this very
    // entry.
    const eim_ByteImage beforeL = bckSupImage(dcrL);
    epi_runModule(cnvL, dcrL);
    const eim_ByteImage& afterL = bckSupImage(dcrL);
    // The kept centre stays; the corner is toned down when suppressing.
    EXPECT_EQ(afterL.dataE[40 * 100 + 50], beforeL.dataE[40 * 100 + 50]);
    EXPECT_EQ(afterL.dataE[1] != beforeL.dataE[1], c.wantChanged);
    // Holds in the waived case too, because the mark was there from the start.
    EXPECT_TRUE(dcrL.imageInfo(epi_MAIN_IMAGE_INFO).backgroundSuppressionE);
  }
}

TEST(EpiBckSupCnvTest, RefusesMissingRegionsAndItems) {
  epi_BckSupCnv cnvL;  // bounding polygon by default
  epi_CommonDCR dcrL = bckSupCarrier(false);
  // The helper sets a bounding box but no polygon, and the default section doesn't fall back to
  // the box.
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              epi_runModule(cnvL, dcrL);
            }).find("void epi_BckSupCnv::inProcess() const: no bounding polygon available"),
            std::string::npos);
  cnvL.imageSectionTypeE = epi_GRAPH_BOUNDING_BOX;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              epi_runModule(cnvL, dcrL);
            }).find("unhandled image section type epi_GRAPH_BOUNDING_BOX"),
            std::string::npos);
  cnvL.imageSectionTypeE = epi_WHOLE_IMAGE;
  epi_CommonDCR noInfoL = bckSupCarrier(false);
  noInfoL.remove(epi_MAIN_IMAGE_INFO);
  // The region needs just the image size here, yet a named information entry that is absent still
  // makes the run fail. The comparison text is what the helper returns when nothing is thrown.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(cnvL, noInfoL); }), "(nothing thrown)");
  // Without information ids the default record stands in.
  cnvL.inImageInfoIdE = epi_UNUSED;
  cnvL.outImageInfoIdE = epi_UNUSED;
  epi_runModule(cnvL, noInfoL);
  // The mark went to a local record, so the run must not have created an entry.
  EXPECT_FALSE(noInfoL.isId(epi_MAIN_IMAGE_INFO));
  epi_CommonDCR wrongL = bckSupCarrier(false);
  // Puts an information record under the image id. The converter's information ids are still
  // unused, so the error can come from the image lookup alone.
  wrongL.set(epi_MAIN_BYTE_IMAGE, eim_ImageInfo());
  EXPECT_NE(
      tarselThrownText<ert_Error>([&] { epi_runModule(cnvL, wrongL); }).find("inproper object"),
      std::string::npos);
}

TEST(EpiBckSupCnvTest, StoredForms) {
  epi_BckSupCnv cnvL;
  cnvL.actionTypeE = epi_WAIVE;
  cnvL.imageSectionTypeE = epi_WHOLE_IMAGE;
  cnvL.outImageIdE = epi_TEMP_IMAGE;
  // Fractions such as 0.1 have no exact binary form, so the exact comparison below also requires
  // the text form to keep enough digits.
  cnvL.subBoundingBoxE = ets_FloatRect(0.1f, 0.2f, 0.9f, 0.8f);
  cnvL.backgroundSuppressionE.toneDecFactor(0.5);
  const std::string textL = tarselObjectBytes(cnvL, esm_IO_ASCII);
  for (const char* partL : {"epi_BckSupCnv version = 2.00\naction type =        epi_WAIVE\n",
                            "image section type = epi_WHOLE_IMAGE\nbackground suppression:\n",
                            "out image id =      epi_TEMP_IMAGE\n", "sub bounding box:\n",
                            "#### END OF epi_BckSupCnv ####\n"}) {
    EXPECT_NE(textL.find(partL), std::string::npos) << partL << "\n" << textL;
  }
  // Each form is read into a fresh object with default fields, so the values checked, which differ
  // from the defaults, must come from the stored bytes.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_BckSupCnv readL;
    tarselReadValue(readL, tarselObjectBytes(cnvL, typeL), typeL);
    EXPECT_EQ(readL.actionTypeE, epi_WAIVE);
    EXPECT_EQ(readL.imageSectionTypeE, epi_WHOLE_IMAGE);
    EXPECT_EQ(readL.outImageIdE, epi_TEMP_IMAGE);
    EXPECT_EQ(readL.backgroundSuppressionE.toneDecFactorE, 0.5);
    EXPECT_TRUE(readL.subBoundingBoxE == cnvL.subBoundingBoxE) << typeL;
  }
}
