// Bool value object.
#ifndef TARSEL_COMMON_EBS_BOOLOBJ_H_
#define TARSEL_COMMON_EBS_BOOLOBJ_H_

#include "tarsel_legacy/Kernel/common/src/ebs_tmplvalueobj.h"

// Wraps one bool as an ebs object. The ebs_TmplValueObj base takes this class as a template
// argument, so it can reach the static hooks here (class id, error text, value streaming) without
// virtual calls.
class ebs_BoolObj : public ebs_TmplValueObj<ebs_BoolObj, bool> {
 public:
  ebs_BoolObj() = default;
  explicit ebs_BoolObj(bool valueA) : ebs_TmplValueObj(valueA) {}
  ebs_BoolObj(const ebs_BoolObj&) = default;
  ebs_BoolObj& operator=(const ebs_BoolObj&) = default;

  static const ebs_ClassId& staticClassId();
  static const char* assignSignature() {
    return "ebs_Object& ebs_BoolObj::operator=( const ebs_Object& objectA ): ";
  }
  // Text: the value; binary: its bytes.
  static void writeValue(esm_OutStream& outA, bool valueA);
  static void readValue(esm_InStream& inA, bool& valueA);
};

#endif  // TARSEL_COMMON_EBS_BOOLOBJ_H_
