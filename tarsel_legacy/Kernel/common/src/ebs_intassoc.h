// A two-way association of unique, non-empty strings and unique int32
// keys: the strings kept in ascending order, the keys reachable in
// ascending order through the key order.
#ifndef TARSEL_COMMON_EBS_INTASSOC_H_
#define TARSEL_COMMON_EBS_INTASSOC_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

// The position at which |stringA| stands, or would be inserted, among the
// |countA| sorted strings |sortedA| (ascending, or descending when the
// first is greater than the last; compared with ert_TmplString::operator>);
// 0 for none. The caller tests whether the string there is equal.
int32 ebs_stringIndex(const ert_String& stringA, const ebs_String* sortedA, int32 countA);

class ebs_IntAssoc : public ebs_Object {
 public:
  ebs_IntAssoc() = default;
  ebs_IntAssoc(const ebs_IntAssoc& assocA) : ert_RefCounted(), ebs_Object() {
    operator=(assocA);
  }
  ~ebs_IntAssoc() override = default;
  ebs_IntAssoc& operator=(const ebs_IntAssoc& assocA);

  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void free() override;
  static const ebs_ClassId& staticClassId();

  // Throws for an empty string, a held string or a held key (in that order).
  void add(const ebs_String& stringA, int32 keyA);
  // True with the key when the string is held.
  bool find(const ebs_String& stringA, int32& keyA) const;
  int32 size() const { return countE; }

  ert_TmplArr<ebs_String> stringsE;
  ebs_IntArr keysE;
  ebs_IntArr keyOrderE;
  int32 countE = 0;

 private:
  // The first position whose string is not less than |stringA|.
  int32 stringPosition(const ebs_String& stringA) const;
};

#endif  // TARSEL_COMMON_EBS_INTASSOC_H_
