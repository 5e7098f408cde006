// The module that scores the face of its data carrier (image and landmark
// graph) with a binary classifier and stores the score as the carrier's
// confidence.
#ifndef TARSEL_CLASSIFIER_VCL_BINCLASSIFIERMODULE_H_
#define TARSEL_CLASSIFIER_VCL_BINCLASSIFIERMODULE_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

class vcl_BinClassifierModule : public epi_Module {
 public:
  vcl_BinClassifierModule() = default;
  vcl_BinClassifierModule(const vcl_BinClassifierModule& moduleA)
      : ert_RefCounted(), epi_Module() {
    operator=(static_cast<const ebs_Object&>(moduleA));
  }
  ~vcl_BinClassifierModule() override = default;

  // Binary classifier modules only: the module part, then both fields
  // (the classifier cloned).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The module part, version 1.00, "classifier =" and "pass color image ="
  // padded to 19 characters.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // "pass color image =" may be left out of the text form (the field keeps
  // its value). A failure leaves the module as it was.
  esm_InStream& read(esm_InStream& inA) override;
  void inProcess() const override;
  // "get class tag", with a null argument or a pointer to int32 0: the
  // classifier's tag.
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  bool canExecute(const ebs_String& commandA) const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }

  // The record "vcl_BinClassifierModule" (0x42a002).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectRef classifierE;
  bool passColorImageE = false;
};

#endif  // TARSEL_CLASSIFIER_VCL_BINCLASSIFIERMODULE_H_
