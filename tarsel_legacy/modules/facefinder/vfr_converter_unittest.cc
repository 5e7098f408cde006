/*
 * Runs the converters on a drawn face and checks the cue that each leaves under
 * epi_MAIN_VISUAL_CUE, along with the errors they raise and the forms they are stored in. The
 * helpers build small converters whose cue sizes can be worked out by hand, and read the result
 * back out of the carrier. The tests mostly change one converter step by step, so a setting made
 * early stays in force until it is reset. A fresh carrier is made before each run, so that the cue
 * being read is the one that run produced.
 */
#include "tarsel_legacy/modules/facefinder/vfr_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_gabortestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_objectcue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_compactvec.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_floatmat.h"
#include "tarsel_legacy/modules/featurespace/vfs_imageprojector.h"
#include "tarsel_legacy/modules/facefinder/vfr_advancedconverter.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"
#include "tarsel_legacy/modules/facefinder/vfr_directfeaturevectorcreator.h"
#include "tarsel_legacy/modules/facefinder/vfr_fusedconverter.h"
#include "tarsel_legacy/modules/facefinder/vfr_fusedcue.h"
#include "tarsel_legacy/modules/facefinder/vfr_recognitiontestsupport.h"

namespace {

// The graph must stay declared before the image: members are initialised in declaration order, and
// the image is drawn from the graph. With centre (60, 55) and half distance 18 the eyes lie at
// (42, 46) and (78, 46), and the whole face fits in the 120 x 120 image.
struct CnvTestFace {
  egp_SpatialGraph graph = vfrTestFaceGraph(60.0f, 55.0f, 18.0f);
  eim_ByteImage image = vfrTestFaceImage(120, graph);
  epi_CommonDCR carrier() const { return vfrTestCarrier(image, graph); }
};

// Small enough to count by hand: five reference nodes and a bank built from 2 and 4 give 8 values
// per jet, so 40 magnitudes. The reference eyes lie at x 12 and 52, inside the work width of 64.
vfr_Converter cnvTestJets() {
  vfr_Converter cnvL;
  cnvL.refGraphE.assign(vfrTestFaceGraph(32.0f, 28.0f, 20.0f));
  cnvL.workWidthE = 64;
  cnvL.gaborParamE = egcTestBank(2, 4);
  return cnvL;
}

// The image width of 16 yields a vector of 16 x 16 = 256 elements. The creator's own normalisation
// is off so that the converter sees the raw vector, whose norm the object cue has to report.
vfr_AdvancedConverter cnvTestAdvanced() {
  vfr_DirectFeatureVectorCreator creatorL;
  creatorL.refGraphE.assign(vfrTestFaceGraph(0.0f, 0.0f, 1.0f));
  creatorL.imageWidthE = 16;
  creatorL.eyeDistanceE = 8.0f;
  creatorL.normalizeVectorE = false;
  vfr_AdvancedConverter cnvL;
  cnvL.featureVectorCreatorE.assign(creatorL);
  return cnvL;
}

// The cue of the carrier's result (an id cue with the carrier's image id).
const ebs_Object& cnvTestCue(const epi_CommonDCR& dcrA) {
  // A result of the wrong type throws std::bad_cast here. The reference handed back is to the
  // object held through the carrier's id cue and owns nothing, so callers read it before they
  // reassign the carrier. The 7 is the default image id of vfrTestCarrier.
  const auto& idCueL = dynamic_cast<const evc_IdCue&>(dcrA.get(epi_MAIN_VISUAL_CUE));
  EXPECT_EQ(idCueL.idE, 7);
  return *idCueL.cueCollectionRefE.ptrE;
}

// Entries are keyed by the ids of vfr_CueMapper, for instance {2, 0.25f} for the fermi centre.
// Integers are written after floats, so an id in both lists ends up as an integer.
ebs_ObjectSet cnvTestMapper(const std::vector<std::pair<int32, float>>& floatsA,
                            const std::vector<std::pair<int32, int32>>& intsA) {
  ebs_ObjectSet setL;
  for (const auto& [idL, valueL] : floatsA) setL.element(idL).assign(ebs_FloatObj(valueL));
  for (const auto& [idL, valueL] : intsA) setL.element(idL).assign(ebs_IntObj(valueL));
  return setL;
}

// Asks through both execute overloads and expects the same answer. The pointer form returns the
// address of a value stored in the module, so it is copied out at once, before the second call.
int32 cnvTestTemplateId(epi_Module& moduleA) {
  EXPECT_TRUE(moduleA.canExecute("get template id"));
  const int32 viaPointerL = *static_cast<int32*>(moduleA.execute("get template id", nullptr));
  const ebs_ObjectPtr objectL = moduleA.execute("get template id", ebs_ObjectList());
  EXPECT_EQ(static_cast<const ebs_IntObj&>(*objectL).valueE, viaPointerL);
  return viaPointerL;
}

}  // namespace

