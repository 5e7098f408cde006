#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& ebs_ObjectCollection::staticClassId() {
  return ebs_classIdArr[0x21];
}

const ebs_ClassId& ebs_ObjectCollection::classId(int32 indexA) const {
  const ebs_Object* objectL = (*this)[indexA];
  return objectL != nullptr ? objectL->classId() : ebs_noClassId();
}

int32 ebs_ObjectCollection::index(const ebs_Object&) const {
  throw ert_NotImplementedError(
      "int32 ebs_ObjectCollection::index( const ebs_Object& ) const: function "
      "is not implemented in %s",
      classId().nameE);
}

void ebs_ObjectCollection::unload(int32 indexA, bool recursiveA) {
  if (!recursiveA) return;
  ebs_Object* objectL = (*this)[indexA];
  if (objectL != nullptr && objectL->isA(staticClassId())) {
    if (auto* collL = dynamic_cast<ebs_ObjectCollection*>(objectL)) {
      collL->unloadAll(true);
    }
  }
}

void ebs_ObjectCollection::unloadAll(bool recursiveA) {
  for (int32 i = 0; i < size(); ++i) unload(i, recursiveA);
}
