// Array of complex numbers: "( re + iim )" in text.
#ifndef TARSEL_COMMON_EBS_COMPLEXARR_H_
#define TARSEL_COMMON_EBS_COMPLEXARR_H_

#include <cmath>

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

// Both parts default to zero.
struct ebs_Complex {
  float reE = 0;
  float imE = 0;
};

// sqrt(re² + im²) in double precision, so that large parts do not
// overflow.
inline double ebs_magnitude(const ebs_Complex& valueA) {
  // Widening has to come before the squaring: a part of 1e20 squares to 1e40, beyond the float
  // limit of about 3.4e38 but well within double.
  double reL = valueA.reE;
  double imL = valueA.imE;
  return std::sqrt(reL * reL + imL * imL);
}

class ebs_ComplexArr : public ert_TmplArr<ebs_Complex>, public ebs_Object {
 public:
  ebs_ComplexArr() = default;
  // ert_RefCounted is a virtual base, so this class initialises it itself; the copy gets a fresh
  // one and takes only the elements from arrA.
  ebs_ComplexArr(const ebs_ComplexArr& arrA)
      : ert_RefCounted(), ert_TmplArr<ebs_Complex>(arrA), ebs_Object() {}
  ~ebs_ComplexArr() override = default;
  ebs_ComplexArr& operator=(const ebs_ComplexArr& arrA) {
    ert_TmplArr<ebs_Complex>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // The qualified name picks the array's free(); an unqualified call would recurse.
  void free() override { ert_TmplArr<ebs_Complex>::free(); }
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_COMMON_EBS_COMPLEXARR_H_
