#include "tarsel_legacy/Kernel/common/src/image/eim_imageptr.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

eim_ImagePtr& eim_ImagePtr::operator=(const ebs_ObjectPtr& objectPtrA) {
  ebs_Object* objectL = objectPtrA.get();
  if (objectL != nullptr && !objectL->isA(eim_Image::staticClassId())) {
    throw ert_Error(
        "eim_ImagePtr& eim_ImagePtr::operator=( const ebs_ObjectPtr& objectPtrA ): pointer "
        "references wrong object '%s'",
        objectL->classId().nameE);
  }
  reset(objectL);
  return *this;
}

eim_ImagePtr& eim_ImagePtr::create(const ebs_ClassId& classIdA) {
  if (!classIdA.isDerivedFrom(eim_Image::staticClassId())) {
    throw ert_Error(
        "eim_ImagePtr::create( const ebs_ClassId& classIdA ): request to create a class '%s' "
        "that is not derived from eim_Image",
        classIdA.nameE != nullptr ? classIdA.nameE : "");
  }
  ebs_ObjectPtr newL;
  newL.adoptNew(classIdA.create());
  if (!newL) {
    throw ert_Error(
        "eim_ImagePtr::create( const ebs_ClassId& classIdA ): no memory for an object of class "
        "'%s'",
        classIdA.nameE);
  }
  return operator=(newL);
}
