/*
 * Adapts the landmark similarity function to the graph metric interface. The metric holds no
 * settings, so assignment only checks the class and the stored form has no values beyond the base
 * part and the version.
 */
#include "tarsel_legacy/Kernel/common/src/graph/egp_stdgraphmetric.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_graphalt.h"

const ebs_ClassId& egp_StdGraphMetric::staticClassId() { return egp_classIdArr[0x15]; }

ebs_Object& egp_StdGraphMetric::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<egp_StdGraphMetric>(
      objectA, "ebs_Object& egp_StdGraphMetric::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

float egp_StdGraphMetric::sim(const egp_Graph& graph1A, const egp_Graph& graph2A) const {
  // Casting pointers rather than references turns a wrong class into null instead of
  // std::bad_cast, so one error serves both arguments.
  const egp_SpatialGraph* graph1L = dynamic_cast<const egp_SpatialGraph*>(&graph1A);
  const egp_SpatialGraph* graph2L = dynamic_cast<const egp_SpatialGraph*>(&graph2A);
  if (graph1L == nullptr || graph2L == nullptr) {
    throw ert_Error("%s:\nboth graphs must be egp_SpatialGraph",
                    "float egp_StdGraphMetric::sim( const egp_Graph& graph1A, const egp_Graph& "
                    "graph2A ) const");
  }
  return egp_spatialSim(*graph1L, *graph2L);
}

esm_OutStream& egp_StdGraphMetric::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  // The version follows the base part, and read() has to take them in the same order with the same
  // number, 100 for 1.00.
  ebs_version(outA, classId(), 100, true);
  return outA;
}

esm_InStream& egp_StdGraphMetric::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  ebs_version(inA, classId(), 100, true);
  return inA;
}
