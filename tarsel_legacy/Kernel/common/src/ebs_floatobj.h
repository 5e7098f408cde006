// Float value object.
#ifndef TARSEL_COMMON_EBS_FLOATOBJ_H_
#define TARSEL_COMMON_EBS_FLOATOBJ_H_

#include "tarsel_legacy/Kernel/common/src/ebs_tmplvalueobj.h"

// Wraps a single float as a library object. It passes itself to ebs_TmplValueObj as a template
// argument, which lets the base reach these static functions by type, without virtual calls.
class ebs_FloatObj : public ebs_TmplValueObj<ebs_FloatObj, float> {
 public:
  ebs_FloatObj() = default;
  // Being explicit, it stops a plain float from turning into an object unnoticed.
  explicit ebs_FloatObj(float valueA) : ebs_TmplValueObj(valueA) {}
  ebs_FloatObj(const ebs_FloatObj&) = default;
  ebs_FloatObj& operator=(const ebs_FloatObj&) = default;

  static const ebs_ClassId& staticClassId();
  static const char* assignSignature() {
    return "ebs_Object& ebs_FloatObj::operator=( const ebs_Object& objectA ): ";
  }
  // Text: the value and a blank; binary: its bytes.
  static void writeValue(esm_OutStream& outA, float valueA);
  static void readValue(esm_InStream& inA, float& valueA);
};

#endif  // TARSEL_COMMON_EBS_FLOATOBJ_H_
