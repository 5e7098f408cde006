/*
 * Gives the searcher base its defaults. Taking in cues and searching them must come from a derived
 * class and throw here, while the tuning, clustering and storage hooks do nothing or report
 * neutral values. Assignment checks the class and copies nothing.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_searcher.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& evc_Searcher::staticClassId() { return evc_classIdArr[0x18]; }

ebs_Object& evc_Searcher::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<evc_Searcher>(
      objectA, "ebs_Object& evc_Searcher::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

bool evc_Searcher::operator==(const ebs_Object& objectA) const {
  // Only the argument's class counts, so two searchers with different contents compare equal
  // unless a derived class overrides this.
  return objectA.isA(staticClassId());
}

evc_Searcher& evc_Searcher::operator=(const evc_Searcher&) { return *this; }

void evc_Searcher::assign(const ebs_ObjectCollection&, const evc_Relator&) {
  throw ert_Error("%s:\nfunction is not implemented in %s",
                  "void evc_Searcher::assign( const ebs_ObjectCollection& cueArrA, const "
                  "evc_Relator& relatorA )",
                  classId().nameE);
}

bool evc_Searcher::approximation(float* valueA) const {
  // The value is optional; a null pointer still gets the answer false.
  if (valueA != nullptr) *valueA = 1.0f;
  return false;
}

// A value set here or through threshold() is dropped without an error.
void evc_Searcher::candidates(int32) {}

void evc_Searcher::threshold(float) {}

int32 evc_Searcher::search(const evc_Cue&, int32, ebs_IntArr&, ebs_FloatArr&) const {
  throw ert_Error("%s:\nfunction is not implemented in %s",
                  "int32 evc_Searcher::search( const evc_Cue& probeA, int32 sizeA,\tebs_IntArr& "
                  "idxArrA, ebs_FloatArr& simArrA ) const",
                  classId().nameE);
}

int32 evc_Searcher::clusterStep(float* progressA) {
  if (progressA != nullptr) *progressA = 1.0f;
  return 0;
}

// Writes nothing, matching loadClusterData(), which reads nothing; overrides must keep the two in
// step.
void evc_Searcher::saveClusterData(esm_OutStream&) const {}

void evc_Searcher::loadClusterData(esm_InStream&) {}
