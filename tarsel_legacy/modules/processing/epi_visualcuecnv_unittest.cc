/*
 * Runs the converter on small synthetic carriers and checks the stamped cues, the errors for
 * missing inputs and the stored forms. Two helpers build a working converter and a carrier, whose
 * graph can be left out; each failure case then takes away one input. The second test derives a
 * version 1.01 text from the current output instead of keeping a stored sample.
 */
#include "tarsel_legacy/modules/processing/epi_visualcuecnv.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomtrf.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/detector/vde_pose.h"

namespace {

// A Gabor transform of 2 levels and 4 directions for 64-pixel images.
epi_VisualCueCnv visualCueConverter() {
  egc_GaborParam bankL;
  bankL.init(2, 4, 1.5708, 0.7071, 6.2832, 10);
  egc_AbsHomTrf trafoL;
  trafoL.gaborParam(bankL);
  epi_VisualCueCnv cnvL;
  cnvL.trafoRefE.assign(trafoL);
  return cnvL;
}

epi_CommonDCR visualCueCarrier(int32 idA, bool graphA) {
  epi_CommonDCR dcrL;
  eim_ByteImage imageL;
  imageL.size(64, 64);
  // The pattern depends on the id, so frames differ: pixel 20 is (260 + 11) % 256 = 15 for id 11
  // and (260 + 42) % 256 = 46 for id 42.
  for (int32 i = 0; i < 64 * 64; ++i) imageL.dataE[i] = static_cast<uint8>((i * 13 + idA) % 256);
  dcrL.set(epi_MAIN_BYTE_IMAGE, imageL);
  if (graphA) {
    egp_SpatialGraph graphL;
    // Both nodes lie well inside the 64 by 64 image, and their number is the cue count the first
    // test expects.
    vde_appendNode(graphL, 0, ets_Float3DVec(20, 20, 0));
    vde_appendNode(graphL, 1, ets_Float3DVec(40, 30, 0));
    dcrL.set(epi_MAIN_SPATIAL_GRAPH, graphL);
  }
  dcrL.imageID(idA);
  dcrL.approved(true);
  return dcrL;
}

}  // namespace

TEST(EpiVisualCueCnvTest, StampsTheCuesOfEachFrameWithItsImageId) {
  // One converter serves both frames, so the second pass runs on reused working objects; an id
  // left over from the first would show as 11 instead of 42.
  const epi_VisualCueCnv cnvL = visualCueConverter();
  for (int32 idL : {11, 42}) {
    epi_CommonDCR dcrL = visualCueCarrier(idL, true);
    epi_runModule(cnvL, dcrL);
    const auto& cueL = dynamic_cast<const evc_IdCue&>(dcrL.get(epi_MAIN_VISUAL_CUE));
    EXPECT_EQ(cueL.idE, idL);
    const auto* arrL = dynamic_cast<const evc_CueCollection*>(cueL.cueCollectionRefE.ptrE.get());
    ASSERT_NE(arrL, nullptr);
    EXPECT_EQ(arrL->size(), 2);
  }
  // The image is present here, so init passes its first check and the graph message is the one
  // reached.
  epi_CommonDCR noGraphL = visualCueCarrier(1, false);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(cnvL, noGraphL); })
                .find("void epi_VisualCueCnv::init() const:main spatial graph missing in data "
                      "carrier"),
            std::string::npos);
  epi_CommonDCR noImageL = visualCueCarrier(1, true);
  noImageL.remove(epi_MAIN_BYTE_IMAGE);
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              epi_runModule(cnvL, noImageL);
            }).find("main byte image missing in data carrier"),
            std::string::npos);
  // With no transform set, the test asks only that an ert_Error is thrown and leaves its wording
  // open.
  epi_VisualCueCnv noTrafoL;
  epi_CommonDCR dcrL = visualCueCarrier(1, true);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(noTrafoL, dcrL); }),
            "(nothing thrown)");
}

TEST(EpiVisualCueCnvTest, StoredFormsAndVersion101) {
  epi_VisualCueCnv cnvL = visualCueConverter();
  cnvL.outCueRefE.assign(evc_CueArr());
  const std::string textL = tarselObjectBytes(cnvL, esm_IO_ASCII);
  EXPECT_NE(textL.find("epi_VisualCueCnv version = 1.02\ntrafo ref = "), std::string::npos)
      << textL;
  EXPECT_NE(textL.find("\nout cue ref = "), std::string::npos);
  // Compares the written bytes, since operator== looks at the class id alone and would miss a lost
  // field.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    epi_VisualCueCnv readL;
    tarselReadValue(readL, tarselObjectBytes(cnvL, typeL), typeL);
    EXPECT_EQ(tarselObjectBytes(readL, typeL), tarselObjectBytes(cnvL, typeL)) << typeL;
  }
  // Makes the 1.01 text by cutting the output before "out cue ref", changing the version number
  // and appending the class-name field in its place.
  std::string oldL = textL.substr(0, textL.find("out cue ref = "));
  oldL.replace(oldL.find("1.02"), 4, "1.01");
  oldL += "out cue name = \"evc_CueArr\"\n";
  epi_VisualCueCnv readL;
  tarselReadValue(readL, oldL, esm_IO_ASCII);
  // Must be an ASSERT: the lines below dereference the pointer, which an empty reference does not
  // provide.
  ASSERT_FALSE(readL.outCueRefE.empty());
  EXPECT_STREQ(readL.outCueRefE.ptrE->classId().name(), "evc_CueArr");
  // Only the class name was stored, so the object made from it holds no cues.
  EXPECT_EQ(dynamic_cast<const evc_CueCollection&>(*readL.outCueRefE.ptrE).size(), 0);
}
