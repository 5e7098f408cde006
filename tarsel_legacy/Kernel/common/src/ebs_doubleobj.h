// Double value object.
#ifndef TARSEL_COMMON_EBS_DOUBLEOBJ_H_
#define TARSEL_COMMON_EBS_DOUBLEOBJ_H_

#include "tarsel_legacy/Kernel/common/src/ebs_tmplvalueobj.h"

// Passes itself to the base template as an argument, which lets the base reach the static
// functions below.
class ebs_DoubleObj : public ebs_TmplValueObj<ebs_DoubleObj, double> {
 public:
  ebs_DoubleObj() = default;
  // Explicit, so a bare double does not turn into an object unnoticed.
  explicit ebs_DoubleObj(double valueA) : ebs_TmplValueObj(valueA) {}
  ebs_DoubleObj(const ebs_DoubleObj&) = default;
  ebs_DoubleObj& operator=(const ebs_DoubleObj&) = default;

  static const ebs_ClassId& staticClassId();
  // Names the assignment in the style of the texts other classes pass to ebs_assignable().
  static const char* assignSignature() {
    return "ebs_Object& ebs_DoubleObj::operator=( const ebs_Object& objectA ): ";
  }
  // Text: the value and a blank; binary: its bytes.
  static void writeValue(esm_OutStream& outA, double valueA);
  static void readValue(esm_InStream& inA, double& valueA);
};

#endif  // TARSEL_COMMON_EBS_DOUBLEOBJ_H_
