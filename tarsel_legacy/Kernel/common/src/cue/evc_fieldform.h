// The labelled values of the cue library's stored forms: in text the label
// (with its " = " and any padding), the value and a line feed; in binary
// the value alone.
#ifndef TARSEL_CUE_EVC_FIELDFORM_H_
#define TARSEL_CUE_EVC_FIELDFORM_H_

#include <string>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

// The class header of |objectA| and the version without its label
// (ebs_version; text: the bare number, such as "1.00", and a line feed).
inline void evc_writeHeader(esm_OutStream& outA, const ebs_Object& objectA, int32 versionA) {
  objectA.ebs_Object::write(outA);
  ebs_version(outA, objectA.classId(), versionA, true);
}

// Reads and checks the class header and the version that evc_writeHeader
// writes; a version newer than |versionA| throws ebs_version's error. The
// stored version. Earlier builds ended the number with a blank (and a line
// feed where no field followed) in place of the line feed; the number
// reader stops at either, so the module files they wrote read as well.
inline int32 evc_readHeader(esm_InStream& inA, ebs_Object& objectA, int32 versionA) {
  objectA.ebs_Object::read(inA);
  return ebs_version(inA, objectA.classId(), versionA, true);
}

// The class header of |objectA| and the labelled version of the form of
// class |cidA| ("<class name> version = ", ebs_version).
inline void evc_writeNamedHeader(esm_OutStream& outA, const ebs_Object& objectA,
                                 const ebs_ClassId& cidA, int32 versionA) {
  objectA.ebs_Object::write(outA);
  ebs_version(outA, cidA, versionA, false);
}

// Reads the labelled version "<class name> version = " (ebs_version); a text
// stream may also hold the bare number that earlier writers put there. The
// stored version; newer than |versionA| throws.
inline int32 evc_readLabelledVersion(esm_InStream& inA, const ebs_ClassId& cidA, int32 versionA) {
  const bool bareL = inA.ascii() && !inA.lookAhead(cidA.nameE);
  return ebs_version(inA, cidA, versionA, bareL);
}

// Reads and checks the class header and the version that
// evc_writeNamedHeader writes, or the bare one of earlier files; the stored
// version.
inline int32 evc_readNamedHeader(esm_InStream& inA, ebs_Object& objectA, const ebs_ClassId& cidA,
                                 int32 versionA) {
  objectA.ebs_Object::read(inA);
  return evc_readLabelledVersion(inA, cidA, versionA);
}

template <class Type>
void evc_writeField(esm_OutStream& outA, const char* labelA, const Type& valueA) {
  if (outA.ascii()) outA.write(labelA);
  if constexpr (std::is_arithmetic_v<Type>) {
    outA.write(valueA);
  } else {
    valueA.write(outA);
  }
  if (outA.ascii()) outA.write("\n");
}

// Text: checks the label up to its "=" (blanks before the value are
// skipped by the value's reader).
template <class Type>
void evc_readField(esm_InStream& inA, const char* labelA, Type& valueA) {
  if (inA.ascii()) {
    std::string labelL(labelA);
    labelL.erase(labelL.find_last_not_of(' ') + 1);
    inA.check(labelL.c_str());
  }
  if constexpr (std::is_arithmetic_v<Type>) {
    inA.read(valueA);
  } else {
    valueA.read(inA);
  }
}

#endif  // TARSEL_CUE_EVC_FIELDFORM_H_
