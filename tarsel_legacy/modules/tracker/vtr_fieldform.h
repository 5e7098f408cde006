// The stored-form helpers of the tracker classes: the class header with
// its named version (a binary 1.00 form of some classes carries a second
// version number), labels padded to a column, and checked object
// references.
#ifndef TARSEL_TRACKER_VTR_FIELDFORM_H_
#define TARSEL_TRACKER_VTR_FIELDFORM_H_

#include <string>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

// The class id and "<class> version = " with the version.
inline void vtr_writeHeader(esm_OutStream& outA, const ebs_Object& objectA, int32 versionA) {
  objectA.ebs_Object::write(outA);
  ebs_version(outA, objectA.classId(), versionA, false);
}

// Reads and checks the class id and the version (newer than |versionA|
// throws). With |secondA|, a binary version 1.00 is followed by a second
// version number that is checked the same way. The stored version.
inline int32 vtr_readHeader(esm_InStream& inA, ebs_Object& objectA, int32 versionA,
                            bool secondA = false) {
  objectA.ebs_Object::read(inA);
  int32 storedL = ebs_version(inA, objectA.classId(), versionA, false);
  if (secondA && !inA.ascii() && storedL == 100) {
    storedL = ebs_version(inA, objectA.classId(), versionA, false);
  }
  return storedL;
}

// |labelA| padded with blanks to |widthA| characters.
inline std::string vtr_label(const char* labelA, size_t widthA) {
  std::string labelL(labelA);
  if (labelL.size() < widthA) labelL.append(widthA - labelL.size(), ' ');
  return labelL;
}

template <class Type>
void vtr_writeField(esm_OutStream& outA, const char* labelA, size_t widthA, const Type& valueA) {
  evc_writeField(outA, vtr_label(labelA, widthA).c_str(), valueA);
}

// The referenced object as |Type|; null when the reference is empty or
// holds another class.
template <class Type>
Type* vtr_refObject(const ebs_ObjectRef& refA) {
  if (refA.empty()) return nullptr;
  return dynamic_cast<Type*>(&*refA.ptrE);
}

// Reads a labelled reference that must be empty or hold a |Type|; any
// other class throws "%s:\n<label> must hold a <class>, not <class>".
template <class Type>
void vtr_readRef(esm_InStream& inA, const char* labelA, ebs_ObjectRef& refA,
                 const char* signatureA) {
  evc_readField(inA, labelA, refA);
  if (refA.empty() || refA.ptrE->classId().isDerivedFrom(Type::staticClassId())) return;
  const std::string classL = refA.ptrE->classId().nameE;
  refA.clear();
  throw ert_Error("%s:\n'%s' must hold a %s, not %s", signatureA, labelA,
                  Type::staticClassId().nameE, classL.c_str());
}

#endif  // TARSEL_TRACKER_VTR_FIELDFORM_H_
