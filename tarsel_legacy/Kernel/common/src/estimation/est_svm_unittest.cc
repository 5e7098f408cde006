// The support vector machine and its training records.
#include "tarsel_legacy/Kernel/common/src/estimation/est_svm.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_fermikernel.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_identitykernel.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_svmtraindata.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Support vectors (1, 0) and (0, 1) with coefficients 1 and -1.
est_SVM svmTwoVectors() {
  // The threshold stays 0 and no kernel is set, so the decision value of (x, y) is simply x − y.
  est_SVM svmL;
  svmL.vecArrE = etsMat({{1, 0}, {0, 1}});
  svmL.cffArrE = etsVec({1, -1});
  return svmL;
}

}  // namespace

// One machine is reused throughout, so each expectation also depends on what the preceding
// assignments replaced or left in place.
TEST(EstSVMTest, DecisionValues) {
  est_SVM svmL;
  svmL.thrE = 0.75f;
  // With no support vectors the sum is empty and only −thr remains.
  EXPECT_EQ(svmL.map(etsVec({3, 2})), -0.75f);
  svmL = svmTwoVectors();
  // Assignment replaces the threshold too: 3 − 2 − 0 = 1, where a kept 0.75 would give 0.25.
  EXPECT_EQ(svmL.map(etsVec({3, 2})), 1);
  svmL.kernelRefE.assign(est_IdentityKernel());
  EXPECT_EQ(svmL.map(etsVec({3, 2})), 1);
  svmL.kernelRefE.assign(est_FermiKernel());
  // The coefficients 1 and -1 cancel as long as the kernel gives both support vectors the same
  // value at the origin, so no kernel value has to be known: 0 − 0 here, and 0 − 2 once thr is 2.
  EXPECT_EQ(svmL.map(etsVec({0, 0})), 0);
  svmL.thrE = 2;
  EXPECT_EQ(svmL.map(etsVec({0, 0})), -2);
  // Without a kernel a support vector shorter than the input is refused.
  svmL = svmTwoVectors();
  // The assignment also removed the Fermi kernel, as the source machine has none; that is what
  // brings map back to the dot product and its size check.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { svmL.map(etsVec({1, 2, 3})); }),
            "ert_Error float est_SVM::map( const ets_FloatVec& vecA ) const:\nsizes 3 and 2 "
            "differ");
  svmL.free();
  EXPECT_EQ(svmL.vecArrE.size(), 0);
  EXPECT_TRUE(svmL.kernelRefE.empty());
}

TEST(EstSVMTest, StoredFormsCopiesAndShortCoefficients) {
  est_init();
  est_SVM svmL = svmTwoVectors();
  svmL.thrE = 0.5f;
  svmL.kernelRefE.assign(est_FermiKernel());
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(svmL, typeL);
    est_SVM readL;
    tarselReadValue(readL, bytesL, typeL);
    // Bytes are compared because operator== is true for every machine and would not tell a wrongly
    // read one apart.
    EXPECT_EQ(tarselValueBytes(readL, typeL), bytesL);
    EXPECT_EQ(readL.map(etsVec({1, 1})), svmL.map(etsVec({1, 1})));
  }
  est_SVM copyL;
  // The cast picks the virtual assignment from ebs_Object, which checks the class at run time
  // before the typed copy.
  static_cast<ebs_Object&>(copyL) = svmL;
  // The kernel is cloned, so the two machines must hold different objects that still give equal
  // decision values.
  EXPECT_NE(copyL.kernel(), svmL.kernel());
  EXPECT_EQ(copyL.map(etsVec({2, 0})), svmL.map(etsVec({2, 0})));
  EXPECT_TRUE(copyL == svmL);
  // Fewer coefficients than support vectors: refused on assignment and on
  // reading.
  est_SVM shortL = svmTwoVectors();
  // One coefficient is left for two support vectors.
  shortL.cffArrE = etsVec({1});
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(copyL) = shortL; }),
            "ert_Error est_SVM& est_SVM::operator=( const est_SVM& svmA ):\ncff arr has 1 "
            "values, 2 needed");
  // The refused assignment must leave the target as it was, still with its two coefficients.
  EXPECT_EQ(copyL.cffArrE.sizeE, 2);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] {
              // Writing accepts the short machine; the error comes from read, as the signature in
              // the expected text shows.
              tarselValueRead<est_SVM>(tarselValueBytes(shortL, esm_IO_BINARY), esm_IO_BINARY);
            }),
            "ert_Error esm_InStream& est_SVM::read( esm_InStream& inA ):\ncff arr has 1 values, "
            "2 needed");
  // A kernel reference to an object that is no scalar relation.
  std::string textL = tarselValueBytes(svmTwoVectors(), esm_IO_ASCII);
  // The 21 characters are the whole text "ebs_ObjectRef to NULL". What replaces them is a
  // well-formed object of another class, so the stream itself parses and the refusal comes from
  // the kernel check.
  textL.replace(textL.find("ebs_ObjectRef to NULL"), 21, "ebs_IntObj 3");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselValueRead<est_SVM>(textL, esm_IO_ASCII); }),
            "ert_Error esm_InStream& est_SVM::read( esm_InStream& inA ):\nkernel ref holds a "
            "'ebs_IntObj', no scalar relation");
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(copyL) = ebs_IntObj(); }),
            "ert_Error ebs_Object& est_SVM::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'ebs_IntObj&' into 'est_SVM&'");
}

