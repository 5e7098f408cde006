/*
 * Gives objects their default class identity, stored form and copying. A stored object starts with
 * its class id, which write() puts out and read() checks before a derived class goes on with its
 * own fields. The file, byte array and string methods only set up a stream and pass it to these
 * two virtual methods, so they serve derived classes unchanged. Cloning makes an object through
 * the class's factory and then fills it by the virtual assignment.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

#include <cstring>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outfstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"

// The base has no content to copy, and the reference count belongs to the object, not to its
// value, so it stays untouched.
ebs_Object& ebs_Object::operator=(const ebs_Object&) { return *this; }

bool ebs_Object::operator==(const ebs_Object& objectA) const {
  return classId().idE == objectA.classId().idE;
}

const ebs_ClassId& ebs_Object::staticClassId() { return ebs_classIdArr[0x0B]; }

const ebs_ClassId& ebs_Object::classId() const { return staticClassId(); }

esm_OutStream& ebs_Object::write(esm_OutStream& outA) const {
  return classId().write(outA);
}

esm_InStream& ebs_Object::read(esm_InStream& inA) {
  ebs_ClassId readL;
  try {
    readL.read(inA);
  } catch (const ert_Error& errorA) {
    // The caught error's text is copied: building the new error replaces
    // the last-error text it may share.
    std::string originalL = errorA.text();
    throw ert_Error(
        "esm_InStream& ebs_Object(%s)::read( esm_InStream& inA ): Error "
        "reading class id from file. Original error message:\n%s",
        classId().nameE, originalL.c_str());
  }
  // Only non-object classes are refused. The stored class is not compared with this object's own,
  // so a derived class may go on to read the fields of another class.
  if (!readL.isDerivedFrom(staticClassId())) {
    throw ert_Error(
        "esm_InStream& ebs_Object(%s)::read( esm_InStream& inA ): reading file "
        "of class '%s' which is not an object",
        classId().nameE, readL.nameE);
  }
  return inA;
}

ebs_Object& ebs_Object::copy(const ebs_Object& objectA) {
  // A virtual call, so the derived class's assignment runs, with its class check.
  return operator=(objectA);
}

ebs_ObjectPtr ebs_Object::clone() const {
  ebs_ObjectPtr ptrL;
  // The pointer takes over the count the new object starts with, so the clone ends up with a count
  // of 1.
  ptrL.adoptNew(classId().create());
  // If no object was made, the empty pointer is returned, so a caller has to test the result.
  if (ptrL) *ptrL = *this;
  return ptrL;
}

void ebs_Object::save(const char* fileA, esm_IOType ioTypeA) const {
  esm_OutFStreamPtr streamL = esm_OutFStreamPtr::create(fileA, ioTypeA, true);
  write(*streamL);
  streamL->sync();
}

void ebs_Object::load(const char* fileA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  read(*streamL);
}

void ebs_Object::writeToByteArr(ebs_ByteArr& arrA, esm_IOType ioTypeA) const {
  esm_OutMemStream streamL(ioTypeA);
  write(streamL);
  int64 sizeL = streamL.size();
  // The byte array counts in int32; without this check the cast below would cut a larger size.
  if (sizeL > INT32_MAX) {
    ert_throwAllocationError(
        "void ebs_Object::writeToByteArr( ebs_ByteArr& arrA, esm_IOType "
        "ioTypeA ) const",
        sizeL, 1);
  }
  arrA.size(static_cast<int32>(sizeL));
  if (sizeL > 0) std::memcpy(arrA.dataE, streamL.buffer(), static_cast<size_t>(sizeL));
}

void ebs_Object::writeToString(ebs_String& stringA) const {
  ebs_ByteArr bytesL;
  writeToByteArr(bytesL, esm_IO_ASCII);
  ert_TmplArr<char> charsL;
  charsL.size(bytesL.sizeE);
  if (charsL.sizeE > 0) std::memcpy(charsL.dataE, bytesL.dataE, charsL.sizeE);
  stringA = ert_String(charsL);
}

void ebs_Object::readFromString(const ebs_String& stringA) {
  const char* charsL = stringA.cStr() != nullptr ? stringA.cStr() : "";
  // The extra byte is the terminating zero, so even an empty string gives a stream of one byte.
  esm_InMemStream streamL(charsL, stringA.length() + 1, esm_IO_ASCII);
  read(streamL);
}

// The signature becomes part of the format string, so it must not contain a percent sign; the two
// %s take the class names.
void ebs_throwConversionError(const char* signatureA, const ebs_Object& sourceA,
                              const ebs_ClassId& targetA) {
  std::string formatL = std::string(signatureA) +
                        "cannot convert class '%s&' into '%s&'";
  throw ert_Error(formatL.c_str(), sourceA.classId().nameE, targetA.nameE);
}
