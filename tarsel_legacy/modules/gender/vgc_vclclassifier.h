// The module that classifies the face of its data carrier into two classes
// with a binary classifier: its score x and 1 - x as "epi_CLASS_INFO"
// entries 1 and 2 (swapped with class type 2).
#ifndef TARSEL_GENDER_VGC_VCLCLASSIFIER_H_
#define TARSEL_GENDER_VGC_VCLCLASSIFIER_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vgc_VclClassifier : public epi_Module {
 public:
  vgc_VclClassifier() = default;
  vgc_VclClassifier(const vgc_VclClassifier& moduleA) : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(moduleA));
  }
  ~vgc_VclClassifier() override = default;

  // This class only: the module part and the three fields.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.00, labels padded to 19 characters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "vgc_VclClassifier" (0x424005).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef binClassifierE;
  int32 classTypeE = 0;
  bool passColorImageE = false;
};

#endif  // TARSEL_GENDER_VGC_VCLCLASSIFIER_H_
