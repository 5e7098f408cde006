/*
 * Gives the array of 3D clusters its copying, comparison and stored form by handing each to the
 * shared cluster-array templates. Both assignments end in the same copy.
 */
#include "tarsel_legacy/Kernel/common/src/graph/ege_cluster3darr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/graph/ege_clusterarrform.h"

const ebs_ClassId& ege_Cluster3DArr::staticClassId() { return ege_classIdArr[0x0c]; }

ebs_Object& ege_Cluster3DArr::operator=(const ebs_Object& objectA) {
  // The checked result has the array's own type, so this picks the typed assignment and doesn't
  // call itself again.
  operator=(ebs_assignable<ege_Cluster3DArr>(
      objectA, "ebs_Object& ege_Cluster3DArr::operator=( const ebs_Object& objectA ): "));
  return *this;
}

ege_Cluster3DArr& ege_Cluster3DArr::operator=(const ege_Cluster3DArr& arrA) {
  ege_copyClusters(*this, arrA);
  return *this;
}

bool ege_Cluster3DArr::operator==(const ebs_Object& objectA) const {
  return ege_equalClusters(*this, objectA);
}

esm_OutStream& ege_Cluster3DArr::write(esm_OutStream& outA) const {
  ege_writeClusters(outA, *this);
  return outA;
}

esm_InStream& ege_Cluster3DArr::read(esm_InStream& inA) {
  ege_readClusters(inA, *this, "esm_InStream& ege_Cluster3DArr::read( esm_InStream& inA )");
  return inA;
}
