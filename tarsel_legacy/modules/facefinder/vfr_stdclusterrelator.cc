/*
 * Holds the settings for comparing clusters of cues (a pair cap and two norms), together with
 * their stored form. The two compare methods keep no state: each wraps the caller's relator in a
 * lambda and hands it, with the settings, to a shared comparison function. Reading and both
 * polymorphic assignments end in the one member-wise assignment, so a new setting must be added
 * there as well as in write and read.
 */
#include "tarsel_legacy/modules/facefinder/vfr_stdclusterrelator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/modules/facefinder/vfr_clustercompare.h"

void vfr_readNormField(esm_InStream& inA, const char* labelA, vfr_SimNorm& valueA) {
  // Only the text form carries labels, so a binary stream is told apart by field order alone.
  if (inA.ascii()) inA.check(labelA);
  vfr_read(inA, valueA);
}

void vfr_writeNormField(esm_OutStream& outA, const char* labelA, vfr_SimNorm valueA) {
  if (outA.ascii()) outA.write(labelA);
  vfr_write(outA, valueA);
  if (outA.ascii()) outA.write("\n");
}

const ebs_ClassId& vfr_StdClusterRelator::staticClassId() { return vfr_classIdArr[0x35]; }

ebs_Object& vfr_StdClusterRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_StdClusterRelator>(
      objectA, "ebs_Object& vfr_StdClusterRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_ClusterRelator& vfr_StdClusterRelator::operator=(const evc_ClusterRelator& objectA) {
  // The cast selects the class-checking overload; without it this operator would call itself
  // endlessly.
  operator=(static_cast<const ebs_Object&>(objectA));
  return *this;
}

vfr_StdClusterRelator& vfr_StdClusterRelator::operator=(const vfr_StdClusterRelator& objectA) {
  compareClustersPairsCapE = objectA.compareClustersPairsCapE;
  compareClustersNormE = objectA.compareClustersNormE;
  compareToClusterNormE = objectA.compareToClusterNormE;
  return *this;
}

esm_OutStream& vfr_StdClusterRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "compare clusters pairs cap = ", compareClustersPairsCapE);
  vfr_writeNormField(outA, "compare clusters norm =      ", compareClustersNormE);
  vfr_writeNormField(outA, "compare to cluster norm =    ", compareToClusterNormE);
  return outA;
}

esm_InStream& vfr_StdClusterRelator::read(esm_InStream& inA) {
  // Fields go into a temporary first, so a read that throws halfway leaves this object as it was.
  vfr_StdClusterRelator readL;
  evc_readHeader(inA, readL, 100);
  evc_readField(inA, "compare clusters pairs cap =", readL.compareClustersPairsCapE);
  vfr_readNormField(inA, "compare clusters norm =", readL.compareClustersNormE);
  vfr_readNormField(inA, "compare to cluster norm =", readL.compareToClusterNormE);
  operator=(readL);
  return inA;
}

float vfr_StdClusterRelator::compareClusters(const evc_Relator& relatorA,
                                             const ebs_ObjectCollection& cluster1A,
                                             const ebs_ObjectCollection& cluster2A) const {
  return vfr_compareClusters(
      [&relatorA](const evc_Cue& aA, const evc_Cue& bA) { return relatorA.sim(aA, bA); },
      cluster1A, cluster2A, compareClustersPairsCapE, compareClustersNormE);
}

float vfr_StdClusterRelator::compareToCluster(const evc_Relator& relatorA, const evc_Cue& cueA,
                                              const ebs_ObjectCollection& clusterA) const {
  // No cap is passed on here: compareClustersPairsCapE limits only comparisons between two
  // clusters.
  return vfr_compareToCluster(
      [&relatorA](const evc_Cue& aA, const evc_Cue& bA) { return relatorA.sim(aA, bA); }, cueA,
      clusterA, compareToClusterNormE);
}
