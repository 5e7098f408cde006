/*
 * Lets the pointer take in only processing modules. create() and read() both hand their new object
 * to the assignment from a general object pointer, which tests its type and throws on a mismatch.
 * module() relies on that test for its unchecked cast.
 */
#include "tarsel_legacy/modules/processing/epi_moduleptr.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/processing/epi_module.h"

epi_ModulePtr& epi_ModulePtr::operator=(const ebs_ObjectPtr& objectPtrA) {
  if (!objectPtrA) {
    reset(nullptr);
    return *this;
  }
  // Both the class id and the actual C++ type must be a module's. The throw comes before reset(),
  // so a rejected object leaves the one already held in place.
  if (!objectPtrA->isA(epi_Module::staticClassId()) ||
      dynamic_cast<epi_Module*>(objectPtrA.get()) == nullptr) {
    throw ert_Error(
        "epi_ModulePtr& epi_ModulePtr::operator=( const ebs_ObjectPtr& objectPtrA ): referenced "
        "class '%s' is not an 'epi_Module'",
        objectPtrA->classId().name());
  }
  reset(objectPtrA.get());
  return *this;
}

epi_ModulePtr& epi_ModulePtr::create(const ebs_ClassId& classIdA) {
  if (!classIdA.isDerivedFrom(epi_Module::staticClassId())) {
    throw ert_Error(
        "epi_ModulePtr& epi_ModulePtr::create( const ebs_ClassId& classIdA ): '%s' is not derived "
        "from epi_Module",
        classIdA.name() != nullptr ? classIdA.name() : "");
  }
  ebs_ObjectPtr newL;
  newL.create(classIdA);
  return operator=(newL);
}

epi_Module* epi_ModulePtr::module() const { return static_cast<epi_Module*>(get()); }

esm_OutStream& epi_ModulePtr::write(esm_OutStream& outA) const {
  // Text carries no flag, so read() recognises an empty pointer there by the missing module class.
  if (!outA.ascii()) outA.write(static_cast<bool>(*this));
  if (*this) get()->write(outA);
  return outA;
}

esm_InStream& epi_ModulePtr::read(esm_InStream& inA) {
  reset(nullptr);
  if (inA.ascii()) {
    ebs_ClassId classL;
    classL.detect(inA);
    if (classL.idE == 0 || !classL.isDerivedFrom(epi_Module::staticClassId())) return inA;
  } else {
    bool presentL = false;
    inA.read(presentL);
    if (!presentL) return inA;
  }
  operator=(ebs_readStoredObject(inA));
  return inA;
}
