/*
 * Comparison, search and stored form of the string array. The stored form is the ebs_Object part,
 * a version record, the count and then each string in its own form. Reading follows the same order
 * and checks the count before it sizes the array or starts the loop.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_stringarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"

const ebs_ClassId& ebs_StringArr::staticClassId() { return ebs_classIdArr[0x24]; }

ebs_Object& ebs_StringArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ebs_StringArr>(
      objectA,
      "ebs_Object& ebs_StringArr::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool ebs_StringArr::operator==(const ebs_Object& objectA) const {
  const auto* otherL = dynamic_cast<const ebs_StringArr*>(&objectA);
  // The class record must agree as well as the C++ type, and the sizes must match before the
  // elements are compared by index.
  if (otherL == nullptr || !objectA.classId().isDerivedFrom(staticClassId()) ||
      otherL->sizeE != sizeE) {
    return false;
  }
  for (int32 i = 0; i < sizeE; ++i) {
    if (!(dataE[i] == otherL->dataE[i])) return false;
  }
  return true;
}

int32 ebs_StringArr::index(const ebs_String& stringA) const {
  for (int32 i = 0; i < sizeE; ++i) {
    if (dataE[i] == stringA) return i;
  }
  // The size, one past the last index, means not found; an empty array therefore gives 0.
  return sizeE;
}

esm_OutStream& ebs_StringArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, classId(), versionE, true);
  if (outA.ascii()) {
    outA.write("size = ");
    outA.write(sizeE);
    esm_endl(outA);
  } else {
    outA.write(sizeE);
  }
  for (int32 i = 0; i < sizeE; ++i) {
    dataE[i].write(outA);
    if (outA.ascii()) outA.write("\n");
  }
  return outA;
}

esm_InStream& ebs_StringArr::read(esm_InStream& inA) {
  constexpr const char* signatureL =
      "esm_InStream& ebs_StringArr::read( esm_InStream& inA )";
  ebs_Object::read(inA);
  ebs_version(inA, classId(), versionE, true);
  if (inA.ascii()) inA.check("size =");
  int32 countL = 0;
  inA.read(countL);
  // Fits as a bound because even an empty string takes a byte: its terminator in binary, its
  // quotes in text.
  ebs_checkStoredCount(inA, countL, signatureL);
  // Streams of unknown length: grow as the strings arrive.
  bool knownL = ebs_bytesLeft(inA) >= 0;
  // With a known length the checked count sizes the array in one step.
  size(knownL ? countL : 0);
  for (int32 i = 0; i < countL; ++i) {
    // White space and comments after the last string would otherwise hide the end from the check
    // below.
    if (inA.ascii()) inA.skip(esm_whiteSpace, esm_commentStart);
    // ebs_String::read accepts the end of the stream silently in binary, so missing strings would
    // come back as empty ones.
    if (inA.eof()) {
      throw ert_Error("%s: could not read string %i of %i", signatureL, i, countL);
    }
    // Grows by one and keeps the strings already read, so a wrong count costs no more memory than
    // the strings that arrive.
    if (!knownL) size(i + 1, true);
    dataE[i].read(inA);
  }
  return inA;
}
