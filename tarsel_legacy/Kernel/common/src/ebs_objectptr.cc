#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

ebs_ObjectPtr& ebs_ObjectPtr::adoptNew(ebs_Object* newObjectA) {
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