TEST(EstSVMTest, TrainingRecords) {
  est_init();
  est_SVMTrainParam paramL;
  EXPECT_EQ(paramL.smbE, std::numeric_limits<float>::max());
  est_SVMTrainParam readL;
  // A value other than the default -1 shows that reading really overwrites the field.
  readL.maxIterationsE = 7;
  tarselReadValue(readL, tarselValueBytes(paramL, esm_IO_ASCII), esm_IO_ASCII);
  EXPECT_EQ(readL.maxIterationsE, -1);
  // The text form keeps six significant digits.
  EXPECT_NEAR(readL.smbE / std::numeric_limits<float>::max(), 1, 1e-5);
  // Binary keeps the float exactly, whereas the text form gave about 3.40282e+38, roughly one
  // millionth below the maximum.
  tarselReadValue(readL, tarselValueBytes(paramL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_EQ(readL.smbE, std::numeric_limits<float>::max());

  est_SVMTrainData dataL;
  dataL.kernelRefE.assign(est_IdentityKernel());
  dataL.trainParamE.tolE = 0.5f;
  dataL.vecArrE = etsMat({{1, 2}});
  dataL.clsArrE = tarselArrayOf<ebs_IntArr>({1});
  dataL.alpArrE = etsVec({0.25f});
  dataL.maxErrIndE = 3;
  dataL.rndSeedE = 9;
  dataL.kernelMatrixE = etsMat({{5}});
  dataL.thrE = -1;
  // Set only to show that this array stays out of copies; it is not written either, so the byte
  // comparison below holds although backL has it empty.
  dataL.workIndexArrE = tarselArrayOf<ebs_IntArr>({4});
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    const std::string bytesL = tarselValueBytes(dataL, typeL);
    est_SVMTrainData backL;
    tarselReadValue(backL, bytesL, typeL);
    EXPECT_EQ(tarselValueBytes(backL, typeL), bytesL);
  }
  // A record: its kernel reference is read as stored, whatever it holds.
  est_SVMTrainData otherKernelL = dataL;
  otherKernelL.kernelRefE.assign(ebs_IntObj(3));
  est_SVMTrainData otherBackL;
  tarselReadValue(otherBackL, tarselValueBytes(otherKernelL, esm_IO_BINARY), esm_IO_BINARY);
  EXPECT_STREQ(otherBackL.kernelRefE.ptrE->classId().nameE, "ebs_IntObj");
  // The copy constructor runs the typed assignment, which passes over workIndexArrE: the source
  // holds one entry, the copy none.
  est_SVMTrainData copyL(dataL);
  EXPECT_EQ(copyL.trainParamE.tolE, 0.5f);
  EXPECT_EQ(copyL.workIndexArrE.sizeE, 0);
  copyL.free();
  EXPECT_TRUE(copyL.kernelRefE.empty());
  EXPECT_EQ(copyL.kernelMatrixE.size(), 0);
  // The copy held thr -1 and maxErrIndE 3 before free, so these zeros are the result of the reset.
  EXPECT_EQ(copyL.thrE, 0);
  EXPECT_EQ(copyL.maxErrIndE, 0);
  // The parameters are a member of the training data and not derived from it, so the class check
  // refuses them.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(copyL) = paramL; }),
            "ert_Error ebs_Object& est_SVMTrainData::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'est_SVMTrainParam&' into 'est_SVMTrainData&'");
}
