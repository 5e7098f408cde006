// String value object.
#ifndef TARSEL_COMMON_EBS_STRINGOBJ_H_
#define TARSEL_COMMON_EBS_STRINGOBJ_H_

#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ebs_tmplvalueobj.h"

// Makes a single string a value object. The template supplies the object side, and the static
// functions hand storing and reading to ebs_String, whose format therefore decides what a stored
// value looks like.
class ebs_StringObj : public ebs_TmplValueObj<ebs_StringObj, ebs_String> {
 public:
  ebs_StringObj() = default;
  // explicit, so that a plain string does not turn into an object unasked.
  explicit ebs_StringObj(const ebs_String& valueA) : ebs_TmplValueObj(valueA) {}
  ebs_StringObj(const ebs_StringObj&) = default;
  ebs_StringObj& operator=(const ebs_StringObj&) = default;

  // Clears the string only; the object stays usable.
  void free() override { valueE.clear(); }
  static const ebs_ClassId& staticClassId();
  static const char* assignSignature() {
    return "ebs_Object& ebs_StringObj::operator=( const ebs_Object& objectA ) : ";
  }
  // As ebs_String stores itself.
  static void writeValue(esm_OutStream& outA, const ebs_String& valueA) {
    valueA.write(outA);
  }
  static void readValue(esm_InStream& inA, ebs_String& valueA) { valueA.read(inA); }
};

#endif  // TARSEL_COMMON_EBS_STRINGOBJ_H_
