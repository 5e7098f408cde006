/*
 * Stores, copies and streams the parameters of the clustered searcher and refuses the operations
 * that would need clusters. Assignment, the copy constructor and read all end in the typed
 * operator=, so a new parameter has to be added there as well as in write and read. The refusals
 * share one helper, except search, which reports a missing relator instead.
 */
#include "tarsel_legacy/modules/search/vcs_randomflatcluster.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

// Being noreturn lets clusterStep end with this call and no return statement.
[[noreturn]] void vcsClusterNoThreads(const char* signatureA) {
  throw ert_Error(
      "%s:\nThis function uses the Threads library.\nPlease make sure qmx_SDK_DISABLE_THREADS is "
      "not defined",
      signatureA);
}

}  // namespace

const ebs_ClassId& vcs_RandomFlatCluster::staticClassId() { return vcs_classIdArr[0x02]; }

ebs_Object& vcs_RandomFlatCluster::operator=(const ebs_Object& objectA) {
  return operator=(ebs_assignable<vcs_RandomFlatCluster>(
      objectA, "ebs_Object& vcs_RandomFlatCluster::operator=( const ebs_Object& objectA ) : "));
}

evc_Searcher& vcs_RandomFlatCluster::operator=(const evc_Searcher& searcherA) {
  // The cast selects the ebs_Object overload; without it this function would call itself without
  // end.
  operator=(static_cast<const ebs_Object&>(searcherA));
  return *this;
}

vcs_RandomFlatCluster& vcs_RandomFlatCluster::operator=(const vcs_RandomFlatCluster& searcherA) {
  randomSeedE = searcherA.randomSeedE;
  clustersE = searcherA.clustersE;
  searchDensityE = searcherA.searchDensityE;
  return *this;
}

esm_OutStream& vcs_RandomFlatCluster::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 100);
  evc_writeField(outA, "random seed =    ", randomSeedE);
  evc_writeField(outA, "clusters =       ", clustersE);
  evc_writeField(outA, "search density = ", searchDensityE);
  return outA;
}

esm_InStream& vcs_RandomFlatCluster::read(esm_InStream& inA) {
  // Fields are read into a local object first, so a throw halfway leaves this searcher's
  // parameters as they were.
  vcs_RandomFlatCluster readL;
  evc_readHeader(inA, readL, 100);
  // The labels are those of write without the padding, and must come in the same order.
  evc_readField(inA, "random seed =", readL.randomSeedE);
  evc_readField(inA, "clusters =", readL.clustersE);
  evc_readField(inA, "search density =", readL.searchDensityE);
  operator=(readL);
  return inA;
}

void vcs_RandomFlatCluster::assign(const ebs_ObjectCollection&, const evc_Relator&) {
  vcsClusterNoThreads(
      "void vcs_RandomFlatCluster::assign( const ebs_ObjectCollection& cueArrA, const "
      "evc_Relator& relatorA )");
}

int32 vcs_RandomFlatCluster::clusterStep(float*) {
  vcsClusterNoThreads("int32 vcs_RandomFlatCluster::clusterStep()");
}

void vcs_RandomFlatCluster::saveClusterData(esm_OutStream&) const {
  vcsClusterNoThreads("void vcs_RandomFlatCluster::saveClusterData( esm_OutStream& outA ) const");
}

void vcs_RandomFlatCluster::loadClusterData(esm_InStream&) {
  vcsClusterNoThreads("void vcs_RandomFlatCluster::loadClusterData( esm_InStream& inA )");
}

int32 vcs_RandomFlatCluster::search(const evc_Cue&, int32, ebs_IntArr&, ebs_FloatArr&) const {
  throw ert_Error(
      "int32 vcs_RandomFlatCluster::search( const evc_Cue& probeA, int32 sizeA, ebs_IntArr& "
      "idxArrA, ebs_FloatArr& simArrA ) const:\nrelator missing ('assign' was not called)");
}
