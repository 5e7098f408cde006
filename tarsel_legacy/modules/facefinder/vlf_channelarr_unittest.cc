// Channels for roll ranges, the variance and pose selections, the hand-over
// to the candidate sink and the channel array's stored form.
#include "tarsel_legacy/modules/facefinder/vlf_channelarr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_compactrectfeature.h"
#include "tarsel_legacy/modules/facefinder/vlf_startup.h"
#include "tarsel_legacy/modules/facefinder/vlf_testsupport.h"

namespace {

// A one-stage 24 × 24 rectangle cascade that accepts every patch, made for
// (0, |panA|, 0) with roll dev |rollDevA|.
vlf_CompactRectFeature vlfChannelFeature(float panA, float rollDevA = 15.0f, int32 heightA = 24) {
  vlf_CompactRectFeature fL;
  fL.patchWidthE = 24;
  fL.patchHeightE = heightA;
  fL.stageSizeArrE = tarselArrayOf<ebs_ShortArr>({1});
  fL.rejThrArrE = tarselArrayOf<ebs_FloatArr>({-1000.0f});
  fL.fprArrE = fL.rejThrArrE;
  fL.atomArrE.size(1);
  fL.atomArrE[0].x = 2;
  fL.atomArrE[0].y = 3;
  fL.atomArrE[0].w = 4;
  fL.atomArrE[0].h = 3;
  fL.atomArrE[0].argWeight = 1;
  fL.invAreaE = 1.0f / 576.0f;
  fL.specsE.panE = panA;
  fL.specsE.rollDevE = rollDevA;
  fL.resetActiveStages();
  return fL;
}

struct VlfChannelRecord {
  float pan, roll;
  int32 position, status;
};

class VlfRecordingSink : public vlf_CandidateSink {
 public:
  void addCandidate(const vlf_Patch&, const vlf_Opinion& opinionA, const vlf_Specs& specsA,
                    int32 positionA) const override {
    recordsE.push_back({specsA.panE, specsA.rollE, positionA, opinionA.statusE});
  }
  mutable std::vector<VlfChannelRecord> recordsE;
};

}  // namespace

TEST(VlfChannelArrTest, ChannelsForRollRanges) {
  struct Case {
    const char* what;
    float pan, rollDev, start, range;
    int32 channels;
  };
  // A range narrower than 1 degree counts as 1 degree wide: roll dev 0.3
  // overlaps [-0.5, 0] by 0 and [-0.5, 0.5] by 0.6.
  const Case casesL[] = {{"frontal", 0, 15, -45, 90, 1},
                         {"frontal all round", 0, 15, -180, 360, 4},
                         {"profile", 20, 15, -45, 90, 2},
                         {"profile all round", 20, 15, -180, 360, 8},
                         {"narrow widened", 0, 0.3f, -0.5f, 0.5f, 1},
                         {"out of range", 0, 15, 60, 10, 0}};
  for (const Case& caseL : casesL) {
    vlf_ChannelArr arrL;
    arrL.append(vlfChannelFeature(caseL.pan, caseL.rollDev));
    arrL.init(caseL.start, caseL.range, 24, 24);
    EXPECT_EQ(arrL.channels(), caseL.channels) << caseL.what;
  }
  vlf_ChannelArr arrL;
  EXPECT_EQ(arrL.patchWidth(), 0);
  EXPECT_EQ(arrL.patchHeight(), 0);
  arrL.append(vlfChannelFeature(20.0f));
  arrL.init(-180.0f, 360.0f, 24, 24);
  ASSERT_EQ(arrL.channels(), 8);
  // The mirrored channels are judged with the pan and the roll negated.
  const float rollsL[] = {0, 90, 180, -90, 0, 90, 180, -90};
  for (int32 i = 0; i < 8; ++i) {
    EXPECT_FLOAT_EQ(arrL.channel(i).specs().rollE, rollsL[i]) << i;
    EXPECT_FLOAT_EQ(arrL.channel(i).specs().panE, i < 4 ? 20.0f : -20.0f) << i;
  }
  arrL.dropStages(1);
  EXPECT_EQ(arrL.channel(5).activeStages(), 0);
  // Every channel reaches the sink with its index.
  VlfTestImage imageL(24, 24, 5);
  VlfRecordingSink sinkL;
  arrL.evaluateAll(imageL.patch, sinkL);
  ASSERT_EQ(sinkL.recordsE.size(), 8u);
  EXPECT_EQ(sinkL.recordsE[6].position, 6);
  EXPECT_FLOAT_EQ(sinkL.recordsE[6].pan, -20.0f);

  const std::string sizeErrorL = "inconsistent feature patch size";
  EXPECT_NE(tarselThrownText<ert_Error>([&] { arrL.init(-45, 90, 0, 24); }).find(sizeErrorL),
            std::string::npos);
  arrL.append(vlfChannelFeature(0.0f, 15.0f, 20));
  EXPECT_NE(tarselThrownText<ert_Error>([&] { arrL.init(-45, 90, 24, 24); }).find(sizeErrorL),
            std::string::npos);
}

