#include "tarsel_legacy/modules/facecode/vfh_twincue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuetestsupport.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgconverter.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"
#include "tarsel_legacy/modules/facecode/vfh_twinconverter.h"
#include "tarsel_legacy/modules/facefinder/vfr_creatortestsupport.h"

namespace {

evc_CompactCue twinTestCompact(const std::vector<float>& valuesA) {
  evc_CompactCue cueL;
  cueL.create(evcTestFloatCue(valuesA), 8);
  return cueL;
}

vfh_TwinCue twinTestCue(const evc_Cue* cue1A, const evc_Cue* cue2A) {
  vfh_TwinCue twinL;
  if (cue1A != nullptr) twinL.cue1RefE.assign(*cue1A);
  if (cue2A != nullptr) twinL.cue2RefE.assign(*cue2A);
  return twinL;
}

std::vector<uint32> twinTestWords(const evc_Cue& cueA) {
  std::vector<uint32> wordsL(static_cast<size_t>(cueA.exportArrSize()));
  EXPECT_EQ(cueA.exportArr(wordsL.data(), static_cast<int32>(wordsL.size())), cueA.exportArrSize());
  return wordsL;
}

uint32 twinTestSum(const std::vector<uint32>& wordsA) {
  uint32 sumL = 0;
  for (uint32 w : wordsA) sumL += w;
  return sumL;
}

class VfhTwinCueTest : public ::testing::Test {
 protected:
};

TEST_F(VfhTwinCueTest, ExportedLayout) {
  // Without any code: 5 words.
  const std::vector<uint32> emptyL = twinTestWords(vfh_TwinCue());
  EXPECT_EQ(emptyL, (std::vector<uint32>{20u, 0x415014u, 0u, 0u, ~(20u + 0x415014u)}));
  const evc_CompactCue aL = twinTestCompact({0.6f, -0.8f, 0.0f, 0.1f, 0.2f});
  const evc_CompactCue bL = twinTestCompact({0.1f, 0.2f, -0.3f});
  const std::vector<uint32> aWordsL = twinTestWords(aL);
  const std::vector<uint32> bWordsL = twinTestWords(bL);
  // Without the second code: 2 + the first's words + 1 + 1.
  const std::vector<uint32> oneL = twinTestWords(twinTestCue(&aL, nullptr));
  ASSERT_EQ(oneL.size(), 2 + aWordsL.size() + 2);
  EXPECT_EQ(oneL[0], 4 * oneL.size());
  EXPECT_EQ(std::vector<uint32>(oneL.begin() + 2, oneL.begin() + 2 + static_cast<long>(aWordsL.size())), aWordsL);
  EXPECT_EQ(oneL[2 + aWordsL.size()], 0u);
  EXPECT_EQ(oneL.back(), ~(oneL[0] + oneL[1] - 1u));
  // Both: the second part follows the first by its byte length.
  const std::vector<uint32> bothL = twinTestWords(twinTestCue(&aL, &bL));
  ASSERT_EQ(bothL.size(), 2 + aWordsL.size() + bWordsL.size() + 1);
  const size_t secondL = 2 + bothL[2] / 4;
  EXPECT_EQ(std::vector<uint32>(bothL.begin() + static_cast<long>(secondL), bothL.end() - 1), bWordsL);
  // Sub-arrays summing to all ones make the whole array sum to all ones.
  if (twinTestSum(aWordsL) == 0xFFFFFFFFu && twinTestSum(bWordsL) == 0xFFFFFFFFu) {
    EXPECT_EQ(twinTestSum(bothL), 0xFFFFFFFFu);
  }
  EXPECT_EQ(bothL.back(), ~(bothL[0] + bothL[1] - 2u));
  std::vector<uint32> shortL(bothL.size() - 1);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              twinTestCue(&aL, &bL).exportArr(shortL.data(), static_cast<int32>(shortL.size()));
            }),
            "ert_Error int32 vfh_TwinCue::exportArr( uint32* arrA, int32 arrSizeA ) const:\narrSizeA < exportArrSize()");
}

