/*
 * Checks the face code converter by running it through epi_runModule on small carriers and looking
 * at what is left in them. The first test covers plain codes, norms and refusals, the second takes
 * one pre-template through out, restore, in and off, and the third covers the stored forms. A run
 * changes its carrier in place, so some steps of the second test depend on what an earlier run
 * left behind.
 */
#include "tarsel_legacy/modules/quantcode/vqc_converter.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_directfeaturevectorcreator.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvprecue.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvprecuecreator.h"
#include "tarsel_legacy/modules/pretemplate/vpt_sclprecuecreator.h"
#include "tarsel_legacy/modules/processing/epi_commondcr.h"
#include "tarsel_legacy/modules/processing/epi_types.h"
#include "tarsel_legacy/modules/quantcode/vqc_cue.h"
#include "tarsel_legacy/modules/quantcode/vqc_imagestamp.h"
#include "tarsel_legacy/modules/quantcode/vqc_quantizer.h"
#include "tarsel_legacy/modules/quantcode/vqc_relator.h"

namespace {

const char kConverterError[] = "void vqc_Converter::inProcess() const:\n";

// A converter of 32 x 32 face pixels, 20 of them quantised to 2 bits.
vqc_Converter converterTestMake() {
  vfr_DirectFeatureVectorCreator creatorL;
  creatorL.refGraphE.assign(vfrTestFaceGraph(0.0f, 0.0f, 1.0f));
  creatorL.eyeDistanceE = 12.0f;
  creatorL.imageWidthE = 32;
  vqc_Quantizer quantizerL;
  quantizerL.qtmExpE = 2;
  // The indices run from 100 to 100 + 37 · 19 = 803, inside the 32 · 32 = 1024 pixels. Two bits
  // give four levels, so each value needs 2^2 - 1 = 3 ascending thresholds, 60 altogether.
  for (int32 j = 0; j < 20; ++j) {
    quantizerL.idxArrE.append(100 + 37 * j);
    for (float t : {0.025f, 0.031f, 0.037f}) quantizerL.thrArrE.append(t);
  }
  vqc_Converter converterL;
  converterL.fvcRefE.assign(creatorL);
  converterL.qtzRefE.assign(quantizerL);
  converterL.cueFormatIdE = 17;
  return converterL;
}

epi_CommonDCR converterTestCarrier(bool imageA, bool graphA) {
  const egp_SpatialGraph graphL = vfrTestFaceGraph(64.0f, 60.0f, 14.0f);
  epi_CommonDCR carrierL;
  if (imageA) carrierL.set(epi_MAIN_BYTE_IMAGE, vfrTestFaceImage(128, graphL, 3));
  if (graphA) carrierL.set(epi_MAIN_SPATIAL_GRAPH, graphL);
  return carrierL;
}

// Slot 0 of the set holds sixteen equal weights, slot 1 the bits per value, the same 2 as the test
// converter's qtmExpE. The set and the exponent are in place before init() runs.
vqc_Relator converterTestNorm(float weightA) {
  ebs_ObjectSet setL;
  ebs_FloatArr weightsL;
  for (int32 i = 0; i < 16; ++i) weightsL.append(weightA);
  setL.set(0, weightsL);
  setL.set(1, ebs_IntObj(2));
  vqc_Relator relatorL;
  relatorL.dataE.assign(setL);
  relatorL.unbiasExpE = 1.0f;
  relatorL.init();
  return relatorL;
}

// Approves the carrier, runs the converter on it and returns the text of a thrown ert_Error, or
// "(nothing thrown)". The results stay in the carrier, where the callers look for them.
std::string converterTestRun(const vqc_Converter& converterA, epi_CommonDCR& carrierA) {
  carrierA.approved(true);
  return tarselThrownText<ert_Error>([&] { epi_runModule(converterA, carrierA); });
}

}  // namespace

