// A module that wraps one module of any class and hands the module protocol
// on to it, so that a place that takes any module can be filled from a file.
// Its stored form is the wrapped module's own.
#ifndef TARSEL_PROCESSING_EPI_GENERALMODULE_H_
#define TARSEL_PROCESSING_EPI_GENERALMODULE_H_

#include "tarsel_legacy/modules/processing/epi_module.h"
#include "tarsel_legacy/modules/processing/epi_moduleptr.h"

class epi_GeneralModule : public epi_Module {
 public:
  // Approved-only cleared: every carrier goes to the wrapped module, whose
  // own switch decides.
  epi_GeneralModule() { approvedOnlyE = false; }
  epi_GeneralModule(const epi_GeneralModule& moduleA);
  ~epi_GeneralModule() override = default;

  // From a general module: a copy of its wrapped module (or none); from any
  // other module: a copy of it. The own module fields stay.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  // The wrapped module's form; nothing when empty.
  esm_OutStream& write(esm_OutStream& outA) const override;
  // One module, inline or by file name.
  esm_InStream& read(esm_InStream& inA) override;
  void collectivate() override;
  void free() override { moduleE.reset(nullptr); }
  void freeWorkMemory() override;
  void inProcess() const override;
  void outProcess() const override;
  epi_Module& operator=(const epi_Module& moduleA) override {
    operator=(static_cast<const ebs_Object&>(moduleA));
    return *this;
  }
  void* execute(const ebs_String& commandA, void* argPtrA) override;
  ebs_ObjectPtr execute(const ebs_String& commandA, const ebs_ObjectList& objectListA) override;
  bool canExecute(const ebs_String& commandA) const override;
  virtual int32 kind() const { return 105; }

  // The record "epi_GeneralModule" (0xB009).
  static const ebs_ClassId& staticClassId();

  epi_ModulePtr moduleE;
};

#endif  // TARSEL_PROCESSING_EPI_GENERALMODULE_H_
