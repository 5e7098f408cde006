/*
 * Checks the copy converter from script line to carrier and back to stored form. Actions are built
 * with addAction, inspected directly in actionsE or through convert, and run on a small carrier by
 * epi_runModule. Writing into one image and looking at another shows whether two ids share an
 * object. The last test writes the action list, reads it back, and edits the text form to probe
 * what the reader skips or refuses.
 */
#include "tarsel_legacy/modules/processing/epi_copycnv.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The uniform value 7 lets a test tell from one pixel whether a later fill reached this image.
epi_CommonDCR copyCnvCarrier() {
  epi_CommonDCR dcrL;
  eim_ByteImage imageL;
  imageL.size(4, 3);
  imageL.fill(7);
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageL);
  return dcrL;
}

// Returns the carrier's own object, so a fill through it changes what the carrier holds. The cast
// is unchecked: the id must hold a byte image.
eim_ByteImage& copyCnvImage(epi_CommonDCR& dcrA, uint32 idA) {
  return static_cast<eim_ByteImage&>(dcrA.image(idA));
}

}  // namespace

TEST(EpiCopyCnvTest, ScriptLinesGiveActions) {
  epi_CopyCnv cnvL;
  cnvL.addAction("copy epi_MAIN_BYTE_IMAGE to epi_TEMP_IMAGE");
  // Leading blanks, a tab, repeated spaces and a left-out "to" must still give the same action as
  // the line before.
  cnvL.addAction("  copy\tepi_MAIN_BYTE_IMAGE   epi_TEMP_IMAGE");
  cnvL.addAction("reference epi_MAIN_SPATIAL_GRAPH to epi_AUX1_SPATIAL_GRAPH");
  cnvL.addAction("remove epi_TEMP_IMAGE");
  ASSERT_EQ(cnvL.actionsE.size(), 4u);
  EXPECT_TRUE(cnvL.actionsE[0] == cnvL.actionsE[1]);
  EXPECT_EQ(cnvL.actionsE[0][0], 1);
  EXPECT_EQ(cnvL.actionsE[0][2], static_cast<int32>(epi_TEMP_IMAGE));
  EXPECT_EQ(cnvL.actionsE[2][0], 2);
  EXPECT_EQ(cnvL.actionsE[3][2], static_cast<int32>(epi_UNUSED));
  EXPECT_STREQ(cnvL.convert(cnvL.actionsE[0]).cStr(),
               "copy      epi_MAIN_BYTE_IMAGE\tto epi_TEMP_IMAGE");
  EXPECT_STREQ(cnvL.convert(cnvL.actionsE[3]).cStr(), "remove    epi_TEMP_IMAGE");
  // A missing id reaches the name lookup as an empty name, so the error quotes ''. In "copy
  // epi_MAIN_BYTE_IMAGE to" the last word is itself taken as the destination, hence the error
  // about 'to' in the table.
  const std::string noNameL =
      "ert_Error epi_DCRID epi_dcrId( const char* nameA ): could not parse ''";
  struct Bad {
    const char* line;
    std::string error;
  } badL[] = {
      {"move a to b", "ert_Error unhandled command 'move a to b'"},
      {"copy epi_MAIN_BYTE_IMAGE", noNameL},
      {"copy epi_MAIN_BYTE_IMAGE to",
       "ert_Error epi_DCRID epi_dcrId( const char* nameA ): could not parse 'to'"},
      {"remove", noNameL},
      {"copy epi_NO_SUCH_ID to epi_TEMP_IMAGE",
       "ert_Error epi_DCRID epi_dcrId( const char* nameA ): could not parse 'epi_NO_SUCH_ID'"},
  };
  for (const Bad& caseL : badL) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { cnvL.addAction(caseL.line); }), caseL.error)
        << caseL.line;
  }
  // The refused lines have appended nothing: the four actions from the start remain.
  EXPECT_EQ(cnvL.actionsE.size(), 4u);
  ebs_IntArr shortL;
  // One element instead of the three that convert needs for kind, source and destination.
  shortL.append(1);
  EXPECT_NE(
      tarselThrownText<ert_Error>([&] { cnvL.convert(shortL); }).find("actionA has size '1' < 3"),
      std::string::npos);
}

