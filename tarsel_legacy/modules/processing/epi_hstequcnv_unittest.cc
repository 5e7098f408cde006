/*
 * Checks the histogram converter against direct calls of the equaliser on the same synthetic
 * image. One helper builds a carrier with a chosen box and mark, and another computes the expected
 * image for a rectangle, so each case only names its region. The tests cover clipping, skipping
 * and marking, then separate output ids and error texts, and finally the text and binary forms.
 */
#include "tarsel_legacy/modules/processing/epi_hstequcnv.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// A 60 × 40 image of low-contrast values, approved, with its information.
epi_CommonDCR hstEquCarrier(const ets_FloatRect& boxA, bool markedA) {
  epi_CommonDCR dcrL;
  eim_ByteImage imageL;
  imageL.size(60, 40);
  // Values run from 100 to 122; for i = 4 it is 100 + 28 % 23 = 105. As 7 and 23 have no common
  // factor, 23 successive pixels hold every value once, so any region of some size has a full but
  // narrow histogram.
  for (int32 i = 0; i < 60 * 40; ++i) imageL.dataE[i] = static_cast<uint8>(100 + (i * 7) % 23);
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageL);
  eim_ImageInfo infoL;
  infoL.boundingBoxE = boxA;
  infoL.histogramEqualizationE = markedA;
  // A recognisable value, used to see that the information is copied to another output id.
  infoL.idE = 17;
  dcrL.set(epi_MAIN_IMAGE_INFO, infoL);
  dcrL.approved(true);
  return dcrL;
}

// Returns a copy, so an image fetched before a run stays as it was while the carrier changes.
eim_ByteImage hstEquImage(epi_CommonDCR& dcrA) {
  return static_cast<const eim_ByteImage&>(dcrA.image(epi_MAIN_BYTE_IMAGE));
}

// The image equalised over the rectangle directly.
eim_ByteImage hstEquExpected(const ets_IntRect& rectA) {
  // Box and mark do not matter here, because the equaliser is called without the converter.
  epi_CommonDCR dcrL = hstEquCarrier(ets_FloatRect(), false);
  eim_ByteImage outL;
  eim_HistEqualization().equalize(hstEquImage(dcrL), rectA, outL);
  return outL;
}

bool hstEquSame(const eim_ByteImage& aA, const eim_ByteImage& bA) {
  // Sizes come first, since the loop indexes both images by the size of aA.
  if (aA.width() != bA.width() || aA.height() != bA.height()) return false;
  for (int32 i = 0; i < aA.width() * aA.height(); ++i) {
    if (aA.dataE[i] != bA.dataE[i]) return false;
  }
  return true;
}

}  // namespace

TEST(EpiHstEquCnvTest, EqualisesOverTheClippedBoxAndMarksTheInfo) {
  epi_CommonDCR originalDcrL = hstEquCarrier({}, false);
  const eim_ByteImage originalL = hstEquImage(originalDcrL);
  struct Case {
    ets_FloatRect box;
    epi_ActionType action;
    bool marked;
    ets_IntRect want;  // the rectangle equalised; empty: untouched
    bool wantMarked;
  };
  // The first box loses its fractions, 10.7 to 10 and 40.9 to 40. The second is skipped, as
  // epi_WAIVE meets a marked image, and keeps its mark; unmarked, the same box is equalised. The
  // fourth is cut from (-20, -10) to (0, 0), and the fifth starts at x = 70, beyond the width of
  // 60, so it is neither changed nor marked.
  for (const Case& c : {
           Case{{10.7f, 5.2f, 40.9f, 30.5f}, epi_ENFORCE, false, {10, 5, 40, 30}, true},
           Case{{10, 5, 40, 30}, epi_WAIVE, true, {0, 0, 0, 0}, true},
           Case{{10, 5, 40, 30}, epi_WAIVE, false, {10, 5, 40, 30}, true},
           Case{{-20, -10, 30, 25}, epi_ENFORCE, false, {0, 0, 30, 25}, true},
           Case{{70, 50, 90, 80}, epi_ENFORCE, false, {0, 0, 0, 0}, false},
       }) {
    SCOPED_TRACE(testing::Message() << c.box.xMin() << " " << c.action << " " << c.marked);
    epi_CommonDCR dcrL = hstEquCarrier(c.box, c.marked);
    epi_HstEquCnv cnvL;
    cnvL.actionTypeE = c.action;
    epi_runModule(cnvL, dcrL);
    // A rectangle that is really equalised ends right of 0, so x2 = 0 can stand for no change.
    const bool untouchedL = c.want.x2() == 0;
    const eim_ByteImage gotL = hstEquImage(dcrL);
    EXPECT_TRUE(hstEquSame(gotL, untouchedL ? originalL : hstEquExpected(c.want)));
    // Also demands a visible change in the other cases; otherwise an equaliser that did nothing
    // would pass the comparison above.
    EXPECT_EQ(hstEquSame(gotL, originalL), untouchedL);
    EXPECT_EQ(dcrL.imageInfo(epi_MAIN_IMAGE_INFO).histogramEqualizationE, c.wantMarked);
  }
  // A box wholly outside the image, into another output: the output gets
  // the unchanged image (not an empty one), unmarked.
  epi_CommonDCR outsideL = hstEquCarrier({70, 50, 90, 80}, false);
  epi_HstEquCnv toTempL;
  toTempL.outImageIdE = epi_TEMP_IMAGE;
  toTempL.outImageInfoIdE = epi_TEMP_IMAGE_INFO;
  epi_runModule(toTempL, outsideL);
  EXPECT_TRUE(hstEquSame(static_cast<const eim_ByteImage&>(outsideL.image(epi_TEMP_IMAGE)),
                         originalL));
  EXPECT_FALSE(outsideL.imageInfo(epi_TEMP_IMAGE_INFO).histogramEqualizationE);
}