TEST(VqcConverterTest, MakesCodesFromImageAndGraph) {
  vqc_Converter converterL = converterTestMake();
  epi_CommonDCR carrierL = converterTestCarrier(true, true);
  // A leftover pre-template lies beside the image and graph. Mode off has to work from the image
  // and graph, and the run has to remove the leftover, as checked below.
  carrierL.set(epi_PRE_CUE, vpt_JpvPreCue());
  ASSERT_EQ(converterTestRun(converterL, carrierL), "(nothing thrown)");
  const auto& cueL = dynamic_cast<const vqc_Cue&>(carrierL.get(epi_MAIN_VISUAL_CUE));
  EXPECT_EQ(cueL.sizeE, 20);
  EXPECT_EQ(cueL.bitsE, 2);
  EXPECT_EQ(cueL.formatIdE, 17);
  EXPECT_EQ(cueL.invNormE, 1.0f);
  EXPECT_EQ(cueL.imageStampE,
            computeImageStamp(dynamic_cast<const eim_ByteImage&>(carrierL.get(epi_MAIN_BYTE_IMAGE)), 32000));
  EXPECT_NE(cueL.dataE[0], 0);
  EXPECT_FALSE(carrierL.isId(epi_PRE_CUE));
  EXPECT_FALSE(carrierL.isId(epi_CONFIDENCE));
  EXPECT_EQ(*static_cast<int32*>(converterL.execute("get template id", nullptr)), 17);

  // Norms: all levels 0 against 16 weights of 1/9 give a self-similarity
  // of 16 · 2.25 / 9 = 4; a vanishing one counts as 1.
  converterL.qtzRefE.assign(vqc_Quantizer(dynamic_cast<const vqc_Quantizer&>(*converterL.qtzRefE.ptrE)));
  auto& quantizerL = dynamic_cast<vqc_Quantizer&>(*converterL.qtzRefE.ptrE);
  // Thresholds of 1e9, 2e9 and 3e9 lie far above the values to be quantised, so each value gets
  // level 0. The i % 3 starts every group of three anew and keeps it ascending.
  for (int32 i = 0; i < quantizerL.thrArrE.sizeE; ++i) quantizerL.thrArrE[i] = 1e9f * static_cast<float>(1 + i % 3);
  converterL.setConfidenceE = true;
  // With 2 bits the middle of the levels 0 to 3 is 1.5, so level 0 contributes 1.5^2 = 2.25 per
  // unit of weight. The first weight gives 1 / sqrt(4) = 0.5. The second gives a self-similarity
  // of 16 · 2.25 · 1e-23 = 3.6e-22, which is small enough to count as vanishing.
  for (const auto& [weightL, invNormL] : {std::pair{1.0f / 9.0f, 0.5f}, std::pair{1e-23f, 1.0f}}) {
    converterL.normRelatorRefE.assign(converterTestNorm(weightL));
    epi_CommonDCR normedL = converterTestCarrier(true, true);
    ASSERT_EQ(converterTestRun(converterL, normedL), "(nothing thrown)") << weightL;
    EXPECT_FLOAT_EQ(dynamic_cast<const vqc_Cue&>(normedL.get(epi_MAIN_VISUAL_CUE)).invNormE, invNormL);
    EXPECT_TRUE(normedL.isId(epi_CONFIDENCE));
  }
  // The reference takes an object of another class without complaint; the converter finds the
  // wrong class only when it runs.
  converterL.normRelatorRefE.assign(vqc_Quantizer());
  epi_CommonDCR wrongL = converterTestCarrier(true, true);
  EXPECT_NE(converterTestRun(converterL, wrongL).find("normRelatorRefE must be NULL or vqc_Relator"),
            std::string::npos);

  struct Case {
    bool image, graph;
    bool creator, quantizer;
    int32 mode;
    const char* error;
  };
  // Each row spoils one thing. Mode 2 refuses even a complete image and graph, because it works
  // from a pre-template.
  const Case casesL[] = {
      {false, true, true, true, 0, "data carrier contains no useful information for this module"},
      {true, false, true, true, 0, "data carrier contains no useful information for this module"},
      {true, true, true, true, 2, "pretemplate expected"},
      {true, true, false, true, 0, "wrong or missing feature vector creator"},
      {true, true, true, false, 0, "wrong or missing vector quantizer"},
      {true, true, true, true, 1, "pre cue creator missing"},
      // A mode other than the four makes no code from anything.
      {true, true, true, true, 5, "data carrier contains no useful information for this module"},
  };
  for (const Case& c : casesL) {
    vqc_Converter caseL = converterTestMake();
    if (!c.creator) caseL.fvcRefE.clear();
    // A code object in the quantiser's place tries the wrong class, while the cleared creator
    // above tries the missing one.
    if (!c.quantizer) caseL.qtzRefE.assign(vqc_Cue());
    // The field is set directly, since execute would supply a default creator for out and has no
    // word for mode 5.
    caseL.preCueModeE = c.mode;
    epi_CommonDCR caseCarrierL = converterTestCarrier(c.image, c.graph);
    EXPECT_NE(converterTestRun(caseL, caseCarrierL).find(std::string(kConverterError) + c.error), std::string::npos)
        << c.error;
  }
  // An image of another class under the grey image's id is refused.
  epi_CommonDCR floatL = converterTestCarrier(true, true);
  eim_FloatImage floatImageL;
  floatImageL.size(4, 4);
  floatL.set(epi_MAIN_BYTE_IMAGE, floatImageL);
  EXPECT_NE(converterTestRun(converterTestMake(), floatL).find("cannot convert class 'eim_FloatImage&' into "
                                                              "'eim_ByteImage&'"),
            std::string::npos);
}

