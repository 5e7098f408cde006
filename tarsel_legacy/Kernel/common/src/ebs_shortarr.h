// Int16 array object.
#ifndef TARSEL_COMMON_EBS_SHORTARR_H_
#define TARSEL_COMMON_EBS_SHORTARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

// Joins the element storage of ert_TmplArr with the class identity and streaming of ebs_Object.
class ebs_ShortArr : public ert_TmplArr<int16>, public ebs_Object {
 public:
  ebs_ShortArr() = default;
  // ert_RefCounted is a virtual base, so this class must initialise it; the default constructor is
  // used, and nothing of the source's count is passed on.
  ebs_ShortArr(const ebs_ShortArr& arrA)
      : ert_RefCounted(), ert_TmplArr<int16>(arrA), ebs_Object() {}
  // Starts empty and then takes the checked assignment, so an unsuitable object is handled there.
  explicit ebs_ShortArr(const ebs_Object& objectA) { operator=(objectA); }
  ~ebs_ShortArr() override = default;
  ebs_ShortArr& operator=(const ebs_ShortArr& arrA) {
    ert_TmplArr<int16>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<int16>::free(); }
  static const ebs_ClassId& staticClassId();

  void fill(int16 valueA);
  // The empty array's warning goes through ebs_printf; the result is 0.
  int32 sum() const;
};

#endif  // TARSEL_COMMON_EBS_SHORTARR_H_
