// The bit feature: the weak classifier of the bit-feature library. Given
// the row words of a patch of the bit image (word c is patch column c, bit
// r of it patch row r) it returns its activity. The variants derive from
// it directly; operator== is true for any other bit feature.
#ifndef TARSEL_BITFEATURE_VBF_FEATURE_H_
#define TARSEL_BITFEATURE_VBF_FEATURE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"

class vbf_Feature : public ebs_Object {
 public:
  vbf_Feature() = default;
  vbf_Feature(const vbf_Feature&) : ert_RefCounted(), ebs_Object() {}
  ~vbf_Feature() override = default;

  // Bit features (and derived) only; there is nothing to copy.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  vbf_Feature& operator=(const vbf_Feature&) { return *this; }
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }

  virtual int32 patchWidth() const = 0;
  virtual int32 patchHeight() const = 0;
  // The patch's words from column 0 on; reads at most patchWidth() words.
  virtual float activity(const uint32* patchWordsA) const = 0;
  // The stages of a composite feature (0 for a single one), and the number
  // of them the activity evaluates from now on (all when negative): a
  // pre-scan runs the first stages only and then restores all.
  virtual int32 stageCount() const { return 0; }
  virtual void setActiveStages(int32) const {}

  // The record "vbf_Feature" (0x416002).
  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_BITFEATURE_VBF_FEATURE_H_
