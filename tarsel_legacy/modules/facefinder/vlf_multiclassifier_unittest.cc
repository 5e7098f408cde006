/*
 * Runs the multi-class classifier with features that return fixed scores, so the expected values
 * follow from the sigmoid and the maps alone. The first test changes factor, offset and maps of
 * one classifier step by step, so the order of its calls matters. The second breaks one part at a
 * time and looks for the matching error from process, then writes and rereads a classifier without
 * scoring it.
 */
#include "tarsel_legacy/modules/facefinder/vlf_multiclassifier.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_classifiertestsupport.h"
#include "tarsel_legacy/modules/facefinder/vlf_mclregsclmap.h"
#include "tarsel_legacy/modules/facefinder/vlf_tree.h"

namespace {

// Features scoring the set values (one per class), tags "a", "b", ...
vlf_MultiClassifier vlfMultiClassifier(std::initializer_list<float> scoresA, int32 tagsA) {
  vlf_MultiClassifier classifierL;
  classifierL.patchSizeE.widthE = 2;
  classifierL.patchSizeE.heightE = 2;
  classifierL.patchTrafoE.assign(VlfCopyTrafo());
  ebs_ObjectArr featuresL;
  for (float s : scoresA) {
    VlfOpinionFeature featureL;
    // The score is captured by value, so the stored function still has it when the loop variable
    // is gone.
    featureL.scoreE = [s](const vlf_Patch&) { return s; };
    featuresL.append().assign(featureL);
  }
  classifierL.featureArrE.assign(featuresL);
  // The tags are single letters counted up from 'a', so tagsA has to stay within 26.
  for (int32 i = 0; i < tagsA; ++i) classifierL.tagListE.append(ebs_String(std::string(1, 'a' + i).c_str()));
  return classifierL;
}

}  // namespace

TEST(VlfMultiClassifierTest, ValuesWinnerAndMaps) {
  const eim_ByteImage imageL = vlfRampImage(4, 4);
  const egp_SpatialGraph graphL;
  vlf_MultiClassifier classifierL = vlfMultiClassifier({1.0f, 3.0f, -2.0f}, 3);
  // Factor and offset 0: every value 0, the first index wins.
  ebs_FloatArr valuesL;
  int32 indexL = -1;
  EXPECT_FLOAT_EQ(classifierL.process(imageL, graphL, valuesL, &indexL, nullptr), 0.0f);
  ASSERT_EQ(valuesL.sizeE, 3);
  for (int32 i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(valuesL.dataE[i], 0.0f);
  EXPECT_EQ(indexL, 0);
  // The scores 1, 3 and -2 become 2 * s - 2 = 0, 4 and -6, and the sigmoid gives tanh of half of
  // that: 0, 2 and -3.
  classifierL.confFactorE = 2.0f;
  classifierL.confOffsetE = -2.0f;
  EXPECT_FLOAT_EQ(classifierL.process(imageL, graphL, valuesL, &indexL, nullptr),
                  static_cast<float>(std::tanh(2.0)));
  EXPECT_EQ(indexL, 1);
  EXPECT_FLOAT_EQ(valuesL.dataE[0], 0.0f);
  EXPECT_FLOAT_EQ(valuesL.dataE[2], static_cast<float>(std::tanh(-3.0)));
  // The maps: class value, and the confidence only with a class-value
  // pointer.
  vlf_MclRegSclMap sumL;
  // Order 1 with coefficients of 1 makes the map a plain sum. The bounds are widened because their
  // default 0 would clamp the sum to 0.
  sumL.orderE = 1;
  sumL.vecE.size(3);
  for (int32 i = 0; i < 3; ++i) sumL.vecE.dataE[i] = 1.0f;
  sumL.minOutE = -10.0f;
  sumL.maxOutE = 10.0f;
  classifierL.classValMapE.assign(sumL);
  // classValMapE keeps the map as it was when assigned, without this offset, so the results of the
  // two maps differ by 5 and cannot be mixed up unnoticed.
  sumL.mapOffsE = 5.0f;
  classifierL.confMapE.assign(sumL);
  const float sumOfValuesL = static_cast<float>(std::tanh(2.0) + std::tanh(-3.0));
  float classValueL = -FLT_MAX;
  EXPECT_FLOAT_EQ(classifierL.process(imageL, graphL, valuesL, nullptr, &classValueL),
                  sumOfValuesL + 5.0f);
  // The sum is about -0.031, left over from two values near 1, so rounding weighs heavily in it
  // and an absolute tolerance is used.
  EXPECT_NEAR(classValueL, sumOfValuesL, 1e-6f);
  EXPECT_FLOAT_EQ(classifierL.process(imageL, graphL, valuesL, nullptr, nullptr),
                  static_cast<float>(std::tanh(2.0)));
  EXPECT_EQ(classifierL.classes(), 3);
  EXPECT_STREQ(classifierL.tag(2), "c");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { classifierL.tag(3); }).find("index (3) out of range [0,2]"),
            std::string::npos);
}

