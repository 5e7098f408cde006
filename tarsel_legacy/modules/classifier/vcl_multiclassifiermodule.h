// The module that runs a multi-class classifier on the face of its data
// carrier (image and landmark graph) and stores the class values
// ("epi_CLASS_INFO", keyed by class type), the winning class type
// ("epi_CLASS_TYPE"), the class value ("epi_CLASS_VALUE") and the
// confidence.
#ifndef TARSEL_CLASSIFIER_VCL_MULTICLASSIFIERMODULE_H_
#define TARSEL_CLASSIFIER_VCL_MULTICLASSIFIERMODULE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vcl_MultiClassifier;

class vcl_MultiClassifierModule : public epi_Module {
 public:
  vcl_MultiClassifierModule() = default;
  vcl_MultiClassifierModule(const vcl_MultiClassifierModule& moduleA)
      : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(moduleA));
  }
  ~vcl_MultiClassifierModule() override = default;

  // Multi-class classifier modules only: the module part, then the four
  // fields (classifier and assoc cloned).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.00, the four fields (labels padded to 19,
  // "class value dcr id = " with one blank; the id as a number).
  esm_OutStream& write(esm_OutStream& outA) const override;
  // "class value dcr id =" may be left out of the text form, or given as a
  // quoted carrier-id name. An assoc that is no ebs_IntAssoc is refused. A
  // failure leaves the module as it was.
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  // "get number of classes", "get class tag" and "get class type" (the
  // last two with a pointer to an int32 class index).
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The assoc's key of the classifier's tag of class |classIdxA|, or
  // classIdxA + 0x8000 without an assoc or without the tag in it. With an
  // assoc the index must lie in 0 ... classes - 1.
  int32 classType(int32 classIdxA) const;

  // The record "vcl_MultiClassifierModule" (0x42a004).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef classifierE;
  ebs_ObjectRef classTypeAssocE;
  bool passColorImageE = false;
  int32 classValueDcrIdE = -1;

 private:
  // The classifier, or null without one; another class throws.
  const vcl_MultiClassifier* classifier(const char* signatureA) const;
  mutable int32 resultE = 0;
};

#endif  // TARSEL_CLASSIFIER_VCL_MULTICLASSIFIERMODULE_H_