// One converter goes from jets to magnitudes, to mapped magnitudes, to compact and finally to
// complex values.
TEST(VfrConverterTest, JetArraysFloatCuesAndTemplateIds) {
  const CnvTestFace faceL;
  vfr_Converter cnvL = cnvTestJets();
  epi_CommonDCR dcrL = faceL.carrier();
  epi_runModule(cnvL, dcrL);
  const auto& jetsL = dynamic_cast<const egc_APhHomCueArr&>(cnvTestCue(dcrL));
  EXPECT_EQ(jetsL.size(), 5);
  EXPECT_EQ(jetsL.stride(), 8);
  // Magnitudes: format 0 without a mapper while the template id is the
  // overlay.
  cnvL.createAbsFloatCueE = true;
  cnvL.cueFormatIdOverlayE = 3;
  dcrL = faceL.carrier();
  epi_runModule(cnvL, dcrL);
  const auto& floatL = dynamic_cast<const evc_FloatCue&>(cnvTestCue(dcrL));
  EXPECT_EQ(floatL.formatIdE, 0);
  EXPECT_EQ(floatL.fermiFactorE, 20.0f);
  // 5 nodes x 8 jet values.
  ASSERT_EQ(floatL.vecE.size(), 40);
  for (int32 i = 0; i < 40; ++i) EXPECT_GE(floatL.vecE[i], 0.0f);
  EXPECT_EQ(cnvTestTemplateId(cnvL), 3);
  // A mapper's format bits 0x20 join the overlay; 32 bits keep a float
  // cue, 8 make a compact one; centre, factor and sub space from the
  // mapper and the fields.
  cnvL.cueMapperRefE.assign(cnvTestMapper({{2, 0.25f}, {3, 6.0f}}, {{4, 0x20}}));
  cnvL.subSpaceDimE = 10;
  dcrL = faceL.carrier();
  epi_runModule(cnvL, dcrL);
  const auto& mappedL = dynamic_cast<const evc_FloatCue&>(cnvTestCue(dcrL));
  // 0x20 from the mapper OR 0x03 from the overlay gives 0x23, and the template id below has to
  // agree with it.
  EXPECT_EQ(mappedL.formatIdE, 0x23);
  EXPECT_EQ(mappedL.fermiCenterE, 0.25f);
  EXPECT_EQ(mappedL.fermiFactorE, 6.0f);
  // The sub space dimension cuts the 40 magnitudes to the first 10.
  EXPECT_EQ(mappedL.vecE.size(), 10);
  EXPECT_EQ(cnvTestTemplateId(cnvL), 0x23);
  cnvL.cueBitsE = 8;
  dcrL = faceL.carrier();
  epi_runModule(cnvL, dcrL);
  const auto& compactL = dynamic_cast<const evc_CompactCue&>(cnvTestCue(dcrL));
  EXPECT_EQ(compactL.bitsE, 8);
  EXPECT_EQ(compactL.formatIdE, 0x23);
  // Complex values: 2 per jet element, unit length.
  cnvL.createAbsFloatCueE = false;
  cnvL.createCplFloatCueE = true;
  dcrL = faceL.carrier();
  epi_runModule(cnvL, dcrL);
  const auto& complexL = dynamic_cast<const evc_FloatCue&>(cnvTestCue(dcrL));
  // 5 nodes x 8 values x 2 parts = 80. The sub space dimension of 10 and the 8 cue bits are still
  // set from the steps above, so a full-length float cue also shows that neither applies to
  // complex values.
  ASSERT_EQ(complexL.vecE.size(), 80);
  double normL = 0.0;
  for (int32 i = 0; i < 80; ++i) normL += static_cast<double>(complexL.vecE[i]) * complexL.vecE[i];
  EXPECT_NEAR(normL, 1.0, 1e-5);
}

