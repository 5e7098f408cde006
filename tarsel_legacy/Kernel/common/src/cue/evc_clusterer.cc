/*
 * Supplies the class record, class-based equality and empty assignment that concrete clusterers
 * inherit.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_clusterer.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& evc_Clusterer::staticClassId() { return evc_classIdArr[0x16]; }

ebs_Object& evc_Clusterer::operator=(const ebs_Object& objectA) {
  // The cast result has the static type evc_Clusterer, which selects the typed overload and avoids
  // recursion.
  operator=(ebs_assignable<evc_Clusterer>(
      objectA, "ebs_Object& evc_Clusterer::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool evc_Clusterer::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}

evc_Clusterer& evc_Clusterer::operator=(const evc_Clusterer&) { return *this; }
