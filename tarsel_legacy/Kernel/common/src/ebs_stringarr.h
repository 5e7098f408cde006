// Array of strings as an object; its stored form carries version 1.00.
#ifndef TARSEL_COMMON_EBS_STRINGARR_H_
#define TARSEL_COMMON_EBS_STRINGARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

// Joins two bases: ebs_Object, through which the array is stored, compared and assigned as an
// object, and the array template, which holds the strings. Typed assignment and free() go straight
// to the template, while the typed comparison goes through the object comparison, so both
// comparisons give one result.
class ebs_StringArr : public ebs_Object, public ert_TmplArr<ebs_String> {
 public:
  // Stored as 1.00. A stream marked 1.01 reads as 101 and is refused as newer.
  static constexpr int32 versionE = 100;

  ebs_StringArr() = default;
  // Copies the strings only. The virtual base ert_RefCounted and the object part are built afresh,
  // so neither takes anything from arrA.
  ebs_StringArr(const ebs_StringArr& arrA)
      : ert_RefCounted(), ebs_Object(), ert_TmplArr<ebs_String>(arrA) {}
  ~ebs_StringArr() override = default;
  ebs_StringArr& operator=(const ebs_StringArr& arrA) {
    ert_TmplArr<ebs_String>::operator=(arrA);
    return *this;
  }

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  bool operator==(const ebs_StringArr& arrA) const {
    // The cast selects the virtual overload; without it this function would call itself without
    // end.
    return operator==(static_cast<const ebs_Object&>(arrA));
  }
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override { ert_TmplArr<ebs_String>::free(); }
  static const ebs_ClassId& staticClassId();

  // Position of the first equal string; the size when there is none.
  int32 index(const ebs_String& stringA) const;
};

#endif  // TARSEL_COMMON_EBS_STRINGARR_H_