TEST(VfrConverterTest, ProjectionFeaturesJoinTheMagnitudes) {
  const CnvTestFace faceL;
  vfs_ImageProjector projectorL;
  // The 8 x 8 image has 64 pixels, which is the size the identity map below must have. With the
  // identity as the map, the projection keeps all 64 elements.
  projectorL.widthE = projectorL.heightE = 8;
  projectorL.graphE = vfrTestFaceGraph(4.0f, 3.0f, 2.0f);
  ets_FloatMat identityL;
  identityL.setIdentity(64);
  projectorL.vectorMapE.assign(identityL);
  vfr_Converter cnvL = cnvTestJets();
  cnvL.createAbsFloatCueE = true;
  // Captures the converter by reference, so each call runs with the settings of that moment. The
  // size is returned by value because the carrier and its cue end with the call.
  const auto cueSize = [&]() {
    epi_CommonDCR dcrL = faceL.carrier();
    epi_runModule(cnvL, dcrL);
    return dynamic_cast<const evc_FloatCue&>(cnvTestCue(dcrL)).vecE.size();
  };
  cnvL.imageProjectorRefE.assign(projectorL);
  EXPECT_EQ(cueSize(), 40 + 64);
  // Limits the projection part alone: 64 becomes 10 while the 40 magnitudes stay.
  cnvL.ipjSubDimE = 10;
  EXPECT_EQ(cueSize(), 40 + 10);
  // A collection: one unit part per projector, in order.
  ebs_ObjectArr projectorsL;
  projectorsL.append().assign(projectorL);
  projectorsL.append().assign(projectorL);
  cnvL.imageProjectorRefE.assign(projectorsL);
  // Back to -1, no limit, so both projectors count in full: 2 x 64 = 128.
  cnvL.ipjSubDimE = -1;
  EXPECT_EQ(cueSize(), 40 + 128);
  // Other objects give no projection.
  cnvL.imageProjectorRefE.assign(ebs_FloatObj(1.0f));
  EXPECT_EQ(cueSize(), 40);
}

