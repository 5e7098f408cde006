/*
 * Holds one object under two names and lets the three fields be copied, stored and loaded
 * together. Loading fills a scratch item first and hands its fields over at the end, so a throw
 * while they are read leaves the names and the object as they were. Writing and reading must keep
 * the same labels in the same order.
 */
#include "tarsel_legacy/modules/processing/epi_shareditem.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

namespace {

constexpr int32 sharedItemVersion = 100;

}  // namespace

const ebs_ClassId& epi_SharedItem::staticClassId() { return epi_classIdArr[0x22]; }

ebs_Object& epi_SharedItem::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<epi_SharedItem>(
      objectA, "ebs_Object& epi_SharedItem::operator=( const ebs_Object& objectA ) : "));
}

epi_SharedItem& epi_SharedItem::operator=(const epi_SharedItem& itemA) {
  if (this == &itemA) return *this;
  nameE = itemA.nameE;
  maintenanceNameE = itemA.maintenanceNameE;
  sharedRefE = itemA.sharedRefE;
  return *this;
}

bool epi_SharedItem::operator==(const ebs_Object& objectA) const {
  // Looks at the class alone; items with different names or objects still compare equal.
  return objectA.isA(staticClassId());
}

esm_OutStream& epi_SharedItem::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  ebs_version(outA, staticClassId(), sharedItemVersion, false);
  evc_writeField(outA, "name = ", nameE);
  evc_writeField(outA, "maintenance name = ", maintenanceNameE);
  evc_writeField(outA, "shared ref = ", sharedRefE);
  return outA;
}

esm_InStream& epi_SharedItem::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, staticClassId(), sharedItemVersion, false);
  epi_SharedItem readL;
  evc_readField(inA, "name = ", readL.nameE);
  evc_readField(inA, "maintenance name = ", readL.maintenanceNameE);
  evc_readField(inA, "shared ref = ", readL.sharedRefE);
  nameE = readL.nameE;
  maintenanceNameE = readL.maintenanceNameE;
  // Only the inner pointer is handed over, whereas operator= assigns the whole reference.
  sharedRefE.ptrE = readL.sharedRefE.ptrE;  // the object read, not a clone
  return inA;
}

void epi_SharedItem::collectivate() {
  // An item without an object is legal and has nothing to pass the call on to.
  if (sharedRefE.ptrE) sharedRefE.ptrE->collectivate();
}

void epi_SharedItem::free() {
  nameE = "";
  maintenanceNameE = "";
  sharedRefE.clear();
}
