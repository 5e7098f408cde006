/*
 * Tests the stored flags of a data carrier, the approval state derived from them, and the flag
 * type's own operations. Carriers are read from text and binary bytes and compared with the
 * expected stored and effective values, and assignment is tried with a fitting and an unfitting
 * class.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_datacarrier.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

TEST(EbsDataCarrierTest, ApprovalAndStoredFlags) {
  ebs_DataCarrier carrierL;
  EXPECT_FALSE(carrierL.approved());
  // No flag is stored, so status() raises bit 30 itself; the text on the next line still shows
  // 0X0.
  EXPECT_EQ(carrierL.status().value(), 0x40000000u);
  EXPECT_EQ(tarselObjectBytes(carrierL, esm_IO_ASCII), "ebs_DataCarrier status = 0X0\n");
  carrierL.statusE.set(ebs_approvedFlag, true);
  EXPECT_TRUE(carrierL.approved());
  EXPECT_EQ(carrierL.status().value(), 0x80000000u);
  // All three inputs set both top bits: 3221225472 is 0xC0000000 in decimal, and the binary form
  // ends with the same value, lowest byte first. Its explicit length of 10 keeps the zero bytes,
  // which would otherwise end the string.
  struct Case {
    std::string bytes;
    esm_IOType type;
  } casesL[] = {
      {"ebs_DataCarrier status = 0XC0000000\n", esm_IO_ASCII},
      {"ebs_DataCarrier status = 3221225472", esm_IO_ASCII},
      {std::string("\0\3\x11\0\0\0\0\0\0\xC0", 10), esm_IO_BINARY},
  };
  for (const Case& caseL : casesL) {
    esm_InMemStream inL(caseL.bytes.data(), static_cast<int64>(caseL.bytes.size()),
                        caseL.type);
    ebs_DataCarrier readL;
    readL.read(inL);
    EXPECT_EQ(readL.statusE.value(), 0xC0000000u);
    // Bit 31 is set, so status() clears bit 30: 0xC0000000 becomes 0x80000000.
    EXPECT_EQ(readL.status().value(), 0x80000000u);
    // Only the start is compared, since flags read in decimal are written back in hexadecimal.
    EXPECT_EQ(tarselObjectBytes(readL, caseL.type).substr(0, 4), caseL.bytes.substr(0, 4));
  }
  ebs_DataCarrier otherL;
  otherL.statusE = 0x12;
  // The cast selects the ebs_Object overload instead of the carrier's own.
  carrierL = static_cast<const ebs_Object&>(otherL);
  EXPECT_EQ(carrierL.statusE.value(), 0x12u);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { carrierL = ebs_IntObj(1); }),
            "ert_Error ebs_Object& ebs_DataCarrier::operator=( const ebs_Object& "
            "objectA ) : cannot convert class 'ebs_IntObj&' into 'ebs_DataCarrier&'");
  EXPECT_NE(tarselThrownText<ert_Error>([] { ebs_ClassId(0x11u).create(); })
                .find("disabled or not implemented"),
            std::string::npos);
}

TEST(EbsDataCarrierTest, FlagOperations) {
  ebs_Flags32 flagsL;
  // Index 33 acts as bit 1 (33 - 32), hence the value 2.
  flagsL.setBit(33, true);
  EXPECT_EQ(flagsL.value(), 2u);
  flagsL.set(0xF0, true);
  flagsL.setBit(1, false);
  EXPECT_EQ(flagsL.value(), 0xF0u);
  EXPECT_EQ((flagsL & ebs_Flags32(0x30)).value(), 0x30u);
  EXPECT_EQ((~flagsL).value(), 0xFFFFFF0Fu);
  EXPECT_EQ((flagsL & 0x1Fu).value(), 0x10u);
  EXPECT_EQ((flagsL | ebs_Flags32(0x80000001u)).value(), 0x800000F1u);
  EXPECT_TRUE(flagsL.any(0x11u));
  EXPECT_FALSE(flagsL.any(0x0Fu));
  // An empty mask matches nothing, whatever flags are set.
  EXPECT_FALSE(flagsL.any(0));
}

}  // namespace