TEST(VfrConverterTest, RefusedMappersCreatorsAndCommands) {
  const CnvTestFace faceL;
  vfr_Converter cnvL = cnvTestJets();
  cnvL.createAbsFloatCueE = true;
  // Returns the text of the error raised by a run on a fresh carrier, or "(nothing thrown)" if the
  // run succeeds.
  const auto failure = [&](const epi_Module& moduleA) {
    epi_CommonDCR dcrL = faceL.carrier();
    return tarselThrownText<ert_Error>([&] { epi_runModule(moduleA, dcrL); });
  };
  for (const auto& [obsoleteL, nameL] :
       std::vector<std::pair<int32, std::string>>{{1, "createCpsCue"}, {2, "createCscCue"}}) {
    // The value of entry 9 picks the retired cue: 1 must fail naming createCpsCue, 2 naming
    // createCscCue.
    cnvL.cueMapperRefE.assign(cnvTestMapper({}, {{8, 0}, {9, obsoleteL}}));
    const std::string textL = failure(cnvL);
    EXPECT_NE(textL.find(nameL + "() const:\nfunction is no longer supported"), std::string::npos) << textL;
  }
  cnvL.cueMapperRefE.assign(ebs_FloatObj(1.0f));
  EXPECT_NE(failure(cnvL).find("Wrong cue mapper"), std::string::npos);
  // The unusable mapper is still set, so this message also shows that the reference graph is
  // checked before the mapper.
  cnvL.refGraphE.clear();
  EXPECT_NE(failure(cnvL).find("reference graph missing"), std::string::npos);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { cnvL.execute("reset", nullptr); }).find("no function matches"),
            std::string::npos);
  // The advanced converter: no creator, a graph instead of a creator, the
  // retired confidence cue (the result item is made first).
  vfr_AdvancedConverter advancedL;
  EXPECT_NE(failure(advancedL).find("wrong or missing feature vector creator"), std::string::npos);
  // The reference is now filled, but with an object of another class; it must fail just as an
  // empty one does.
  advancedL.featureVectorCreatorE.assign(egp_SpatialGraph());
  EXPECT_NE(failure(advancedL).find("wrong or missing feature vector creator"), std::string::npos);
  advancedL = cnvTestAdvanced();
  advancedL.createConfCueE = true;
  epi_CommonDCR dcrL = faceL.carrier();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(advancedL, dcrL); })
                .find("createConfCueE no longer suppported"),
            std::string::npos);
  // Looked up in the module's own carrier, because the throw ends the run before it completes.
  EXPECT_TRUE(advancedL.dcrE.isId(epi_MAIN_VISUAL_CUE));
  // A carrier without its graph.
  epi_CommonDCR bareL;
  // Image and approval are there, so the missing graph is what makes the run fail. Only the
  // failure is required, not its wording.
  bareL.set(epi_MAIN_BYTE_IMAGE, faceL.image);
  bareL.approved(true);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(cnvTestAdvanced(), bareL); }), "(nothing thrown)");
}

