// String-list value object.
#ifndef TARSEL_COMMON_EBS_STRINGLISTOBJ_H_
#define TARSEL_COMMON_EBS_STRINGLISTOBJ_H_

#include "tarsel_legacy/Kernel/common/src/ebs_stringlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_tmplvalueobj.h"

// Makes a string list a value object: the template supplies the object side, and the static
// functions here say how the value is stored. Both go to the list's own forms, so the object adds
// no second format.
class ebs_StringListObj
    : public ebs_TmplValueObj<ebs_StringListObj, ebs_StringList> {
 public:
  ebs_StringListObj() = default;
  ebs_StringListObj(const ebs_StringListObj&) = default;
  ebs_StringListObj& operator=(const ebs_StringListObj&) = default;

  // Empties the value only; the object itself stays usable.
  void free() override { valueE.clear(); }
  static const ebs_ClassId& staticClassId();
  static const char* assignSignature() {
    return "ebs_Object& ebs_StringListObj::operator=( const ebs_Object& objectA "
           ") : ";
  }
  static void writeValue(esm_OutStream& outA, const ebs_StringList& valueA) {
    valueA.write(outA);
  }
  static void readValue(esm_InStream& inA, ebs_StringList& valueA) {
    // readBlock empties valueA first, so the old strings are gone even when the read throws.
    valueA.readBlock(inA);
  }
};

#endif  // TARSEL_COMMON_EBS_STRINGLISTOBJ_H_