TEST(VqcConverterTest, PreTemplateModes) {
  vqc_Converter converterL = converterTestMake();
  EXPECT_TRUE(converterL.canExecute("set pretemplate mode"));
  EXPECT_FALSE(converterL.canExecute("set mode"));
  char outL[] = "OUT";
  EXPECT_EQ(converterL.execute("set pretemplate mode", outL), nullptr);
  EXPECT_EQ(converterL.preCueModeE, 1);
  const auto& defaultL = dynamic_cast<const vpt_SclPreCueCreator&>(*converterL.preCueCreatorRefE.ptrE);
  EXPECT_EQ(defaultL.refDistanceE, 60.0f);
  EXPECT_EQ(defaultL.refCenterE.yE, -24.0f);
  EXPECT_EQ(defaultL.refCenterE.zE, 12.0f);
  EXPECT_EQ(defaultL.refWidthE, 200.0f);
  EXPECT_EQ(defaultL.refHeightE, 240.0f);
  EXPECT_EQ(defaultL.sclThrE, 1.2f);
  EXPECT_GT(dynamic_cast<const egp_SpatialGraph&>(*defaultL.refGraphE.ptrE).size(), 2);
  // This text has seven characters and begins with "out", yet it is refused: the whole word
  // counts, not its beginning. The mode set before stays in force.
  char badL[] = "outside";
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { converterL.execute("set pretemplate mode", badL); }),
            "ert_Error const void* vqc_Converter::execute( const ebs_String& commandA, const void* argPtrA "
            "):\ncommand = set pretemplate mode\nInvalid argument (outside), \"in\"|\"out\"|\"off\" expected.");
  EXPECT_EQ(converterL.preCueModeE, 1);

  // Out with a coded creator, then restore and in on the pre-template.
  vpt_JpvPreCueCreator creatorL;
  creatorL.refGraphE.assign(vfrTestFaceGraph(0.0f, 0.0f, 1.0f));
  creatorL.refDistanceE.set(0, 1, 28.0f);
  creatorL.refCenterE = ets_Float3DVec(0.0f, 0.0f, 0.0f);
  creatorL.refWidthE = 96.0f;
  creatorL.refHeightE = 96.0f;
  // Replaces the default scaling creator that the mode command above put in.
  converterL.preCueCreatorRefE.assign(creatorL);
  epi_CommonDCR carrierL = converterTestCarrier(true, true);
  // A code left from before must not survive beside the new pre-template, so the run has to remove
  // it.
  carrierL.set(epi_MAIN_VISUAL_CUE, vqc_Cue());
  ASSERT_EQ(converterTestRun(converterL, carrierL), "(nothing thrown)");
  ASSERT_TRUE(carrierL.isId(epi_PRE_CUE));
  EXPECT_FALSE(carrierL.isId(epi_MAIN_VISUAL_CUE));
  // Copied out of the carrier, because the same pre-template feeds three more carriers below, for
  // restore, in and off.
  const vpt_JpvPreCue preCueL = dynamic_cast<const vpt_JpvPreCue&>(carrierL.get(epi_PRE_CUE));
  EXPECT_EQ(preCueL.id(), 17);

  // Starts with nothing but the pre-template. After the restore it holds the image and graph
  // instead, and the off run further down uses it in that state, so the order of these runs
  // matters.
  epi_CommonDCR onlyPreL;
  onlyPreL.set(epi_PRE_CUE, preCueL);
  char restoreL[] = "Restore";
  converterL.execute("set pretemplate mode", restoreL);
  ASSERT_EQ(converterTestRun(converterL, onlyPreL), "(nothing thrown)");
  EXPECT_FALSE(onlyPreL.isId(epi_PRE_CUE));
  EXPECT_EQ(onlyPreL.image(epi_MAIN_BYTE_IMAGE).width(), 96);
  EXPECT_EQ(onlyPreL.spatialGraph(epi_MAIN_SPATIAL_GRAPH).size(), 5);

  // In on the pre-template, and off on the restored image and graph, make
  // the same code.
  char inL[] = "in";
  converterL.execute("set pretemplate mode", inL);
  epi_CommonDCR inCarrierL;
  inCarrierL.set(epi_PRE_CUE, preCueL);
  ASSERT_EQ(converterTestRun(converterL, inCarrierL), "(nothing thrown)");
  char offL[] = "off";
  converterL.execute("set pretemplate mode", offL);
  ASSERT_EQ(converterTestRun(converterL, onlyPreL), "(nothing thrown)");
  const auto& inCueL = dynamic_cast<const vqc_Cue&>(inCarrierL.get(epi_MAIN_VISUAL_CUE));
  const auto& offCueL = dynamic_cast<const vqc_Cue&>(onlyPreL.get(epi_MAIN_VISUAL_CUE));
  EXPECT_TRUE(inCueL.dataE == offCueL.dataE);
  EXPECT_EQ(inCueL.imageStampE, offCueL.imageStampE);
  // Off with only a pre-template takes it too.
  epi_CommonDCR offPreL;
  offPreL.set(epi_PRE_CUE, preCueL);
  ASSERT_EQ(converterTestRun(converterL, offPreL), "(nothing thrown)");
  EXPECT_TRUE(dynamic_cast<const vqc_Cue&>(offPreL.get(epi_MAIN_VISUAL_CUE)).dataE == inCueL.dataE);
}

