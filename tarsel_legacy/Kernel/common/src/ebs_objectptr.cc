/*
 * Gives a counted pointer its new object, either handed over or created from a class id, and
 * builds stored objects from a stream on top of that.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

ebs_ObjectPtr& ebs_ObjectPtr::adoptNew(ebs_Object* newObjectA) {
  // A new object starts at count 1 and reset() adds the pointer's own reference: 1, 0, 1. Without
  // the decrement it would stay at 2 and never be deleted.
  if (newObjectA != nullptr) --newObjectA->refCountE;
  reset(newObjectA);
  return *this;
}

ebs_ObjectPtr& ebs_ObjectPtr::create(const ebs_ClassId& classIdA) {
  if (!classIdA.isDerivedFrom(ebs_Object::staticClassId())) {
    throw ert_Error(
        "ebs_ObjectPtr& ebs_ObjectPtr::create( const ebs_ClassId& classIdA ): "
        "'%s' is not derived from ebs_Object",
        classIdA.nameE != nullptr ? classIdA.nameE : "");
  }
  return adoptNew(classIdA.create());
}

ebs_ObjectPtr ebs_readStoredObject(esm_InStream& inA) {
  ebs_ClassId classIdL;
  classIdL.detect(inA);
  if (classIdL.idE == 0) {
    throw ert_Error(
        "ebs_ObjectPtr ebs_readStoredObject( esm_InStream& inA ): could not "
        "detect the class of the stored object");
  }
  ebs_ObjectPtr ptrL;
  ptrL.create(classIdL);
  // The pointer is empty here when the class's create() returned null.
  if (!ptrL) {
    throw ert_Error(
        "ebs_ObjectPtr ebs_readStoredObject( esm_InStream& inA ): no memory "
        "for an object of class '%s'",
        classIdL.nameE);
  }
  ptrL->read(inA);
  return ptrL;
}
