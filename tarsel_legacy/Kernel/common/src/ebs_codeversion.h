// The version record of a piece of code: four numbers and a tag.
#ifndef TARSEL_COMMON_EBS_CODEVERSION_H_
#define TARSEL_COMMON_EBS_CODEVERSION_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_string.h"

// A plain value type: the members are public and copying is memberwise, while the overrides let it
// be assigned, compared and stored through an ebs_Object reference.
class ebs_CodeVersion : public ebs_Object {
 public:
  ebs_CodeVersion() = default;
  ebs_CodeVersion(const ebs_CodeVersion&) = default;
  // The overload for ebs_Object ends in this one once the class of its argument has been checked.
  ebs_CodeVersion& operator=(const ebs_CodeVersion&) = default;
  ~ebs_CodeVersion() override = default;

  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  // Empties the tag only; the four numbers keep their values.
  void free() override { tagE.clear(); }
  static const ebs_ClassId& staticClassId();

  int32 majorE = 0;
  int32 minorE = 0;
  int32 updateE = 0;
  int32 buildE = 0;
  ebs_String tagE;
};

#endif  // TARSEL_COMMON_EBS_CODEVERSION_H_