TEST(VqcConverterTest, StoredForms) {
  vqc_Converter converterL = converterTestMake();
  converterL.setConfidenceE = true;
  // Differs from the default, like the confidence switch and the creator, so that the check of the
  // old version below can tell defaults from stored values.
  converterL.preCueModeE = 2;
  converterL.preCueCreatorRefE.assign(vpt_JpvPreCueCreator());
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(converterL, typeL);
    // Reading and writing again must give the same bytes, which compares the whole stored form
    // without relying on operator==.
    EXPECT_EQ(tarselObjectBytes(tarselValueRead<vqc_Converter>(bytesL, typeL), typeL), bytesL);
  }
  // Version 1.00: no confidence switch, mode and pre-cue creator.
  std::string textL = tarselObjectBytes(converterL, esm_IO_ASCII);
  const size_t versionL = textL.find("\n1.02\n");
  ASSERT_NE(versionL, std::string::npos) << textL;
  // Both version lines are 6 characters long with their line ends, so the rest of the text stays
  // where it was.
  textL.replace(versionL, 6, "\n1.00\n");
  const size_t cutL = textL.find("set confidence =");
  ASSERT_NE(cutL, std::string::npos);
  // Cuts away everything from the confidence switch on, which leaves the fields that a 1.00 form
  // has.
  textL.resize(cutL);
  const vqc_Converter oldL = tarselValueRead<vqc_Converter>(textL, esm_IO_ASCII);
  EXPECT_EQ(oldL.preCueModeE, 0);
  EXPECT_FALSE(oldL.setConfidenceE);
  EXPECT_TRUE(oldL.preCueCreatorRefE.empty());
  EXPECT_EQ(oldL.cueFormatIdE, 17);
  // A stored mode is read as it stands.
  converterL.preCueModeE = 7;
  EXPECT_EQ(tarselValueRead<vqc_Converter>(tarselObjectBytes(converterL, esm_IO_BINARY), esm_IO_BINARY).preCueModeE,
            7);
}
