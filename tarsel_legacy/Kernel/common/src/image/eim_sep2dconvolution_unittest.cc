/*
 * Checks the stored form, the assignment and the thrown texts of two image classes, the separable
 * convolution and the boundary extractor. Fields are set to known values, sent through text and
 * binary storage or through assignment, and then compared to see which of them arrived and which
 * stayed behind. Both tests call eim_init before they make their objects.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_sep2dconvolution.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/image/eim_boundaryextractor.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EimSep2DConvolutionTest, KernelsRoundTripWorkImageStaysEmpty) {
  eim_init();
  eim_Sep2DConvolution convolutionL;
  convolutionL.xKernelE = tarselArrayOf<ets_FloatVec>({0.25f, 0.5f, 0.25f});
  convolutionL.yKernelE = tarselArrayOf<ets_FloatVec>({-1.0f, 1.0f});
  // The work image gets 16 pixels here, so the zero sizes expected further down show that neither
  // storage nor assignment carries it.
  convolutionL.workImageE.size(4, 4);
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_Sep2DConvolution readL;
    tarselReadValue(readL, tarselObjectBytes(convolutionL, typeL), typeL);
    EXPECT_TRUE(readL.xKernelE == convolutionL.xKernelE) << typeL;
    EXPECT_TRUE(readL.yKernelE == convolutionL.yKernelE);
    EXPECT_EQ(readL.workImageE.size(), 0);
  }
  const std::string textL = tarselObjectBytes(convolutionL, esm_IO_ASCII);
  EXPECT_EQ(textL.find("eim_Sep2DConvolution 1.00\nx kernel = "), 0u) << textL;
  EXPECT_NE(textL.find("\ny kernel = "), std::string::npos);

  eim_Sep2DConvolution copyL;
  // The casts select the ebs_Object overload, which checks the class before it copies.
  static_cast<ebs_Object&>(copyL) = static_cast<const ebs_Object&>(convolutionL);
  EXPECT_TRUE(copyL.yKernelE == convolutionL.yKernelE);
  EXPECT_EQ(copyL.workImageE.size(), 0);
  EXPECT_EQ(tarselThrownText<ert_NotImplementedError>([&] { (void)(copyL == convolutionL); }),
            "ert_NotImplementedError eim_Sep2DConvolution::operator==( const ebs_Object& objectA ) const\n");
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { static_cast<ebs_Object&>(copyL) = eim_ByteImage(); }),
            "ert_Error ebs_Object& eim_Sep2DConvolution::operator=( const ebs_Object& objectA ) : cannot "
            "convert class 'eim_ByteImage&' into 'eim_Sep2DConvolution&'");
  copyL.free();
  EXPECT_EQ(copyL.xKernelE.sizeE, 0);
}

TEST(EimBoundaryExtractorTest, DefaultsStoredErrorAndAssignment) {
  eim_init();
  const eim_BoundaryExtractor newL;
  EXPECT_EQ(tarselObjectBytes(newL, esm_IO_ASCII),
            "eim_BoundaryExtractor eim_BoundaryExtractor version = 1.00 \nmax arc error = 2\n");
  EXPECT_EQ(newL.kernelE.row(1)[1], 1.0f);
  EXPECT_EQ(newL.kernelE.row(0)[2], -0.125f);

  eim_BoundaryExtractor storedL;
  storedL.maxArcErrorE = 0.5f;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    eim_BoundaryExtractor readL;
    tarselReadValue(readL, tarselObjectBytes(storedL, typeL), typeL);
    eim_BoundaryExtractor targetL;
    // Region and kernel are marked before the assignment, to show that it brings over maxArcErrorE
    // and leaves these two as the target had them.
    targetL.regionE.set(1, 2, 3, 4);
    targetL.kernelE.fill(7.0f);
    static_cast<ebs_Object&>(targetL) = static_cast<const ebs_Object&>(readL);
    EXPECT_EQ(targetL.maxArcErrorE, 0.5f) << typeL;
    EXPECT_EQ(targetL.regionE.x2(), 3);
    EXPECT_EQ(targetL.kernelE.row(1)[1], 7.0f);
  }
  // Equality holds although newL stores a max arc error of 2 and storedL was set to 0.5, so the
  // comparison does not depend on that field.
  EXPECT_TRUE(newL == storedL);
  EXPECT_FALSE(sameObject(newL, eim_ByteImage()));
  eim_BoundaryExtractor targetL;
  EXPECT_EQ(tarselThrownText<ert_Error>(
                [&] { static_cast<ebs_Object&>(targetL) = eim_ByteImage(); }),
            "ert_Error ebs_Object& eim_BoundaryExtractor::operator=( const ebs_Object& objectA ): cannot "
            "convert class 'eim_ByteImage&' into 'eim_BoundaryExtractor&'");
}

}  // namespace
