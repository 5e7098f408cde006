/*
 * Passes the module protocol through to one held module of whatever class. Input processing hands
 * the carrier down, and output processing fetches the inner result back into the own carrier, with
 * epi_Module's in and out calling the two steps. With no module held, the carrier goes through
 * unchanged and commands end in the base class. Copies are deep: the held module is created anew
 * and never shared with the source.
 */
#include "tarsel_legacy/modules/processing/epi_generalmodule.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"

const ebs_ClassId& epi_GeneralModule::staticClassId() { return epi_classIdArr[0x09]; }

// The base constructor copies the module fields, since the assignment takes over just the wrapped
// module.
epi_GeneralModule::epi_GeneralModule(const epi_GeneralModule& moduleA)
    : ert_RefCounted(), epi_Module(moduleA) {
  operator=(static_cast<const ebs_Object&>(moduleA));
}

ebs_Object& epi_GeneralModule::operator=(const ebs_Object& objectA) {
  if (this == &objectA) return *this;
  const epi_Module* sourceL = nullptr;
  if (objectA.isA(staticClassId())) {
    sourceL = dynamic_cast<const epi_GeneralModule&>(objectA).moduleE.module();
    if (sourceL == nullptr) {
      moduleE.reset(nullptr);
      return *this;
    }
  } else {
    sourceL = &ebs_assignable<epi_Module>(
        objectA, "ebs_Object& epi_GeneralModule::operator=( const ebs_Object& objectA ) : ");
  }
  // The copy is complete before moduleE changes, so a throw here leaves the old module in place.
  epi_ModulePtr copyL;
  copyL.create(sourceL->classId());
  // The cast selects the virtual assignment, so the source's full class copies its own fields.
  static_cast<ebs_Object&>(*copyL) = *sourceL;
  moduleE = copyL;
  return *this;
}

esm_OutStream& epi_GeneralModule::write(esm_OutStream& outA) const {
  if (moduleE) moduleE->write(outA);
  return outA;
}

esm_InStream& epi_GeneralModule::read(esm_InStream& inA) {
  // A wrapped module may itself be a general module, so this read can recurse.
  epi_ReadDepthGuard guardL("esm_InStream& epi_GeneralModule::read( esm_InStream& inA )");
  ebs_ObjectRef refL;
  refL.read(inA);
  epi_ModulePtr readL;
  readL = refL.ptrE;
  moduleE = readL;
  return inA;
}

void epi_GeneralModule::collectivate() {
  if (moduleE) moduleE->collectivate();
}

void epi_GeneralModule::freeWorkMemory() {
  if (moduleE) moduleE->freeWorkMemory();
}

void epi_GeneralModule::inProcess() const {
  if (!moduleE) return;
  moduleE->setGraphics(graphicsE);
  moduleE->in(dcrE);
}

// Must follow inProcess, which gave the inner module its carrier.
void epi_GeneralModule::outProcess() const {
  if (!moduleE) return;
  moduleE->setGraphics(graphicsE);
  dcrE = moduleE->out();
}

void* epi_GeneralModule::execute(const ebs_String& commandA, void* argPtrA) {
  if (!moduleE) return epi_Module::execute(commandA, argPtrA);
  return moduleE->execute(commandA, argPtrA);
}

ebs_ObjectPtr epi_GeneralModule::execute(const ebs_String& commandA,
                                         const ebs_ObjectList& objectListA) {
  if (!moduleE) return epi_Module::execute(commandA, objectListA);
  return moduleE->execute(commandA, objectListA);
}

bool epi_GeneralModule::canExecute(const ebs_String& commandA) const {
  return moduleE && moduleE->canExecute(commandA);
}
