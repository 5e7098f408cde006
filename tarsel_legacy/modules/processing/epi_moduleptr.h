// The counted pointer to processing modules: it holds only objects whose
// class derives from epi_Module.
#ifndef TARSEL_PROCESSING_EPI_MODULEPTR_H_
#define TARSEL_PROCESSING_EPI_MODULEPTR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"

class epi_Module;

class epi_ModulePtr : public ebs_ObjectPtr {
 public:
  epi_ModulePtr() = default;
  epi_ModulePtr(const epi_ModulePtr&) = default;
  ~epi_ModulePtr() override = default;
  epi_ModulePtr& operator=(const epi_ModulePtr&) = default;
  // Empty for an empty source; a class that is no module throws.
  epi_ModulePtr& operator=(const ebs_ObjectPtr& objectPtrA);

  // Binary: a presence flag, then the module's stored form; text: the
  // module's form alone (nothing when empty).
  esm_OutStream& write(esm_OutStream& outA) const;
  // Empties the pointer, then reads one module; text that does not start
  // with a module class leaves it empty.
  esm_InStream& read(esm_InStream& inA);

  // A new module of the class; a class that is no module throws.
  epi_ModulePtr& create(const ebs_ClassId& classIdA);
  epi_Module* module() const;
  epi_Module* operator->() const { return module(); }
  epi_Module& operator*() const { return *module(); }
};

#endif  // TARSEL_PROCESSING_EPI_MODULEPTR_H_
