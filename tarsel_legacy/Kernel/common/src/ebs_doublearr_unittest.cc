/*
 * Tests the typed arrays and the version record together. The first test writes one object of each
 * kind as text, compares it with a literal, and sends it through both stored forms and back. The
 * second covers conversions between array classes, the tolerance of the double comparison and the
 * error for a class that does not fit.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_doublearr.h"

#include <gtest/gtest.h>

#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_boolarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_codeversion.h"
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarrarrarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_int64arr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// The object read back from its own bytes in the form |typeA|.
ebs_ObjectPtr typedRoundTrip(const ebs_Object& objectA, esm_IOType typeA) {
  // Writing and reading use the same form. The reader is not told which class to expect, so that
  // has to come from the bytes themselves.
  std::string bytesL = tarselObjectBytes(objectA, typeA);
  esm_InMemStream inL(bytesL.data(), static_cast<int64>(bytesL.size()), typeA);
  return ebs_readStoredObject(inL);
}

TEST(EbsTypedArrTest, TextFormsAndRoundTrips) {
  ebs_Int64Arr int64L;
  int64L.arrE.size(2);
  int64L.arrE.dataE[0] = 1;
  int64L.arrE.dataE[1] = -2;
  ebs_ComplexArr complexL;
  complexL.size(1);
  complexL.dataE[0] = {3, 4};
  ebs_AbsPhaseArr absPhaseL;
  absPhaseL.size(1);
  // A phase of 16384 appears as 0.5PI in the expected text, so 32768 corresponds to PI.
  absPhaseL.dataE[0] = {2, 16384};
  ebs_BoolArr boolL;
  boolL.size(2);
  boolL.dataE[0] = true;
  boolL.dataE[1] = false;
  ebs_FloatArrArr nestedL;
  // Only the first inner array gets an element; the second stays empty, so the case also covers
  // "size = 0 (  )" as an element.
  nestedL.size(2);
  nestedL.dataE[0].size(1);
  nestedL.dataE[0].dataE[0] = 0.5f;
  ebs_CodeVersion versionL;
  versionL.majorE = 2;
  versionL.buildE = 17;
  versionL.tagE = "rc 1";
  struct Case {
    const ebs_Object* object;
    const char* text;
  } casesL[] = {
      {&int64L, "ebs_Int64Arr size = 2 ( 1, -2 )"},
      {&complexL, "ebs_ComplexArr size = 1 ( ( 3 + i4 ) )"},
      {&absPhaseL, "ebs_AbsPhaseArr size = 1 ( 2 exp( 0.5PI i )  )"},
      {&boolL, "ebs_BoolArr size = 2 ( true, false )"},
      {&nestedL, "ebs_FloatArrArr size = 2 (\nebs_FloatArr size = 1 ( 0.5 ), \n"
                 "ebs_FloatArr size = 0 (  ) )"},
      {&versionL, "ebs_CodeVersion ebs_CodeVersion version = 1.00\nmajor =  2\n"
                  "minor =  0\nupdate = 0\nbuild =  17\ntag = \"rc 1\"\n"},
  };
  for (const Case& caseL : casesL) {
    EXPECT_EQ(tarselObjectBytes(*caseL.object, esm_IO_ASCII), caseL.text);
    for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
      ebs_ObjectPtr backL = typedRoundTrip(*caseL.object, typeL);
      // The copy is compared as text whichever form it came through, so one literal per object
      // checks the writer and both readers.
      EXPECT_EQ(tarselObjectBytes(*backL, esm_IO_ASCII), caseL.text) << typeL;
    }
  }
  EXPECT_EQ(tarselObjectBytes(ebs_DoubleArr(), esm_IO_ASCII), "ebs_DoubleArr size = 0 (  )");
  ebs_FloatArrArrArr deepL;
  deepL.size(1);
  // One level deeper, the expected text is taken from the original object instead of a literal.
  deepL.dataE[0] = nestedL;
  EXPECT_EQ(tarselObjectBytes(*typedRoundTrip(deepL, esm_IO_BINARY), esm_IO_ASCII),
            tarselObjectBytes(deepL, esm_IO_ASCII));
  // These two also compare through operator==, called on a base reference.
  EXPECT_TRUE(*typedRoundTrip(int64L, esm_IO_BINARY) == int64L);
  EXPECT_TRUE(*typedRoundTrip(versionL, esm_IO_ASCII) == versionL);
  // A stored flag byte other than 0 or 1 still reads as a flag.
  std::string flagsL = tarselObjectBytes(boolL, esm_IO_BINARY);
  // The two flags are the last two bytes, so this overwrites the first one, which was stored as
  // true.
  flagsL[flagsL.size() - 2] = '\x07';
  esm_InMemStream flagsInL(flagsL.data(), static_cast<int64>(flagsL.size()), esm_IO_BINARY);
  ebs_BoolArr readFlagsL;
  readFlagsL.read(flagsInL);
  // The 7 counts as true and the second flag is still false, hence 1.
  EXPECT_EQ(readFlagsL.count(true), 1);
}

TEST(EbsTypedArrTest, ConversionsAndValueComparison) {
  ebs_ComplexArr complexL;
  complexL.size(1);
  complexL.dataE[0] = {3, 4};
  ebs_DoubleArr doubleL;
  // Goes through the converting overload: sqrt(9 + 16) = 5.
  doubleL = static_cast<const ebs_Object&>(complexL);
  ASSERT_EQ(doubleL.sizeE, 1);
  EXPECT_EQ(doubleL.dataE[0], 5.0);
  ebs_DoubleArr aL, bL, cL;
  aL.size(1);
  bL.size(1);
  cL.size(1);
  aL.dataE[0] = 1.0;
  // 0.00005 away from 1.0, inside the limit of about 0.0001; the 1.001 below is 0.001 away and
  // falls outside.
  bL.dataE[0] = 1.00005;
  cL.dataE[0] = 1.001;
  EXPECT_TRUE(aL.equal(bL));
  EXPECT_FALSE(aL.equal(cL));
  ebs_IntArr intsL;
  intsL.append(-7);
  ebs_Int64Arr int64L;
  // Integer arrays are accepted as a source and keep the sign, while the double array below is
  // refused with a message that names both classes.
  int64L = static_cast<const ebs_Object&>(intsL);
  EXPECT_EQ(int64L.arrE.dataE[0], -7);
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { int64L = static_cast<const ebs_Object&>(aL); }),
            "ert_Error ebs_Object& ebs_Int64Arr::operator=( const ebs_Object& objectA ) "
            ": cannot convert class 'ebs_DoubleArr&' into 'ebs_Int64Arr&'");
  // Binding the temporary to a const reference keeps it alive until the end of the test. It has no
  // elements while int64L has one, so they differ.
  const ebs_Object& emptyL = ebs_Int64Arr();
  EXPECT_FALSE(int64L == emptyL);
}

}  // namespace
