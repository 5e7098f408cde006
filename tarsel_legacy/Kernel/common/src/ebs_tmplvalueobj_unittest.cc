/*
 * Checks the value objects built on the ebs_TmplValueObj template: exact stored bytes, reading
 * them back, equality, and assignment between classes. The round-trip helper takes an object
 * through a memory stream into a fresh object created from the stored class id, so writer, class
 * lookup and reader have to agree. Conversion failures are compared word for word, because the
 * signature in the message comes from the class assigned to.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_tmplvalueobj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_boolobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_doubleobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_int64obj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlistobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/testsupport.h"

namespace {

// Writes |objectA| in |typeA|, creates an object by the stored class id and
// reads it back; true when it compares equal.
bool valueObjRoundTrip(const ebs_Object& objectA, esm_IOType typeA) {
  std::string bytesL = tarselObjectBytes(objectA, typeA);
  esm_InMemStream inL(bytesL.data(), static_cast<int64>(bytesL.size()), typeA);
  ebs_ClassId classIdL;
  classIdL.detect(inL);
  ebs_ObjectPtr ptrL;
  // The new object is made from the class id alone, so a class added to the round trips has to be
  // creatable this way.
  ptrL.create(classIdL);
  ptrL->read(inL);
  // Number text ends in a blank, as in "ebs_IntObj -3 ". Skipping it lets eof() tell a complete
  // read from one that left part of the value behind.
  inL.skip(esm_whiteSpace, "");
  return *ptrL == objectA && inL.eof();
}

TEST(EbsValueObjTest, TextFormsAndRoundTrips) {
  EXPECT_EQ(tarselObjectBytes(ebs_FloatObj(0.5f), esm_IO_ASCII), "ebs_FloatObj 0.5 ");
  EXPECT_EQ(tarselObjectBytes(ebs_IntObj(-3), esm_IO_ASCII), "ebs_IntObj -3 ");
  EXPECT_EQ(tarselObjectBytes(ebs_Int64Obj(INT64_MIN), esm_IO_ASCII),
            "ebs_Int64Obj -9223372036854775808 ");
  EXPECT_EQ(tarselObjectBytes(ebs_BoolObj(true), esm_IO_ASCII), "ebs_BoolObj true");
  EXPECT_EQ(tarselObjectBytes(ebs_DoubleObj(-2.25), esm_IO_ASCII),
            "ebs_DoubleObj -2.25 ");
  EXPECT_EQ(tarselObjectBytes(ebs_StringObj("a b"), esm_IO_ASCII),
            "ebs_StringObj \"a b\"");
  // The length 7 is passed because the expected bytes contain zeros, and a string built from a
  // plain C string would end at the first one.
  EXPECT_EQ(tarselObjectBytes(ebs_BoolObj(true), esm_IO_BINARY),
            std::string("\0\3\x1D\0\0\0\1", 7));
  ebs_StringListObj listL;
  listL.valueE.append(ebs_String("x"));
  // The values have to survive both forms exactly. 0.5 has a short exact decimal, while the longer
  // 0.1234567 is tried in binary only.
  for (esm_IOType typeL : {esm_IO_ASCII, esm_IO_BINARY}) {
    EXPECT_TRUE(valueObjRoundTrip(ebs_FloatObj(0.5f), typeL));
    EXPECT_TRUE(valueObjRoundTrip(ebs_IntObj(INT32_MIN), typeL));
    EXPECT_TRUE(valueObjRoundTrip(ebs_Int64Obj(INT64_MAX), typeL));
    EXPECT_TRUE(valueObjRoundTrip(ebs_BoolObj(false), typeL));
    EXPECT_TRUE(valueObjRoundTrip(ebs_DoubleObj(1e300), typeL));
    EXPECT_TRUE(valueObjRoundTrip(ebs_StringObj("quoted text"), typeL));
    EXPECT_TRUE(valueObjRoundTrip(listL, typeL));
  }
  // Binary keeps every bit of a float.
  EXPECT_TRUE(valueObjRoundTrip(ebs_FloatObj(0.1234567f), esm_IO_BINARY));
}

TEST(EbsValueObjTest, EqualityAndAssignment) {
  EXPECT_TRUE(ebs_FloatObj(1) == ebs_FloatObj(1));
  EXPECT_FALSE(ebs_FloatObj(1) == ebs_FloatObj(2));
  EXPECT_FALSE(ebs_FloatObj(std::nanf("")) == ebs_FloatObj(std::nanf("")));
  // Both objects hold 1, but equality needs the same class as well as the same value.
  EXPECT_FALSE(ebs_IntObj(1).operator==(ebs_Int64Obj(1)));
  ebs_Int64Obj wideL;
  // The cast to the base class selects the virtual assignment, which learns the source class only
  // at run time.
  wideL = static_cast<const ebs_Object&>(ebs_IntObj(-3));
  EXPECT_EQ(wideL.valueE, -3);
  // A float is cut toward zero, so 2.7 becomes 2. Below the int64 range it stops at INT64_MIN, and
  // NaN becomes 0.
  wideL = static_cast<const ebs_Object&>(ebs_FloatObj(2.7f));
  EXPECT_EQ(wideL.valueE, 2);
  wideL = static_cast<const ebs_Object&>(ebs_FloatObj(-1e30f));
  EXPECT_EQ(wideL.valueE, INT64_MIN);
  wideL = static_cast<const ebs_Object&>(ebs_FloatObj(std::nanf("")));
  EXPECT_EQ(wideL.valueE, 0);
  // Blanks count in these texts: the string list's signature has one before the colon, the other
  // five have none.
  const struct {
    ebs_Object* target;
    const char* text;
  } casesL[] = {
      {new ebs_Int64Obj, "ebs_Object& ebs_Int64Obj::operator=( const ebs_Object& objectA ): cannot convert class 'ebs_StringObj&' into 'ebs_Int64Obj&'"},
      {new ebs_FloatObj, "ebs_Object& ebs_FloatObj::operator=( const ebs_Object& objectA ): cannot convert class 'ebs_StringObj&' into 'ebs_FloatObj&'"},
      {new ebs_IntObj, "ebs_Object& ebs_IntObj::operator=( const ebs_Object& objectA ): cannot convert class 'ebs_StringObj&' into 'ebs_IntObj&'"},
      {new ebs_BoolObj, "ebs_Object& ebs_BoolObj::operator=( const ebs_Object& objectA ): cannot convert class 'ebs_StringObj&' into 'ebs_BoolObj&'"},
      {new ebs_DoubleObj, "ebs_Object& ebs_DoubleObj::operator=( const ebs_Object& objectA ): cannot convert class 'ebs_StringObj&' into 'ebs_DoubleObj&'"},
      {new ebs_StringListObj, "ebs_Object& ebs_StringListObj::operator=( const ebs_Object& objectA ) : cannot convert class 'ebs_StringObj&' into 'ebs_StringListObj&'"},
  };
  ebs_StringObj stringL("s");
  for (const auto& caseL : casesL) {
    // The message names operator= although copy() is called, so copy() has to go through the
    // virtual assignment. EXPECT_EQ carries on after a mismatch, so the delete below still runs.
    EXPECT_EQ(tarselThrownText<ert_Error>([&] { caseL.target->copy(stringL); }),
              std::string("ert_Error ") + caseL.text);
    // Deleting through the base pointer relies on ebs_Object having a virtual destructor.
    delete caseL.target;
  }
  EXPECT_EQ(tarselThrownText<ert_Error>([&] { stringL.copy(ebs_IntObj()); }),
            "ert_Error ebs_Object& ebs_StringObj::operator=( const ebs_Object& "
            "objectA ) : cannot convert class 'ebs_IntObj&' into "
            "'ebs_StringObj&'");
  // The clone is compared while stringL still has its text, since free() empties the value.
  ebs_ObjectPtr cloneL = stringL.clone();
  EXPECT_TRUE(*cloneL == stringL);
  stringL.free();
  EXPECT_EQ(stringL.valueE.length(), 0);
}

}  // namespace
