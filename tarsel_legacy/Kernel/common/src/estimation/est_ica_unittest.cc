// The ICA, LDA and linear-estimation records.
#include "tarsel_legacy/Kernel/common/src/estimation/est_ica.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_floatlinestresult.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_lda.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_linearestimator.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

TEST(EstRecordsTest, ICALabelsWithTheirTrailingBlanks) {
  est_init();
  est_ICA icaL;
  icaL.methodE = 2;
  icaL.epsilonE = 0.5f;
  const std::string textL = tarselValueBytes(icaL, esm_IO_ASCII);
  EXPECT_NE(textL.find("maximum number of tries =  5\nepsilon =\t\t\t\t\t0.5\n"),
            std::string::npos);
  est_ICA readL;
  // Differs from the stored 5, so the comparison of the texts fails if the read leaves this field
  // alone.
  readL.maxTriesE = 9;
  tarselReadValue(readL, textL, esm_IO_ASCII);
  EXPECT_EQ(tarselValueBytes(readL, esm_IO_ASCII), textL);
  // The searched text has 10 characters including both blanks. Its replacement has one blank less,
  // and that alone must make the read throw.
  std::string oneBlankL = textL;
  oneBlankL.replace(oneBlankL.find("tries =  5"), 10, "tries = 5");
  EXPECT_NE(tarselThrownText<ert_Error>([&] { tarselValueRead<est_ICA>(oneBlankL, esm_IO_ASCII); }),
            "(nothing thrown)");
  est_ICA copyL;
  // Gives the target a work vector of its own: it has to survive the assignment with size 1 and go
  // only with free.
  copyL.meanE = etsVec({1});
  // The cast selects the virtual assignment from ebs_Object; without it the typed overload would
  // be called and the class conversion left untested.
  static_cast<ebs_Object&>(copyL) = icaL;
  EXPECT_EQ(copyL.methodE, 2);
  EXPECT_EQ(copyL.meanE.sizeE, 1);
  copyL.free();
  EXPECT_EQ(copyL.meanE.sizeE, 0);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(copyL) = ebs_IntObj(); }),
            "ert_Error ebs_Object& est_ICA::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ebs_IntObj&' into 'est_ICA&'");
}

TEST(EstRecordsTest, LDAAndLinearEstimation) {
  est_init();
  est_LDA ldaL;
  ldaL.sizeArrE = tarselArrayOf<ebs_IntArr>({2, 3});
  ldaL.avgE = etsVec({1, 2});
  ldaL.avgArrE = etsMat({{1, 1}, {2, 3}});
  ldaL.sbMatE = etsMat({{1, 0}, {0, 1}});
  ldaL.eigenValueArrE = etsVec({4});
  ldaL.eigenVectorMatE = etsMat({{0.5f, 0.5f}});
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(ldaL, typeL);
    // Writing the value just read must reproduce the bytes, which compares the stored fields
    // without naming each of them.
    EXPECT_EQ(tarselValueBytes(tarselValueRead<est_LDA>(bytesL, typeL), typeL), bytesL);
  }
  EXPECT_NE(tarselValueBytes(ldaL, esm_IO_ASCII).find("\neigen vector mat = "),
            std::string::npos);

  est_LinearEstimator estimatorL;
  EXPECT_EQ(tarselValueBytes(estimatorL, esm_IO_ASCII),
            "est_LinearEstimator est_LinearEstimator version = 1.00 \n");
  EXPECT_TRUE(estimatorL == est_LinearEstimator());
  EXPECT_FALSE(sameObject(estimatorL, ldaL));
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(estimatorL) = ldaL; }),
            "ert_Error ebs_Object& est_LinearEstimator::operator=( const ebs_Object& objectA ): "
            "cannot convert class 'est_LDA&' into 'est_LinearEstimator&'");
  // Version 1.01 lies above the 1.00 that the class writes, and the reader has to refuse it.
  EXPECT_NE(tarselThrownText<ert_Error>([] {
              tarselValueRead<est_LinearEstimator>(
                  "est_LinearEstimator est_LinearEstimator version = 1.01 \n", esm_IO_ASCII);
            }).find("higher version number"),
            std::string::npos);

  // Two inputs and one output, so the matrix is 1 × 2: for x = (2, 2) the result means y = 3 + 1 ·
  // (2 − 1) + 2 · (2 − 2) = 4.
  est_FloatLinEstResult resultL;
  resultL.inOffsetE = etsVec({1, 2});
  resultL.outOffsetE = etsVec({3});
  resultL.matE = etsMat({{1, 2}});
  const ebs_ObjectPtr cloneL = resultL.clone();
  EXPECT_TRUE(*cloneL == resultL);
  est_FloatLinEstResult otherL(resultL);
  // The copy must own its matrix. If it shared the elements with resultL, the change from 2 to 2.5
  // would show in both and they would still compare equal.
  otherL.matE[0][1] = 2.5f;
  EXPECT_FALSE(otherL == resultL);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(resultL, typeL);
    EXPECT_TRUE(tarselValueRead<est_FloatLinEstResult>(bytesL, typeL) == resultL);
  }
  // The text differs from that of the estimator above because this class throws its own error
  // instead of using ebs_assignable.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(otherL) = ldaL; }),
            "ert_Error ebs_Object& est_FloatLinEstResult::operator=( const ebs_Object& objectA ): "
            "cannot assign class 'est_LDA'");
}