TEST(VfrConverterTest, AdvancedConverterCues) {
  const CnvTestFace faceL;
  vfr_AdvancedConverter cnvL = cnvTestAdvanced();
  cnvL.cueBitsE = 32;
  cnvL.cueFormatIdE = 0x41;
  cnvL.setConfidenceE = true;
  epi_CommonDCR dcrL = faceL.carrier();
  // A value other than 1, so that the 1.0 read after the run must come from setConfidenceE.
  dcrL.confidence(0.25f);
  epi_runModule(cnvL, dcrL);
  EXPECT_EQ(dcrL.confidence(), 1.0f);
  const auto& floatL = dynamic_cast<const evc_FloatCue&>(cnvTestCue(dcrL));
  EXPECT_EQ(floatL.formatIdE, 0x41);
  EXPECT_EQ(floatL.fermiCenterE, 0.0f);
  EXPECT_EQ(floatL.fermiFactorE, 4.0f);
  EXPECT_EQ(floatL.vecE.size(), 256);
  EXPECT_EQ(cnvTestTemplateId(cnvL), 0x41);
  // The mapper's centre stays, the field's factor 2.5 wins over entry 3;
  // the first 20 elements, 8 bits.
  cnvL.cueMapperRefE.assign(cnvTestMapper({{2, 0.5f}, {3, 9.0f}}, {}));
  cnvL.fermiFactorE = 2.5f;
  cnvL.outDimE = 20;
  cnvL.cueBitsE = 8;
  dcrL = faceL.carrier();
  epi_runModule(cnvL, dcrL);
  const auto& compactL = dynamic_cast<const evc_CompactCue&>(cnvTestCue(dcrL));
  EXPECT_EQ(compactL.fermiCenterE, 0.5f);
  EXPECT_EQ(compactL.fermiFactorE, 2.5f);
  EXPECT_EQ(compactL.sizeE, 20);
  // The object cue: the norm before normalisation and the unit vector.
  cnvL.cueMapperRefE.clear();
  cnvL.createObjectCueE = true;
  cnvL.cueBitsE = 32;
  cnvL.outDimE = -1;
  dcrL = faceL.carrier();
  epi_runModule(cnvL, dcrL);
  const auto& objectCueL = dynamic_cast<const evc_ObjectCue&>(cnvTestCue(dcrL));
  const auto& setL = dynamic_cast<const ebs_ObjectSet&>(*objectCueL.objRefE.ptrE);
  const auto& vecL = dynamic_cast<const ets_FloatVec&>(*setL.objectRef(0).ptrE);
  ets_FloatVec rawL;
  // Runs the same creator directly on the same image and graph to get the expected vector. Entry 1
  // of the set must then equal its norm, and entry 0 the vector divided by that norm.
  dynamic_cast<const vfr_FeatureVectorCreator&>(*cnvL.featureVectorCreatorE.ptrE).process(faceL.image, faceL.graph, rawL);
  double normL = 0.0;
  for (int32 i = 0; i < rawL.size(); ++i) normL += static_cast<double>(rawL[i]) * rawL[i];
  EXPECT_NEAR(dynamic_cast<const ebs_FloatObj&>(*setL.objectRef(1).ptrE).valueE, std::sqrt(normL), 1e-3);
  EXPECT_NEAR(vecL[3], rawL[3] / std::sqrt(normL), 1e-6);
  cnvL.cueBitsE = 8;
  dcrL = faceL.carrier();
  epi_runModule(cnvL, dcrL);
  const auto& compactSetL = dynamic_cast<const ebs_ObjectSet&>(
      *dynamic_cast<const evc_ObjectCue&>(cnvTestCue(dcrL)).objRefE.ptrE);
  // With 8 bits the set keeps its layout, but entry 0 turns from a float vector into a compact
  // one.
  EXPECT_TRUE(compactSetL.objectRef(0).ptrE->classId().isDerivedFrom(ets_CompactVec::staticClassId()));
}

TEST(VfrConverterTest, FusedConverterKeepsListOrder) {
  const CnvTestFace faceL;
  vfr_FusedConverter fusedL;
  // Checked while the converter list is still empty.
  EXPECT_FALSE(fusedL.canExecute("get template id"));
  fusedL.converterListE.append(cnvTestJets());
  vfr_AdvancedConverter advancedL = cnvTestAdvanced();
  advancedL.cueBitsE = 32;
  fusedL.converterListE.append(advancedL);
  epi_CommonDCR dcrL = faceL.carrier();
  epi_runModule(fusedL, dcrL);
  const auto& cueL = dynamic_cast<const vfr_FusedCue&>(cnvTestCue(dcrL));
  ASSERT_EQ(cueL.size(), 2);
  // The order of the parts is told by their classes: the jet converter has no float cue flag set
  // and gives a jet array, the advanced one with 32 bits a float cue.
  EXPECT_EQ(cueL.cue(0).classId().idE, egc_APhHomCueArr::staticClassId().idE);
  EXPECT_EQ(cueL.cue(1).classId().idE, evc_FloatCue::staticClassId().idE);
  // The id cue holding the fused cue (registered under the module base) is
  // stored, read back and compared by its wrapped cue.
  const auto& idCueL = dynamic_cast<const evc_IdCue&>(dcrL.get(epi_MAIN_VISUAL_CUE));
  evcTestRoundTrip(idCueL);
  // Compares addresses: the id cue hands out the very object it holds, not a copy.
  EXPECT_EQ(&idCueL.wrapped("test"), &cueL);
  EXPECT_FLOAT_EQ(idCueL.sim(cueL), cueL.sim(cueL));
}

