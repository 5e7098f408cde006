/*
 * Makes an array of 2D clusters a storable object by handing copying, comparison, writing and
 * reading to helpers shared by cluster arrays. Assignment from a general object first passes a
 * checked conversion, which is given the signature for its error text, and then the typed
 * assignment, so the copying itself is done in one place.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster2darr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_clusterarrform.h"

const ebs_ClassId& ege_Cluster2DArr::staticClassId() { return ege_classIdArr[0x0d]; }

ebs_Object& ege_Cluster2DArr::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ege_Cluster2DArr>(
      objectA, "ebs_Object& ege_Cluster2DArr::operator=( const ebs_Object& objectA ): "));
  return *this;
}

ege_Cluster2DArr& ege_Cluster2DArr::operator=(const ege_Cluster2DArr& arrA) {
  ege_copyClusters(*this, arrA);
  return *this;
}

bool ege_Cluster2DArr::operator==(const ebs_Object& objectA) const {
  return ege_equalClusters(*this, objectA);
}

esm_OutStream& ege_Cluster2DArr::write(esm_OutStream& outA) const {
  ege_writeClusters(outA, *this);
  return outA;
}

esm_InStream& ege_Cluster2DArr::read(esm_InStream& inA) {
  ege_readClusters(inA, *this, "esm_InStream& ege_Cluster2DArr::read( esm_InStream& inA )");
  return inA;
}
