// Int32 value object.
#ifndef TARSEL_COMMON_EBS_INTOBJ_H_
#define TARSEL_COMMON_EBS_INTOBJ_H_

#include "tarsel_legacy/Kernel/common/src/ebs_tmplvalueobj.h"

// Hands itself and int32 to the base template and supplies static members, callable without an
// object.
class ebs_IntObj : public ebs_TmplValueObj<ebs_IntObj, int32> {
 public:
  ebs_IntObj() = default;
  explicit ebs_IntObj(int32 valueA) : ebs_TmplValueObj(valueA) {}
  ebs_IntObj(const ebs_IntObj&) = default;
  ebs_IntObj& operator=(const ebs_IntObj&) = default;

  static const ebs_ClassId& staticClassId();
  // Ends in a colon and a blank because ebs_throwConversionError appends its own text directly
  // after the signature.
  static const char* assignSignature() {
    return "ebs_Object& ebs_IntObj::operator=( const ebs_Object& objectA ): ";
  }
  // Text: the value and a blank; binary: its bytes.
  static void writeValue(esm_OutStream& outA, int32 valueA);
  static void readValue(esm_InStream& inA, int32& valueA);
};

#endif  // TARSEL_COMMON_EBS_INTOBJ_H_