TEST_F(VfhTwinCueTest, SimilarityWithAndWithoutSecondCodes) {
  const evc_FloatCue a1L = evcTestFloatCue({1.0f, 0.0f});
  const evc_FloatCue b1L = evcTestFloatCue({0.6f, 0.8f});
  const evc_FloatCue a2L = evcTestFloatCue({0.0f, 1.0f});
  const evc_FloatCue b2L = evcTestFloatCue({0.0f, 1.0f});
  const vfh_TwinCue oneL = twinTestCue(&a1L, nullptr);
  const vfh_TwinCue bothL = twinTestCue(&a1L, &a2L);
  const vfh_TwinCue otherL = twinTestCue(&b1L, &b2L);
  EXPECT_FLOAT_EQ(oneL.sim(otherL), a1L.sim(b1L));
  EXPECT_FLOAT_EQ(bothL.sim(otherL), (a1L.sim(b1L) + a2L.sim(b2L)) / 2.0f);
  const std::string sigL = "ert_Error float vfh_TwinCue::sim( const evc_Cue& cueA ) const:\n";
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { bothL.sim(a1L); }), sigL + "cueA (evc_FloatCue) must be vfh_TwinCue");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { vfh_TwinCue().sim(otherL); }), sigL + "cue1 is empty");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { otherL.sim(vfh_TwinCue()); }), sigL + "cue1 is empty");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { bothL.sim(oneL); }), sigL + "cue2 of cueA is empty");
  // A code that is no cue is refused where it is used.
  vfh_TwinCue strangeL;
  strangeL.cue1RefE.assign(ebs_IntArr());
  EXPECT_NE(tarselThrownText<ert_Error>([&] { strangeL.sim(otherL); }).find("cue 1 ref missing or of class 'ebs_IntArr'"),
            std::string::npos);
  // Also when it was read so: the stored form is taken as it stands.
  vfh_TwinCue readStrangeL;
  tarselReadValue(readStrangeL, tarselObjectBytes(strangeL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_NE(tarselThrownText<ert_Error>([&] { readStrangeL.sim(otherL); }).find("cue 1 ref missing or of class"),
            std::string::npos);
  evcTestRoundTrip(bothL);
  evcTestRoundTrip(oneL);
  EXPECT_NE(tarselObjectBytes(oneL, esm_IO_ASCII).find("\ncue 2 ref = ebs_ObjectRef to NULL"), std::string::npos);
}

// A bit-image converter on the test face; |minConfidenceA| rejects the
// carrier's 0.5 above it.
vfh_BitImgConverter twinTestConverter(int32 radiusA, float minConfidenceA) {
  vfh_BitImgConverter converterL;
  converterL.refGraphE.assign(vfrTestGraph({{0, 30, 30}, {1, 50, 30}, {2, 40, 45}, {10, 20, 20}, {11, 60, 64}}));
  converterL.eyeDistanceE = 20.0f;
  converterL.warpGraphE = false;
  converterL.ulcIdE = 10;
  converterL.llcIdE = 11;
  converterL.filterRadiusE = radiusA;
  converterL.minConfidenceE = minConfidenceA;
  return converterL;
}

epi_CommonDCR twinTestCarrier() {
  const egp_SpatialGraph graphL = vfrTestGraph({{0, 30, 30}, {1, 50, 30}, {2, 40, 45}});
  epi_CommonDCR dcrL = vfrTestCarrier(vfrTestFaceImage(80, graphL), graphL);
  dcrL.confidence(0.5f);
  return dcrL;
}

// The twin code that |twinA| leaves on the test carrier, whose image id 7
// it must carry.
vfh_TwinCue twinTestCoded(const vfh_TwinConverter& twinA) {
  epi_CommonDCR dcrL = twinTestCarrier();
  epi_runModule(twinA, dcrL);
  const auto& idCueL = dynamic_cast<const evc_IdCue&>(dcrL.get(epi_MAIN_VISUAL_CUE));
  EXPECT_EQ(idCueL.idE, 7);
  return dynamic_cast<const vfh_TwinCue&>(idCueL.wrapped("test"));
}

TEST_F(VfhTwinCueTest, ConverterPairsTheTwoCodes) {
  vfh_TwinConverter twinL;
  twinL.cnv1RefE.assign(twinTestConverter(1, -1.0f));
  twinL.cnv2RefE.assign(twinTestConverter(3, -1.0f));
  const vfh_TwinCue storedL = twinTestCoded(twinL);
  ASSERT_NE(storedL.cue1(), nullptr);
  ASSERT_NE(storedL.cue2(), nullptr);
  EXPECT_EQ(storedL.cue1()->classId().idE, 0x415016u);
  EXPECT_EQ(storedL.cue2()->classId().idE, 0x415016u);
  // The second code was made with the wider box.
  EXPECT_NE(tarselObjectBytes(*storedL.cue1(), esm_IO_BINARY), tarselObjectBytes(*storedL.cue2(), esm_IO_BINARY));

  // The second converter rejects: the first code alone.
  twinL.cnv2RefE.assign(twinTestConverter(3, 0.9f));
  const vfh_TwinCue firstOnlyL = twinTestCoded(twinL);
  EXPECT_NE(firstOnlyL.cue1(), nullptr);
  EXPECT_EQ(firstOnlyL.cue2(), nullptr);
  // The first rejects: no visual cue at all, also none from before.
  twinL.cnv1RefE.assign(twinTestConverter(1, 0.9f));
  twinL.cnv2RefE.assign(twinTestConverter(3, -1.0f));
  epi_CommonDCR dcrL = twinTestCarrier();
  dcrL.set(epi_MAIN_VISUAL_CUE, evc_IdCue());
  epi_runModule(twinL, dcrL);
  EXPECT_FALSE(dcrL.isId(epi_MAIN_VISUAL_CUE));

  evcTestRoundTrip(twinL);
  const std::string textL = tarselObjectBytes(twinL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\n1.00\ncnv 1 ref = ebs_ObjectRef to vfh_BitImgConverter"), std::string::npos) << textL;
  twinL.cnv2RefE.clear();
  dcrL = twinTestCarrier();
  EXPECT_NE(tarselThrownText<ert_Error>([&] { epi_runModule(twinL, dcrL); })
                .find("void vfh_TwinConverter::inProcess() const:\ncnv 2 missing or of class 'NULL'"),
            std::string::npos);
  // Nothing ran: the carrier keeps no code of the first converter.
  EXPECT_FALSE(dcrL.isId(epi_MAIN_VISUAL_CUE));
}

// A converter that renumbers the carrier's image and leaves an id cue that
// references no cue.
class TwinTestEmptyCoder : public epi_Module {
 public:
  void inProcess() const override {
    dcrE.imageID(99);
    dcrE.set(epi_MAIN_VISUAL_CUE, evc_IdCue());
  }
};

// The twin takes the carrier's image id before its converters run, and an
// id cue that references nothing gives no code.
TEST_F(VfhTwinCueTest, ConverterTakesTheIdFirstAndCopiesWhatIsReferenced) {
  vfh_TwinConverter twinL;
  twinL.cnv1RefE.ptrE.adoptNew(new TwinTestEmptyCoder);
  twinL.cnv2RefE.assign(twinTestConverter(3, -1.0f));
  const vfh_TwinCue storedL = twinTestCoded(twinL);
  EXPECT_EQ(storedL.cue1(), nullptr);
  ASSERT_NE(storedL.cue2(), nullptr);
  EXPECT_EQ(storedL.cue2()->classId().idE, 0x415016u);
}

}  // namespace