TEST(VlfMultiClassifierTest, RefusedInputsAndStoredForms) {
  const eim_ByteImage imageL = vlfRampImage(4, 4);
  const egp_SpatialGraph graphL;
  ebs_FloatArr valuesL;
  struct Case {
    const char* text;
    void (*change)(vlf_MultiClassifier&);
  };
  // Three scores against two tags fail after the scoring, the other cases before it. A tree is no
  // collection, and an array as an element is an object but no feature.
  const Case casesL[] = {
      {"number of tags mismatch", [](vlf_MultiClassifier& cA) { cA.tagListE.size(2); }},
      {"positive feature missing", [](vlf_MultiClassifier& cA) { cA.featureArrE.clear(); }},
      {"invalid feature array", [](vlf_MultiClassifier& cA) { cA.featureArrE.assign(vlf_Tree()); }},
      {"no features available", [](vlf_MultiClassifier& cA) { cA.featureArrE.assign(ebs_ObjectArr()); }},
      {"invalid feature", [](vlf_MultiClassifier& cA) {
         ebs_ObjectArr arrL;
         arrL.append().assign(ebs_ObjectArr());
         cA.featureArrE.assign(arrL);
       }},
      {"patch trafo missing", [](vlf_MultiClassifier& cA) { cA.patchTrafoE.clear(); }},
  };
  for (const Case& c : casesL) {
    // A fresh classifier for each case keeps one change from hiding the error of the next.
    vlf_MultiClassifier classifierL = vlfMultiClassifier({1.0f, 2.0f, 3.0f}, 3);
    c.change(classifierL);
    EXPECT_NE(tarselThrownText<ert_Error>(
                  [&] { classifierL.process(imageL, graphL, valuesL, nullptr, nullptr); })
                  .find(c.text),
              std::string::npos)
        << c.text;
  }
  vlf_MultiClassifier storedL;
  storedL.patchSizeE.widthE = 3;
  storedL.borderE = 1;
  storedL.confFactorE = 0.5f;
  storedL.tagListE.append(ebs_String("narrow"));
  storedL.tagListE.append(ebs_String("wide"));
  ebs_ObjectArr arrL;
  arrL.append().assign(vlf_Tree());
  storedL.featureArrE.assign(arrL);
  storedL.confMapE.assign(vlf_MclRegSclMap());
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselObjectBytes(storedL, typeL);
    const auto readL = tarselValueRead<vlf_MultiClassifier>(bytesL, typeL);
    EXPECT_EQ(readL.classes(), 2);
    // Equal bytes also cover the references left empty, such as the vector map, which the test
    // does not look at one by one.
    EXPECT_EQ(tarselObjectBytes(readL, typeL), bytesL);
  }
  const std::string textL = tarselObjectBytes(storedL, esm_IO_ASCII);
  EXPECT_NE(textL.find("\nconf factor =   0.5\n"), std::string::npos);
  EXPECT_NE(textL.find("\ntag list = "), std::string::npos);
}
