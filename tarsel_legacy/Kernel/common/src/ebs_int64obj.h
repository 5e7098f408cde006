// Int64 value object; also takes int and float objects.
#ifndef TARSEL_COMMON_EBS_INT64OBJ_H_
#define TARSEL_COMMON_EBS_INT64OBJ_H_

#include "tarsel_legacy/Kernel/common/src/ebs_tmplvalueobj.h"

class ebs_Int64Obj : public ebs_TmplValueObj<ebs_Int64Obj, int64> {
 public:
  ebs_Int64Obj() = default;
  explicit ebs_Int64Obj(int64 valueA) : ebs_TmplValueObj(valueA) {}
  ebs_Int64Obj(const ebs_Int64Obj&) = default;
  ebs_Int64Obj& operator=(const ebs_Int64Obj&) = default;

  // Int objects are sign-extended; float objects truncated toward zero,
  // saturating, NaN giving 0.
  ebs_Object& operator=(const ebs_Object& objectA) override;

  static const ebs_ClassId& staticClassId();
  static const char* assignSignature() {
    return "ebs_Object& ebs_Int64Obj::operator=( const ebs_Object& objectA ): ";
  }
  // Text: the value and a blank; binary: its bytes.
  static void writeValue(esm_OutStream& outA, int64 valueA);
  static void readValue(esm_InStream& inA, int64& valueA);
};

#endif  // TARSEL_COMMON_EBS_INT64OBJ_H_
