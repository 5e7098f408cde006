/*
 * Keeps shared items in a list that can be stored, loaded and searched by name. Handing out an
 * object goes through the same front-to-back search as finding a position, so the first of several
 * items with equal names wins in both.
 */
#include "tarsel_legacy/modules/processing/epi_shareditemmanager.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 sharedItemManagerVersion = 100;

}  // namespace

const ebs_ClassId& epi_SharedItemManager::staticClassId() { return epi_classIdArr[0x23]; }

ebs_Object& epi_SharedItemManager::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<epi_SharedItemManager>(
      objectA, "ebs_Object& epi_SharedItemManager::operator=( const ebs_Object& objectA ) : "));
}

epi_SharedItemManager& epi_SharedItemManager::operator=(const epi_SharedItemManager& managerA) {
  if (this != &managerA) listE = managerA.listE;
  return *this;
}

bool epi_SharedItemManager::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}

esm_OutStream& epi_SharedItemManager::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), sharedItemManagerVersion, false);
  evc_writeField(outA, "shared item list = ", listE);
  return outA;
}

esm_InStream& epi_SharedItemManager::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), sharedItemManagerVersion, false);
  ebs_ObjectList readL;
  evc_readField(inA, "shared item list = ", readL);
  // Reached only once the whole field has been read, so a throw before it leaves the old list in
  // place.
  listE.listE = readL.listE;
  return inA;
}

int32 epi_SharedItemManager::find(const ebs_String& nameA) const {
  for (int32 i = 0; i < listE.size(); ++i) {
    // Null entries and those of other classes are passed over but still count as positions.
    const auto* itemL = dynamic_cast<const epi_SharedItem*>(listE[i]);
    if (itemL != nullptr && itemL->nameE == nameA) return i;
  }
  return -1;
}

ebs_ObjectPtr epi_SharedItemManager::sharedObject(const ebs_String& nameA) const {
  int32 indexL = find(nameA);
  if (indexL < 0) return ebs_ObjectPtr();
  // No second check is needed: find returns only positions whose entry passed the dynamic cast.
  return static_cast<const epi_SharedItem*>(listE[indexL])->sharedRefE.ptrE;
}
