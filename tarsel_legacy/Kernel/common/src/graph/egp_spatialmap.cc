/*
 * Front end of the maps from a graph onto a landmark graph. The general map() narrows its input to
 * a spatial graph and passes it to the typed overload, which is virtual, so a derived map supplies
 * only that one and inherits the check. At this level the typed overload throws with the run-time
 * class name.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_spatialmap.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& egp_SpatialMap::staticClassId() { return egp_classIdArr[0x12]; }

ebs_Object& egp_SpatialMap::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egp_SpatialMap>(
      objectA, "ebs_Object& egp_SpatialMap::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

// A map carries no state here, so equality comes down to the class test and the cast is not
// needed.
bool egp_SpatialMap::operator==(const ebs_Object& objectA) const {
  return objectA.classId().isDerivedFrom(staticClassId());
}

void egp_SpatialMap::map(const egp_Graph& inGraphA, egp_SpatialGraph& outGraphA) const {
  // A foreign class and a failed cast both give null, so the single throw below covers both.
  const egp_SpatialGraph* spatialL = inGraphA.classId().isDerivedFrom(egp_SpatialGraph::staticClassId())
                                         ? dynamic_cast<const egp_SpatialGraph*>(&inGraphA)
                                         : nullptr;
  if (spatialL == nullptr) {
    throw ert_Error("%s:\nMapping %s -> %s not implemented in %s",
                    "void egp_SpatialMap::map( const egp_Graph& inGraphA, egp_SpatialGraph& "
                    "outGraphA ) const",
                    inGraphA.classId().nameE, outGraphA.classId().nameE, classId().nameE);
  }
  map(*spatialL, outGraphA);
}

void egp_SpatialMap::map(const egp_SpatialGraph&, egp_SpatialGraph&) const {
  throw ert_Error("%s:\nFunction is not implemented in %s",
                  "void egp_SpatialMap::map( const egp_SpatialGraph& inGraphA, egp_SpatialGraph& "
                  "outGraphA ) const",
                  classId().nameE);
}