TEST(VfrConverterTest, StoredFormsAndOlderVersions) {
  vfr_Converter cnvL = cnvTestJets();
  cnvL.createAbsFloatCueE = true;
  // Values that differ from the defaults, so that a field missing from an older form can be told
  // from one that was read.
  cnvL.ipjSubDimE = 12;
  cnvL.cueMapperRefE.assign(cnvTestMapper({{2, 0.5f}}, {{4, 0x20}}));
  vfr_AdvancedConverter advancedL = cnvTestAdvanced();
  advancedL.createObjectCueE = true;
  vfr_FusedConverter fusedL;
  fusedL.converterListE.append(cnvL);
  fusedL.converterListE.append(advancedL);
  // Pointers to the base keep the real class of each converter, so its own write and read are
  // used.
  for (const ebs_Object* objectL : std::vector<const ebs_Object*>{&cnvL, &advancedL, &fusedL}) {
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { evcTestRoundTrip(*objectL); }), "(nothing thrown)")
        << objectL->classId().nameE;
  }
  // Version 1.07 has no "lm ref =" (nor "ipj sub dim ="); 1.08 has the
  // first.
  const std::string textL = tarselObjectBytes(cnvL, esm_IO_ASCII);
  // Drops the whole line of each label, up to and including its line end. If a label is absent the
  // result is "missing label", which holds no version number, so the replace that follows throws
  // instead of letting the test pass unnoticed.
  const auto without = [](std::string textA, const std::vector<const char*>& labelsA) {
    for (const char* labelL : labelsA) {
      const size_t atL = textA.find(labelL);
      if (atL == std::string::npos) return std::string("missing label");
      textA.erase(atL, textA.find('\n', atL) + 1 - atL);
    }
    return textA;
  };
  const size_t versionAtL = textL.find("1.09");
  ASSERT_NE(versionAtL, std::string::npos) << textL;
  std::string v107L = without(textL, {"lm ref =", "ipj sub dim ="});
  v107L.replace(v107L.find("1.09"), 4, "1.07");
  vfr_Converter readL;
  tarselReadValue(readL, v107L, esm_IO_ASCII);
  EXPECT_TRUE(readL.createAbsFloatCueE);
  // 12 was set in the written converter; the 1.07 form has no such line, so the default of -1
  // remains.
  EXPECT_EQ(readL.ipjSubDimE, -1);
  std::string v108L = without(textL, {"ipj sub dim ="});
  v108L.replace(v108L.find("1.09"), 4, "1.08");
  tarselReadValue(readL, v108L, esm_IO_ASCII);
  EXPECT_EQ(readL.workWidthE, 64);
  // The text still says 1.08, a version in which the landmarker line is required, so reading it
  // must fail.
  std::string v108WithoutLmL = without(v108L, {"lm ref ="});
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselReadValue(readL, v108WithoutLmL, esm_IO_ASCII); }),
            "(nothing thrown)");
  // The advanced converter of 1.02: "set confidence =" then "create conf
  // cue =", no normalisation or object-cue fields.
  std::string v102L = without(tarselObjectBytes(advancedL, esm_IO_ASCII), {"normalize vec =", "create object cue ="});
  v102L.replace(v102L.find("1.03"), 4, "1.02");
  vfr_AdvancedConverter advancedReadL;
  tarselReadValue(advancedReadL, v102L, esm_IO_ASCII);
  // The written converter had this set to true. Without the line, the reader falls back to false
  // here and to true for normalizeVecE.
  EXPECT_FALSE(advancedReadL.createObjectCueE);
  EXPECT_TRUE(advancedReadL.normalizeVecE);
  // A fused list that holds no module is refused.
  vfr_FusedConverter badL;
  // Appending accepts an object of any class here; the refusal comes in the write and read back
  // below.
  badL.converterListE.append(egp_SpatialGraph());
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              vfr_FusedConverter backL;
              tarselReadValue(backL, tarselObjectBytes(badL, esm_IO_BINARY), esm_IO_BINARY);
            }).find("is no module"),
            std::string::npos);
}
