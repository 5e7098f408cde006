/*
 * Checks the class header with a bare version number from both ends: the exact text written, the
 * endings accepted on reading, and the error for a version that is too new. evc_ExtRelator suits
 * this because its stored form is the header alone. Each test calls evc_init before it makes a
 * relator.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcuerelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_extrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

TEST(EvcFieldFormTest, HeaderWritesTheBareVersionLine) {
  evc_init();
  const evc_ExtRelator relatorL;
  EXPECT_EQ(tarselValueBytes(relatorL, esm_IO_ASCII), "evc_ExtRelator 1.00\n");
  esm_OutMemStream outL(esm_IO_ASCII);
  // The version is an integer in hundredths, so 203 must come out as 2.03.
  evc_writeHeader(outL, relatorL, 203);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(outL.buffer()), static_cast<size_t>(outL.size())),
            "evc_ExtRelator 2.03\n");
  const std::string binaryL = tarselValueBytes(relatorL, esm_IO_BINARY);
  int32 versionL = 0;
  ASSERT_GE(binaryL.size(), sizeof(versionL));
  // The binary form ends with the version, so its last four bytes are compared; memcpy avoids an
  // unaligned read.
  std::memcpy(&versionL, binaryL.data() + binaryL.size() - sizeof(versionL), sizeof(versionL));
  EXPECT_EQ(versionL, 100);
}

// The reader takes the line of today's writers and the blank that earlier
// builds wrote after the number, with or without a field on the same line.
TEST(EvcFieldFormTest, HeaderReadsTheBareAndTheEarlierForm) {
  evc_init();
  // The number ends in four ways: line feed, blank and line feed, blank alone, end of data. The
  // 0.99 case also shows that the stored version is returned, not the limit of 100.
  const struct {
    const char* text;
    int32 version;
  } casesL[] = {
      {"evc_ExtRelator 1.00\n", 100},
      {"evc_ExtRelator 1.00 \n", 100},
      {"evc_ExtRelator 0.99 ", 99},
      {"evc_ExtRelator 1.00", 100},
  };
  for (const auto& caseL : casesL) {
    evc_ExtRelator relatorL;
    esm_InMemStream inL(caseL.text, static_cast<int64>(std::strlen(caseL.text)), esm_IO_ASCII);
    EXPECT_EQ(evc_readHeader(inL, relatorL, 100), caseL.version) << caseL.text;
  }
  evc_CompactCueRelator compactL;
  // A field follows the blank on the same line, so the header reader must leave the label for the
  // field reader.
  tarselReadValue(compactL, "evc_CompactCueRelator 1.00 sim map = evc_SM_SOFT_FERMI_SIM\n",
                  esm_IO_ASCII);
  EXPECT_EQ(compactL.simMapE, evc_SM_SOFT_FERMI_SIM);
  const evc_ExtRelator writtenL;
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    evc_ExtRelator relatorL;
    const std::string bytesL = tarselValueBytes(writtenL, typeL);
    esm_InMemStream inL(bytesL.data(), static_cast<int64>(bytesL.size()), typeL);
    EXPECT_EQ(evc_readHeader(inL, relatorL, 100), 100) << typeL;
  }
}

TEST(EvcFieldFormTest, NewerVersionFailsWithTheVersionReadersText) {
  evc_init();
  // 101 is the smallest version above the limit of 100; both endings must give the same message.
  for (const char* textL : {"evc_ExtRelator 1.01\n", "evc_ExtRelator 1.01 "}) {
    evc_ExtRelator relatorL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { tarselReadValue(relatorL, textL, esm_IO_ASCII); }),
              "ert_Error int32 ebs_version( ebs_InStream& inA, const ebs_ClassId& cidA, int32 versionA ):\n"
              "reading stream data into class 'evc_ExtRelator'\n"
              "version number '101' of stream data is newer than version number '100' of class")
        << textL;
  }
}
