// The bit-feature variants against the per-pixel evaluator, their stored
// forms, their version gates and the checks of their data.
#include "tarsel_legacy/modules/bitfeature/vbf_feature.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/bitfeature/testing/vbf_referencefeatures.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitparam.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

namespace {

ebs_ObjectPtr vbfFeatureTestCreate(uint32 idA) {
  ebs_ObjectPtr ptrL;
  ptrL.adoptNew(vbf_create(idA));
  return ptrL;
}

const vbf_Feature& vbfFeatureTestAs(const ebs_ObjectPtr& ptrA) {
  return dynamic_cast<const vbf_Feature&>(*ptrA);
}

template <class Call>
std::string vbfFeatureTestError(Call callA) {
  try {
    callA();
  } catch (const ert_Error& errorA) {
    return errorA.text();
  }
  return "";
}

// Random patch sizes within the variant's limits.
void vbfFeatureTestSize(uint32 idA, std::mt19937& rngA, int32& widthA, int32& heightA) {
  const int32 maxWidthL = vbfMaxPatchWidth(idA) < 40 ? vbfMaxPatchWidth(idA) : 40;
  widthA = static_cast<int32>(rngA() % static_cast<uint32>(maxWidthL + 1));
  const int32 minHeightL = vbfMinPatchHeight(idA);
  heightA = minHeightL + static_cast<int32>(rngA() % static_cast<uint32>(33 - minHeightL));
}

}  // namespace

// 500 random records and row words per variant: the word-parallel counts
// give exactly the activity of the per-pixel definitions.
TEST(VbfFeature, EveryVariantMatchesThePerPixelEvaluator) {
  qsd_init();
  std::mt19937 rngL(2024);
  for (uint32 idL : vbfVariantIds()) {
    std::set<float> valuesL;
    for (int32 round = 0; round < 500; ++round) {
      int32 widthL = 0;
      int32 heightL = 0;
      vbfFeatureTestSize(idL, rngL, widthL, heightL);
      const ebs_ObjectPtr ptrL = vbfRandomVariant(idL, widthL, heightL, rngL);
      ASSERT_NE(ptrL.get(), nullptr) << std::hex << idL;
      const std::vector<uint32> wordsL = vbfRandomWords(widthL + 1, round % 3, rngL);
      const vbf_Feature& featureL = vbfFeatureTestAs(ptrL);
      ASSERT_EQ(featureL.activity(wordsL.data()), vbfReferenceActivity(featureL, wordsL.data()))
          << featureL.classId().nameE << " " << widthL << "x" << heightL << " round " << round;
      valuesL.insert(featureL.activity(wordsL.data()));
    }
    // The records are varied enough to give many different activities.
    EXPECT_GT(valuesL.size(), 50u) << std::hex << idL;
  }
}

// Text and binary forms of every creatable class read back into an object
// that writes the same form and, for features, gives the same activity.
TEST(VbfFeature, StoredFormsRoundTrip) {
  qsd_init();
  std::mt19937 rngL(7);
  std::vector<uint32> idsL = vbfVariantIds();
  idsL.push_back(0x416004);
  for (uint32 idL : idsL) {
    ebs_ObjectPtr sourceL = idL == 0x416004 ? vbfFeatureTestCreate(idL) : vbfRandomVariant(idL, 24, 24, rngL);
    if (idL == 0x416004) dynamic_cast<vbf_BitParam&>(*sourceL) = vbf_BitParam(3, 1);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      const std::string formL = vbfWriteForm(*sourceL, typeL);
      ebs_ObjectPtr readL = vbfFeatureTestCreate(idL);
      vbfReadForm(*readL, formL, typeL);
      EXPECT_EQ(vbfWriteForm(*readL, typeL), formL) << sourceL->classId().nameE;
      if (idL == 0x416004) {
        EXPECT_TRUE(*readL == *sourceL);
        continue;
      }
      const std::vector<uint32> wordsL = vbfRandomWords(24, 0, rngL);
      EXPECT_EQ(vbfFeatureTestAs(readL).activity(wordsL.data()),
                vbfFeatureTestAs(sourceL).activity(wordsL.data()));
      if (typeL == esm_IO_ASCII) {
        // The version is stored without label.
        const std::string versionL = idL == 0x416019 ? "1.01" : "1.00";
        EXPECT_EQ(formL.find(std::string(sourceL->classId().nameE) + " " + versionL + "\n"), 0u)
            << formL.substr(0, 80);
      }
    }
  }
}