TEST(EpiCopyCnvTest, CopiesShareAndRemove) {
  epi_CopyCnv cnvL;
  cnvL.addAction("copy epi_MAIN_BYTE_IMAGE to epi_TEMP_IMAGE");
  cnvL.addAction("reference epi_MAIN_BYTE_IMAGE to epi_SCALED_BYTE_IMAGE");
  epi_CommonDCR dcrL = copyCnvCarrier();
  epi_runModule(cnvL, dcrL);
  // Filling the copy with 1 must leave the source at 7, while filling the referenced image with 3
  // must show up in the source.
  copyCnvImage(dcrL, epi_TEMP_IMAGE).fill(1);
  EXPECT_EQ(copyCnvImage(dcrL, epi_MAIN_BYTE_IMAGE).dataE[0], 7);
  copyCnvImage(dcrL, epi_SCALED_BYTE_IMAGE).fill(3);
  EXPECT_EQ(copyCnvImage(dcrL, epi_MAIN_BYTE_IMAGE).dataE[0], 3);

  epi_CopyCnv removeL;
  removeL.addAction("remove epi_TEMP_IMAGE");
  removeL.addAction("remove epi_USER1");  // absent: nothing happens
  epi_runModule(removeL, dcrL);
  EXPECT_FALSE(dcrL.isId(epi_TEMP_IMAGE));
  // A missing source stops the script; the earlier actions stay done.
  epi_CopyCnv missingL;
  // The first action succeeds and the second fails on the absent epi_USER1, so epi_USER2 must
  // exist after the throw.
  missingL.addAction("copy epi_MAIN_BYTE_IMAGE to epi_USER2");
  missingL.addAction("copy epi_USER1 to epi_USER3");
  epi_CommonDCR otherL = copyCnvCarrier();
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              epi_runModule(missingL, otherL);
            }).find("In module 'epi_CopyCnv'"),
            std::string::npos);
  EXPECT_TRUE(otherL.isId(epi_USER2));
}

TEST(EpiCopyCnvTest, StoredForms) {
  epi_CopyCnv cnvL;
  // A value set by hand, so that the check after reading proves the module part is stored too.
  cnvL.moduleIdE = 5;
  cnvL.addAction("copy epi_MAIN_BYTE_IMAGE to epi_TEMP_IMAGE");
  cnvL.addAction("remove epi_TEMP_IMAGE");
  const std::string textL = tarselObjectBytes(cnvL, esm_IO_ASCII);
  EXPECT_NE(textL.find("epi_CopyCnv version = 2.00\ncopy      epi_MAIN_BYTE_IMAGE\tto "
                       "epi_TEMP_IMAGE\nremove    epi_TEMP_IMAGE\nend_of_list\n#### END OF "
                       "epi_CopyCnv ####\n"),
            std::string::npos)
      << textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_CopyCnv readL;
    tarselReadValue(readL, tarselObjectBytes(cnvL, typeL), typeL);
    EXPECT_EQ(readL.moduleIdE, 5) << typeL;
    ASSERT_EQ(readL.actionsE.size(), 2u) << typeL;
    EXPECT_TRUE(readL.actionsE[1] == cnvL.actionsE[1]);
  }
  // Comment lines between actions are skipped; a newer version and a
  // missing end are refused.
  std::string commentedL = textL;
  // The text goes in front of the second action, so the reader meets a comment and an empty line
  // in the middle of the list.
  commentedL.insert(commentedL.find("remove"), "# a comment\n\n");
  epi_CopyCnv readL;
  tarselReadValue(readL, commentedL, esm_IO_ASCII);
  EXPECT_EQ(readL.actionsE.size(), 2u);
  std::string newerL = textL;
  // 26 is the length of the replaced version text; the rest of the stored form stays as written.
  newerL.replace(newerL.find("epi_CopyCnv version = 2.00"), 26, "epi_CopyCnv version = 2.01");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, newerL, esm_IO_ASCII); }),
            "(nothing thrown)");
  // Ends the text right after the last action, so the reader runs out of input before it finds the
  // end of the list.
  const std::string cutL = textL.substr(0, textL.find("end_of_list"));
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, cutL, esm_IO_ASCII); }),
            "(nothing thrown)");
}
