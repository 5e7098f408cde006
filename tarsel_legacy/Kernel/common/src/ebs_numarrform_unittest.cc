/*
 * Checks how the numeric arrays are stored and read back. The first test compares exact text and
 * bytes, then sends four array classes through files in both forms. The second feeds in counts
 * that are negative, beyond the stream's length or larger than the data, and compares the error
 * texts. The last reads through a stream reference, where the length is unknown and the array
 * grows in blocks.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_numarrform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_instreamref.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Reads a fresh array from the bytes and returns the error text, or "(nothing thrown)" when the
// read succeeds. The array is gone afterwards, so a test that looks at its state must do the read
// itself.
template <class Arr>
std::string numArrReadError(const std::string& bytesA, esm_IOType typeA) {
  Arr arrL;
  esm_InMemStream inL(bytesA.data(), static_cast<int64>(bytesA.size()), typeA);
  return tarselThrownText<ert_Error>([&] { arrL.read(inL); });
}

TEST(EbsNumArrFormTest, TextAndBinaryForms) {
  ebs_IntArr intsL;
  intsL.append(1);
  intsL.append(2);
  EXPECT_EQ(tarselObjectBytes(intsL, esm_IO_ASCII), "ebs_IntArr size = 2 ( 1, 2 )");
  // The opening " ( " and the closing " )" are written even without elements, which leaves two
  // blanks between the brackets.
  EXPECT_EQ(tarselObjectBytes(ebs_IntArr(), esm_IO_ASCII), "ebs_IntArr size = 0 (  )");
  // The length is given because the literal contains zero bytes. The 18 bytes are 6 for the class
  // id, 4 for the count 2 and 4 for each element, low byte first.
  EXPECT_EQ(tarselObjectBytes(intsL, esm_IO_BINARY),
            std::string("\0\3\x0A\0\0\0\2\0\0\0\1\0\0\0\2\0\0\0", 18));
  ebs_ByteArr bytesL;
  bytesL.size(2);
  bytesL[0] = 255;
  bytesL[1] = 7;
  EXPECT_EQ(tarselObjectBytes(bytesL, esm_IO_ASCII), "ebs_ByteArr size = 2 ( 255, 7 )");
  // Every class in both forms, read back from memory and from a file.
  ebs_FloatArr floatsL;
  floatsL.append(0.5f);
  floatsL.append(-1e-7f);
  // Close to the largest float, about 3.4e38; with the small negative value before it, this makes
  // the text form carry exponents and a sign.
  floatsL.append(3e38f);
  ebs_ShortArr shortsL;
  shortsL.size(3);
  // Both ends of the 16-bit range and zero.
  shortsL[0] = -32768, shortsL[1] = 0, shortsL[2] = 32767;
  TarselTestFolder folderL;
  std::string fileL = folderL.path() + "/arr";
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    ebs_FloatArr floatsBackL;
    floatsBackL.readFromString(ebs_String(tarselObjectBytes(floatsL, esm_IO_ASCII).c_str()));
    EXPECT_TRUE(floatsBackL.isEqual(floatsL));
    floatsL.save(fileL.c_str(), typeL);
    // load() is not told the form: it opens the file with esm_IO_AUTO, so each round also checks
    // that the form is detected.
    floatsBackL.load(fileL.c_str());
    EXPECT_TRUE(floatsBackL.isEqual(floatsL));
    ebs_IntArr intsBackL;
    intsL.save(fileL.c_str(), typeL);
    intsBackL.load(fileL.c_str());
    EXPECT_TRUE(intsBackL == intsL);
    ebs_ShortArr shortsBackL;
    shortsL.save(fileL.c_str(), typeL);
    shortsBackL.load(fileL.c_str());
    // An ASSERT, so that the element accesses below do not run on an array of the wrong size.
    ASSERT_EQ(shortsBackL.sizeE, 3);
    EXPECT_EQ(shortsBackL[0], -32768);
    EXPECT_EQ(shortsBackL[2], 32767);
    ebs_ByteArr bytesBackL;
    bytesL.save(fileL.c_str(), typeL);
    bytesBackL.load(fileL.c_str());
    ASSERT_EQ(bytesBackL.sizeE, 2);
    EXPECT_EQ(bytesBackL[0], 255);
  }
  // Text bytes keep the low byte of the 16-bit value.
  ebs_ByteArr lowL;
  // 258 is 0x102, so the cast to a byte leaves 2.
  lowL.readFromString(ebs_String("ebs_ByteArr size = 1 ( 258 )"));
  EXPECT_EQ(lowL[0], 2);
}

TEST(EbsNumArrFormTest, StoredCountsAreBounded) {
  EXPECT_EQ(numArrReadError<ebs_FloatArr>("ebs_FloatArr size = -1 ( )", esm_IO_ASCII),
            "ert_Error esm_InStream& ebs_FloatArr::read( esm_InStream& inA ): "
            "stored count -1 is out of range");
  // Two billion elements cannot fit in this short text, so the count is refused before the array
  // is sized by it.
  EXPECT_EQ(numArrReadError<ebs_IntArr>("ebs_IntArr size = 2000000000 ( 1 )",
                                        esm_IO_ASCII),
            "ert_Error esm_InStream& ebs_IntArr::read( esm_InStream& inA ): "
            "stored count 2000000000 is out of range");
  // FF FF FF 7F, low byte first, is 2147483647; no element bytes follow it.
  EXPECT_EQ(numArrReadError<ebs_ShortArr>(std::string("\0\3\x0D\0\0\0\xFF\xFF\xFF\x7F", 10),
                                          esm_IO_BINARY),
            "ert_Error esm_InStream& ebs_ShortArr::read( esm_InStream& inA ): "
            "stored count 2147483647 is out of range");
  // A count within the bytes left but more elements than they hold.
  EXPECT_EQ(numArrReadError<ebs_ByteArr>(
                std::string("\0\3\x03\0\0\0\5\0\0\0\1\2\3\4\5\6", 16), esm_IO_BINARY),
            "(nothing thrown)");
  // The count 3 passes the check because 8 bytes are left, but three int32 need 12, so the element
  // read itself comes up short.
  EXPECT_EQ(numArrReadError<ebs_IntArr>(
                std::string("\0\3\x0A\0\0\0\3\0\0\0\1\0\0\0\2\0\0\0", 18),
                esm_IO_BINARY),
            "ert_Error esm_InStream& ebs_readNumArr( esm_InStream& inA ): could "
            "not read 3 elements");
  // Text that does not match: the check error, the array at the count read.
  ebs_IntArr arrL;
  const char* textL = "ebs_IntArr size = 3 ( 1; 2 )";
  esm_InMemStream inL(textL, static_cast<int64>(std::strlen(textL)), esm_IO_ASCII);
  // The semicolon stands where a comma is required. The array was sized to 3 before its elements
  // were parsed, so it keeps that size although only the first was read.
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { arrL.read(inL); }),
            "ert_Error void esm_InStream::check( const char* stringA ): string "
            "',' does not match with stream content ''");
  EXPECT_EQ(arrL.sizeE, 3);
  // A file stream knows its length too.
  TarselTestFolder folderL;
  // The count bytes 00 01 00 00 are 256, low byte first, and the file ends right after them.
  std::string fileL = folderL.make("big", std::string("\0\3\x07\0\0\0\0\1\0\0", 10));
  ebs_FloatArr floatsL;
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { floatsL.load(fileL.c_str()); }),
            "ert_Error esm_InStream& ebs_FloatArr::read( esm_InStream& inA ): "
            "stored count 256 is out of range");
}

}  // namespace

namespace {

// Through a stream reference the length is unknown: the elements are read
// as they come and the stream's end ends a count that is too large, without
// sizing anything by it.
TEST(EbsNumArrFormTest, StreamsOfUnknownLength) {
  // The first case holds two floats, 0.5 and 1. The second claims 2147483647 but holds one: the
  // reader sizes the array for a block of 65536, gets one element, shrinks the array to 1 and
  // throws.
  const struct {
    std::string bytes;
    const char* error;
    int32 size;
  } casesL[] = {
      {std::string("\0\3\x07\0\0\0\2\0\0\0\0\0\0\x3F\0\0\x80\x3F", 18),
       "(nothing thrown)", 2},
      {std::string("\0\3\x07\0\0\0\xFF\xFF\xFF\x7F\0\0\0\x3F", 14),
       "ert_Error esm_InStream& ebs_readNumArr( esm_InStream& inA ): could not "
       "read 2147483647 elements",
       1},
  };
  for (const auto& caseL : casesL) {
    // The reference shares the stream, so it is created with count 0.
    auto* memL = new esm_InMemStream(caseL.bytes.data(),
                                     static_cast<int64>(caseL.bytes.size()),
                                     esm_IO_BINARY);
    --memL->refCountE;
    esm_InStreamRef refL;
    refL.attach(*memL);
    // A negative result means that the length is unknown; it makes ebs_readNumArrBinary read in
    // blocks.
    EXPECT_EQ(ebs_bytesLeft(refL), -1);
    ebs_FloatArr arrL;
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { arrL.read(refL); }), caseL.error);
    EXPECT_EQ(arrL.sizeE, caseL.size);
    // Elements that arrived before the failure stay in the array, so the first is checked in both
    // cases.
    EXPECT_EQ(arrL[0], 0.5f);
  }
}

}  // namespace
