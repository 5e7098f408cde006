/*
 * Checks the names of the image enumerations in both directions, the errors for undefined numbers
 * and unknown names, and the stored form in ASCII and binary streams.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_imagetypes.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EimImageTypesTest, NamesAndParsing) {
  EXPECT_STREQ(eim_toString(static_cast<eim_ImageType>(1030)).cStr(), "RGBByteImageSequence");
  EXPECT_STREQ(eim_toString(static_cast<eim_ImageType>(769)).cStr(),
               "StereoPyramidalByteImage");
  // 258 is 256 + 2 and 1028 is 1024 + 4: sums of valid parts, yet without a name of their own.
  for (int32 undefinedL : {14, 258, 1028}) {
    EXPECT_EQ(tarselThrownText<ert_Error>(
                  [&] { eim_toString(static_cast<eim_ImageType>(undefinedL)); }),
              "ert_Error ebs_String& operator<<( ebs_String& stringA, eim_ImageType "
              "imageTypeA ): undefined image type");
  }
  // The string starts with other text to show that the operator replaces it and does not append.
  ebs_String nameL("old text");
  nameL << eim_PixelAvgNodes;
  EXPECT_STREQ(nameL.cStr(), "PixelAvgNodes");
  eim_PixelAvgType avgL = eim_PixelAvgBackground;
  ebs_String("PixelAvgNodes") >> avgL;
  EXPECT_EQ(avgL, eim_PixelAvgNodes);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { ebs_String("pixelavgnodes") >> avgL; }),
            "ert_Error const ebs_String& operator>>( const ebs_String& stringA, "
            "eim_PixelAvgType& pixelAvgTypeA ): could not parse 'pixelavgnodes'");
  EXPECT_NE(tarselThrownText<ert_Error>(
                [] { eim_toString(static_cast<eim_CompressionType>(3)); })
                .find("undefined compression type"),
            std::string::npos);
  // The space ends the word for the reader. The length passed below leaves out the literal's
  // closing zero, giving 14 bytes.
  const char wordL[] = "eim_4x4_PATCH ";
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    esm_InMemStream inL(wordL, sizeof(wordL) - 1, typeL);
    eim_CompressionType compressionL = eim_UNCOMPRESSED;
    inL >> compressionL;
    EXPECT_EQ(compressionL, eim_4x4_PATCH);
    esm_OutMemStream outL(typeL);
    outL << compressionL;
    // The writer adds no space after the name, so a caller that stores more behind it has to
    // separate the two.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(outL.buffer()),
                          static_cast<size_t>(outL.size())),
              "eim_4x4_PATCH");
  }
}

}  // namespace
