/*
 * Groups cues into clusters and compares clusters, mostly by handing the work on. Creating and
 * assigning go to a sow-grow clusterer built from this object's settings for each call, with the
 * similarity relator supplied by the caller. Comparing goes to the shared cluster comparison
 * functions and uses the cues' own sim() instead. Settings can be written to a stream but not read
 * back.
 */
#include "tarsel_legacy/modules/facefinder/vfr_advancedsowgrowrelator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vfr_clustercompare.h"
#include "tarsel_legacy/modules/facefinder/vfr_retiredrelator.h"
#include "tarsel_legacy/modules/facefinder/vfr_sowgrowclusterer.h"
#include "tarsel_legacy/modules/facefinder/vfr_stdclusterrelator.h"

namespace {

// The sow-grow clusterer with the relator's thresholds and caps.
vfr_SowGrowClusterer advancedSowGrowClusterer(const vfr_AdvancedSowGrowRelator& relatorA) {
  // Built anew on each call, so a changed threshold or cap takes effect at the next call. The
  // compare cap and the two norms are not passed on, as they serve the comparisons below.
  vfr_SowGrowClusterer clustererL;
  clustererL.simThrE = relatorA.simThrE;
  clustererL.maxSimThrE = relatorA.maxSimThrE;
  clustererL.fuseThrE = relatorA.fuseThrE;
  clustererL.createClustersPairsCapE = relatorA.createClustersPairsCapE;
  clustererL.assignClustersPairsCapE = relatorA.assignClustersPairsCapE;
  return clustererL;
}

// Gives evc_Cue::sim() the shape of a vfr_CueSim; the first cue is the one whose sim() runs, which
// matters if a cue class is not symmetric.
float advancedSowGrowOwnSim(const evc_Cue& aA, const evc_Cue& bA) { return aA.sim(bA); }

}  // namespace

const ebs_ClassId& vfr_AdvancedSowGrowRelator::staticClassId() { return vfr_classIdArr[0x32]; }

ebs_Object& vfr_AdvancedSowGrowRelator::operator=(const ebs_Object& objectA) {
  // ebs_assignable() yields this class's type, so the call resolves to the typed overload below,
  // which does the copying.
  operator=(ebs_assignable<vfr_AdvancedSowGrowRelator>(
      objectA,
      "ebs_Object& vfr_AdvancedSowGrowRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& vfr_AdvancedSowGrowRelator::operator=(const evc_Relator& relatorA) {
  // The cast picks the class-checking overload; without it this function would call itself without
  // end.
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfr_AdvancedSowGrowRelator& vfr_AdvancedSowGrowRelator::operator=(
    const vfr_AdvancedSowGrowRelator& objectA) {
  // Only plain values are copied, so self-assignment needs no test. The copy constructor relies on
  // this list too.
  simThrE = objectA.simThrE;
  maxSimThrE = objectA.maxSimThrE;
  fuseThrE = objectA.fuseThrE;
  createClustersPairsCapE = objectA.createClustersPairsCapE;
  assignClustersPairsCapE = objectA.assignClustersPairsCapE;
  compareClustersPairsCapE = objectA.compareClustersPairsCapE;
  compareClustersNormE = objectA.compareClustersNormE;
  compareToClusterNormE = objectA.compareToClusterNormE;
  return *this;
}

esm_OutStream& vfr_AdvancedSowGrowRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "sim thr =                    ", simThrE);
  evc_writeField(outA, "max sim thr =                ", maxSimThrE);
  evc_writeField(outA, "fuse thr =                   ", fuseThrE);
  evc_writeField(outA, "create clusters pairs cap =  ", createClustersPairsCapE);
  evc_writeField(outA, "assign clusters pairs cap =  ", assignClustersPairsCapE);
  evc_writeField(outA, "compare clusters pairs cap = ", compareClustersPairsCapE);
  vfr_writeNormField(outA, "compare clusters norm =      ", compareClustersNormE);
  vfr_writeNormField(outA, "compare to cluster norm =    ", compareToClusterNormE);
  return outA;
}

esm_InStream& vfr_AdvancedSowGrowRelator::read(esm_InStream&) {
  // There is no return statement after this call, so vfr_throwRetired() must not return.
  vfr_throwRetired("esm_InStream& vfr_AdvancedSowGrowRelator::read( esm_InStream& inA )",
                   "vfr_AdvancedSowGrowRelator", "RELstd_101", "RELstd_102");
}

int32 vfr_AdvancedSowGrowRelator::createClusters(const ebs_ObjectCollection& cueArrA,
                                                 const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                                 float thrA, int32 maxClusterSizeA) const {
  // thrA and maxClusterSizeA come from the caller and are passed along beside the object's own
  // thresholds.
  return advancedSowGrowClusterer(*this).createClusters(cueArrA, relatorA, idArrA, thrA,
                                                        maxClusterSizeA);
}

int32 vfr_AdvancedSowGrowRelator::assignClusters(const ebs_ObjectCollection& cueArrA,
                                                 const evc_Relator& relatorA, ebs_IntArr& idArrA,
                                                 float thrA) const {
  return advancedSowGrowClusterer(*this).assignClusters(cueArrA, relatorA, idArrA, thrA);
}

float vfr_AdvancedSowGrowRelator::compareClusters(const ebs_ObjectCollection& cluster1A,
                                                  const ebs_ObjectCollection& cluster2A) const {
  // With the default cap of 10000, clusters of 50 and 100 cues have 5000 pairs and all are
  // compared. Clusters of 100 and 100 reach the cap, so 10000 pairs are sampled.
  return vfr_compareClusters(advancedSowGrowOwnSim, cluster1A, cluster2A,
                             compareClustersPairsCapE, compareClustersNormE);
}

float vfr_AdvancedSowGrowRelator::compareToCluster(const evc_Cue& cueA,
                                                   const ebs_ObjectCollection& clusterA) const {
  // No cap applies here. With the default max norm the result starts from 0, so a cue with only
  // negative similarities gets 0.
  return vfr_compareToCluster(advancedSowGrowOwnSim, cueA, clusterA, compareToClusterNormE);
}