// With separate output ids the input image and its mark must stay as they were, while the copy
// carries the id 17 and the new mark.
TEST(EpiHstEquCnvTest, SectionsOutputIdsAndErrors) {
  epi_HstEquCnv cnvL;
  cnvL.imageSectionTypeE = epi_WHOLE_IMAGE;
  cnvL.outImageIdE = epi_TEMP_IMAGE;
  cnvL.outImageInfoIdE = epi_TEMP_IMAGE_INFO;
  epi_CommonDCR dcrL = hstEquCarrier({}, false);
  const eim_ByteImage originalL = hstEquImage(dcrL);
  epi_runModule(cnvL, dcrL);
  EXPECT_TRUE(hstEquSame(hstEquImage(dcrL), originalL));
  EXPECT_TRUE(hstEquSame(static_cast<const eim_ByteImage&>(dcrL.image(epi_TEMP_IMAGE)),
                         hstEquExpected(ets_IntRect(0, 0, 60, 40))));
  EXPECT_EQ(dcrL.imageInfo(epi_TEMP_IMAGE_INFO).idE, 17);
  EXPECT_TRUE(dcrL.imageInfo(epi_TEMP_IMAGE_INFO).histogramEqualizationE);
  EXPECT_FALSE(dcrL.imageInfo(epi_MAIN_IMAGE_INFO).histogramEqualizationE);

  struct Case {
    epi_ImageSectionType section;
    bool removeInfo;
    const char* want;
  };
  // The carrier has default information, so its polygon is empty and the second case fails on
  // that. The third has no information at all and fails before the section type is looked at.
  for (const Case& c : {
           Case{epi_SMOOTH_GRAPH_BOUNDING_BOX, false,
                "void epi_HstEquCnv::inProcess() const: unhandled image section type "
                "epi_SMOOTH_GRAPH_BOUNDING_BOX"},
           Case{epi_BOUNDING_POLYGON, false, "no bounding polygon available"},
           Case{epi_BOUNDING_BOX, true,
                "void epi_HstEquCnv::inProcess() const: input image info 'epi_MAIN_IMAGE_INFO' "
                "not found in data carrier"},
       }) {
    epi_HstEquCnv badL;
    badL.imageSectionTypeE = c.section;
    epi_CommonDCR badDcrL = hstEquCarrier({}, false);
    if (c.removeInfo) badDcrL.remove(epi_MAIN_IMAGE_INFO);
    // Searches for a part of the text, since epi_Module::in adds the module's name in front.
    EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(badL, badDcrL); }).find(c.want),
              std::string::npos)
        << c.want;
  }
  // The information is still there, so the message can only come from the image check.
  epi_CommonDCR noImageL = hstEquCarrier({}, false);
  noImageL.remove(epi_MAIN_BYTE_IMAGE);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              epi_runModule(cnvL, noImageL);
            }).find("input image 'epi_MAIN_BYTE_IMAGE' not found in data carrier"),
            std::string::npos);
}

// Four fields differ from their defaults, so a value that is not stored, or is read into the wrong
// field, shows up.
TEST(EpiHstEquCnvTest, StoredForms) {
  epi_HstEquCnv cnvL;
  cnvL.actionTypeE = epi_WAIVE;
  cnvL.imageSectionTypeE = epi_BOUNDING_POLYGON;
  cnvL.inImageIdE = epi_TEMP_IMAGE;
  cnvL.outImageInfoIdE = epi_TEMP_IMAGE_INFO;
  const std::string textL = tarselObjectBytes(cnvL, esm_IO_ASCII);
  EXPECT_NE(textL.find("epi_HstEquCnv version = 2.00\naction type =           epi_WAIVE\nimage "
                       "section type =    epi_BOUNDING_POLYGON\nin image id =           "
                       "epi_TEMP_IMAGE\n"),
            std::string::npos)
      << textL;
  EXPECT_NE(textL.find("histogram equalization:\neim_HistEqualization"), std::string::npos);
  // The closing line follows the equaliser's form directly.
  EXPECT_NE(textL.find("eim_HistEqualization version = 1.00\n#### END OF epi_HstEquCnv ####\n"),
            std::string::npos)
      << textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_HstEquCnv readL;
    tarselReadValue(readL, tarselObjectBytes(cnvL, typeL), typeL);
    EXPECT_EQ(readL.actionTypeE, epi_WAIVE);
    EXPECT_EQ(readL.imageSectionTypeE, epi_BOUNDING_POLYGON);
    EXPECT_EQ(readL.inImageIdE, epi_TEMP_IMAGE);
    EXPECT_EQ(readL.outImageInfoIdE, epi_TEMP_IMAGE_INFO);
    // Writing the read converter again and comparing the bytes also covers the stored fields not
    // compared one by one.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), tarselObjectBytes(cnvL, typeL));
  }
}
