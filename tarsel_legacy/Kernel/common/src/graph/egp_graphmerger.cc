/*
 * Supplies the class record, the general assignment and comparison, and a merge by value that
 * hands its work to the pure virtual form. This base holds no state, so assignment and equality
 * look at the argument's class alone.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphmerger.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& egp_GraphMerger::staticClassId() { return egp_classIdArr[0x16]; }

ebs_Object& egp_GraphMerger::operator=(const ebs_Object& objectA) {
  // The cast result has the merger type, so this picks the typed operator= and does not call
  // itself again.
  operator=(ebs_assignable<egp_GraphMerger>(
      objectA, "ebs_Object& egp_GraphMerger::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool egp_GraphMerger::operator==(const ebs_Object& objectA) const {
  // Derivation is enough, so mergers of different classes compare equal too.
  return objectA.classId().isDerivedFrom(staticClassId());
}

egp_SpatialGraph egp_GraphMerger::merge(const egp_SpatialGraph& graph1A,
                                        const egp_SpatialGraph& graph2A) {
  egp_SpatialGraph outL;
  merge(graph1A, graph2A, outL);
  return outL;
}
