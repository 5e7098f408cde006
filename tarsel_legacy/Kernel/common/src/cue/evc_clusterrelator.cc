/*
 * Supplies the class record, class-based equality and empty assignment that concrete cluster
 * relators inherit.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_clusterrelator.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& evc_ClusterRelator::staticClassId() { return evc_classIdArr[0x17]; }

ebs_Object& evc_ClusterRelator::operator=(const ebs_Object& objectA) {
  // The cast result has the static type evc_ClusterRelator, which selects the typed overload and
  // avoids recursion.
  operator=(ebs_assignable<evc_ClusterRelator>(
      objectA, "ebs_Object& evc_ClusterRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool evc_ClusterRelator::operator==(const ebs_Object& objectA) const {
  return objectA.isA(staticClassId());
}

evc_ClusterRelator& evc_ClusterRelator::operator=(const evc_ClusterRelator&) { return *this; }