TEST(VlfChannelArrTest, SelectionsAndSink) {
  // Rows of 140 above 100: mean 120, variance exactly 400.
  VlfTestImage imageL(24, 24, 1);
  for (int32 y = 0; y < 24; ++y) {
    for (int32 x = 0; x < 24; ++x) imageL.image.row(y)[x] = y < 12 ? 140 : 100;
  }
  imageL.reset(24, 24);
  vlf_ChannelArr preL;
  preL.append(vlfChannelFeature(0.0f));
  preL.init(-45, 90, 24, 24);
  EXPECT_EQ(preL.selectByVariance(imageL.patch, 399.0f), 1);
  // A variance equal to the minimum selects nothing and keeps the selection.
  EXPECT_EQ(preL.selectByVariance(imageL.patch, 400.0f), 0);
  EXPECT_EQ(preL.selectionCount(), 1);

  vlf_ChannelArr mainL;
  mainL.append(vlfChannelFeature(30.0f));
  mainL.append(vlfChannelFeature(0.0f));
  mainL.init(-45, 90, 24, 24);
  ASSERT_EQ(mainL.channels(), 3);
  mainL.selectMatching(preL);
  ASSERT_EQ(mainL.selectionCount(), 1);
  EXPECT_EQ(mainL.selection(0), 2);
  // Pan 0.1 outside the pre channel's pan dev of 0 still matches; 0.2 not.
  for (const float panL : {0.1f, 0.2f}) {
    vlf_ChannelArr nearL;
    nearL.append(vlfChannelFeature(panL));
    nearL.init(-45, 90, 24, 24);
    nearL.selectMatching(preL);
    EXPECT_EQ(nearL.selectionCount(), panL < 0.15f ? 2 : 0) << panL;
  }
  // The selected channels reach the sink with their position in the
  // selection and a fresh opinion each.
  VlfRecordingSink sinkL;
  mainL.evaluateSelected(imageL.patch, sinkL);
  ASSERT_EQ(sinkL.recordsE.size(), 1u);
  EXPECT_EQ(sinkL.recordsE[0].position, 0);
  EXPECT_FLOAT_EQ(sinkL.recordsE[0].pan, 0.0f);
  EXPECT_GE(sinkL.recordsE[0].status, 0);
}

TEST(VlfChannelArrTest, StoredFormsAndBadElements) {
  vlf_ChannelArr arrL;
  arrL.append(vlfChannelFeature(20.0f));
  const std::string textL = tarselObjectBytes(arrL, esm_IO_ASCII);
  EXPECT_NE(textL.find("vlf_ChannelArr 1.00\nfeature list = ebs_ObjectList"), std::string::npos)
      << textL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const vlf_ChannelArr backL =
        tarselValueRead<vlf_ChannelArr>(tarselObjectBytes(arrL, typeL), typeL);
    EXPECT_EQ(tarselObjectBytes(backL, typeL), tarselObjectBytes(arrL, typeL));
    EXPECT_EQ(backL.patchWidth(), 24);
  }
  vlf_ChannelArr badL;
  badL.featureListE.append().assign(ebs_FloatObj(1.0f));
  vlf_ChannelArr keptL = arrL;
  EXPECT_NE(tarselThrownText<ert_Error>([&] {
              tarselReadValue(keptL, tarselObjectBytes(badL, esm_IO_ASCII), esm_IO_ASCII);
            }).find("incorrect feature (ebs_FloatObj)"),
            std::string::npos);
  EXPECT_EQ(keptL.features(), 1);
}
