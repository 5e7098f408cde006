// Byte array object; text elements are 16-bit integers.
#ifndef TARSEL_COMMON_EBS_BYTEARR_H_
#define TARSEL_COMMON_EBS_BYTEARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

// A uint8 array that doubles as an ebs object: the array base holds the elements, and the
// overrides supply class id, streaming and assignment from a base reference.
class ebs_ByteArr : public ert_TmplArr<uint8>, public ebs_Object {
 public:
  ebs_ByteArr() = default;
  ebs_ByteArr(const ebs_ByteArr& arrA)
      : ert_RefCounted(), ert_TmplArr<uint8>(arrA), ebs_Object() {}
  // The argument is an ebs_Object reference, so this picks the overload taking ebs_Object, not the
  // array copy.
  explicit ebs_ByteArr(const ebs_Object& objectA) { operator=(objectA); }
  ~ebs_ByteArr() override = default;
  ebs_ByteArr& operator=(const ebs_ByteArr& arrA) {
    ert_TmplArr<uint8>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<uint8>::free(); }
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_COMMON_EBS_BYTEARR_H_
