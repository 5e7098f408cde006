// The identity and Fermi kernels.
#include "tarsel_legacy/Kernel/common/src/estimation/est_fermikernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/GaborCue/est_gaussiankernel.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_identitykernel.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_testmatrices.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

TEST(EstKernelTest, Relations) {
  est_init();
  est_IdentityKernel identityL;
  est_FermiKernel fermiL;
  est_FermiKernel flatL;
  // A factor of 0 makes the exponent 0 for any pair of vectors, so the result is 0.5.
  flatL.factorE = 0;
  est_FermiKernel shiftedL;
  shiftedL.thresholdE = 2;
  shiftedL.factorE = 3;
  // The first row gives 1*3 + 2*4 = 11 for the pair and 1 + 4 = 5 for the first vector with
  // itself. In the last row the dot product 3 lies 1 above the threshold 2, and the factor 3 makes
  // the power of e -3.
  const struct {
    const ets_ScalarRelation* kernel;
    ets_FloatVec a, b;
    float relation, self;
  } casesL[] = {
      {&identityL, etsVec({1, 2}), etsVec({3, 4}), 11, 5},
      {&fermiL, etsVec({1, 0}), etsVec({0, 1}), 0.5f, 1},
      {&fermiL, etsVec({1, 0}), etsVec({1, 5}), 1 / (1 + std::exp(-1.0f)), 1},
      {&flatL, etsVec({7, 3}), etsVec({-2, 9}), 0.5f, 1},
      {&shiftedL, etsVec({1, 1}), etsVec({1, 1}), 0.5f, 1},
      {&shiftedL, etsVec({1, 1}), etsVec({2, 1}), 1 / (1 + std::exp(-3.0f)), 1},
  };
  for (const auto& c : casesL) {
    EXPECT_FLOAT_EQ(c.kernel->relation(c.a, c.b), c.relation);
    // The Fermi kernel's self value is fixed and does not come from the formula: for shiftedL, {1,
    // 1} paired with an equal vector gives 0.5 above, yet its self value is 1.
    EXPECT_FLOAT_EQ(c.kernel->selfRelation(c.a), c.self);
  }
  EXPECT_TRUE(identityL.isLinear());
  EXPECT_FALSE(fermiL.isLinear());
  // Any two kernels compare equal.
  EXPECT_TRUE(identityL == fermiL);
  // Equality also holds against a kernel of a class other than the two tested here.
  EXPECT_TRUE(fermiL == est_GaussianKernel());
  // A shorter second vector is refused; a longer one is used up to the
  // first's size.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { identityL.relation(etsVec({1, 2}), etsVec({1})); }),
            "ert_Error float est_IdentityKernel::relation( const ets_FloatVec& aA, const "
            "ets_FloatVec& bA ) const:\nsizes 2 and 1 differ");
  // Checks only that an error is thrown, not its wording; the helper returns this text when
  // nothing was.
  EXPECT_NE(tarselThrownText<ert_Error>([&] { fermiL.relation(etsVec({1, 2}), etsVec({})); }),
            "(nothing thrown)");
  // The product is 1*2 = 2, and the 9 has no partner in the first vector.
  EXPECT_FLOAT_EQ(identityL.relation(etsVec({1}), etsVec({2, 9})), 2);
}

TEST(EstKernelTest, StoredFormsAndAssignment) {
  est_init();
  est_FermiKernel kernelL;
  // 0.25 and -4 are exact in binary floating point, so the stored text is short and the values
  // read back can be compared with EXPECT_EQ.
  kernelL.thresholdE = 0.25f;
  kernelL.factorE = -4;
  // Version 100 appears as 1.00 in the text form, and the blanks after "factor =" belong to the
  // expected bytes.
  EXPECT_EQ(tarselValueBytes(kernelL, esm_IO_ASCII),
            "est_FermiKernel 1.00\nthreshold = 0.25\nfactor =    -4\n");
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    // Starts with threshold 0 and factor 1, so a field that was not read would show in the
    // comparison.
    est_FermiKernel readL;
    tarselReadValue(readL, tarselValueBytes(kernelL, typeL), typeL);
    EXPECT_EQ(readL.thresholdE, 0.25f);
    EXPECT_EQ(readL.factorE, -4);
  }
  // The text 1.01 stands for version 101, one above the class's 100. Only this part of the message
  // is compared.
  EXPECT_NE(tarselThrownText<ert_Error>([] {
              tarselValueRead<est_FermiKernel>("est_FermiKernel 1.01 threshold = 0 factor = 1",
                                               esm_IO_ASCII);
            }).find("version number '101' of stream data is newer than version number '100' of class"),
            std::string::npos);
  est_FermiKernel copyL;
  // The cast selects the overload for ets_ScalarRelation, which passes the object on to the one
  // with the class check, and the parameters must still arrive.
  static_cast<ets_ScalarRelation&>(copyL) = kernelL;
  EXPECT_EQ(copyL.factorE, -4);
  // The virtual operator of the Fermi kernel runs although the left side is an ebs_Object
  // reference. The identity kernel is not derived from it and is refused.
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { static_cast<ebs_Object&>(copyL) = est_IdentityKernel(); }),
            "ert_Error ebs_Object& est_FermiKernel::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'est_IdentityKernel&' into 'est_FermiKernel&'");
  est_IdentityKernel identityL;
  // The same rule for the identity kernel, here with an object that is no kernel at all.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { static_cast<ebs_Object&>(identityL) = ebs_IntObj(); }),
            "ert_Error ebs_Object& est_IdentityKernel::operator=( const ebs_Object& objectA ) : "
            "cannot convert class 'ebs_IntObj&' into 'est_IdentityKernel&'");
}
