/*
 * Scores a probe cue against a collection in two stages: the configured relator, or the base class
 * without one, fills the score array, and the configured normer then reworks it in place. Both
 * members are optional references whose classes are checked on assignment and on reading, so sim
 * only has to tell whether they are set.
 */
#include "tarsel_legacy/modules/featurespace/vfs_relatorsimnormerarrrelator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"
#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

namespace {

void relatorSimNormerCheck(const vfs_RelatorSimNormerArrRelator& relatorA,
                           const char* signatureA) {
  // Passing false lets an empty reference through, because sim has a path for either member being
  // absent.
  vfs_checkRef(relatorA.relatorE, evc_Relator::staticClassId(), false, signatureA, "relator");
  vfs_checkRef(relatorA.simNormerE, vfs_SimNormer::staticClassId(), false, signatureA,
               "sim normer");
}

}  // namespace

const ebs_ClassId& vfs_RelatorSimNormerArrRelator::staticClassId() {
  return vfs_classIdArr[0x1A];
}

ebs_Object& vfs_RelatorSimNormerArrRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfs_RelatorSimNormerArrRelator>(
      objectA,
      "ebs_Object& vfs_RelatorSimNormerArrRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_ArrRelator& vfs_RelatorSimNormerArrRelator::operator=(const evc_ArrRelator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfs_RelatorSimNormerArrRelator& vfs_RelatorSimNormerArrRelator::operator=(
    const vfs_RelatorSimNormerArrRelator& relatorA) {
  if (&relatorA == this) return *this;
  // Both members are checked before either is assigned, so a wrong class cannot leave a new
  // relator paired with the old normer.
  relatorSimNormerCheck(relatorA,
                        "vfs_RelatorSimNormerArrRelator& vfs_RelatorSimNormerArrRelator::operator=( "
                        "const vfs_RelatorSimNormerArrRelator& relatorA )");
  relatorE = relatorA.relatorE;
  simNormerE = relatorA.simNormerE;
  return *this;
}

esm_OutStream& vfs_RelatorSimNormerArrRelator::write(esm_OutStream& outA) const {
  // The base class's part comes first, then this class's own version and fields; read consumes
  // them in the same order.
  evc_ArrRelator::write(outA);
  ebs_version(outA, classId(), 100, true);
  evc_writeField(outA, "relator =    ", relatorE);
  evc_writeField(outA, "sim normer = ", simNormerE);
  return outA;
}

esm_InStream& vfs_RelatorSimNormerArrRelator::read(esm_InStream& inA) {
  evc_ArrRelator::read(inA);
  ebs_version(inA, classId(), 100, true);
  // The fields go into a fresh object. The assignment at the end copies just the two references,
  // so the base part already read into this object is kept.
  vfs_RelatorSimNormerArrRelator readL;
  evc_readField(inA, "relator =", readL.relatorE);
  evc_readField(inA, "sim normer =", readL.simNormerE);
  // Checking here makes the error name read; the assignment below would otherwise report the same
  // fault under its own signature.
  relatorSimNormerCheck(readL,
                        "esm_InStream& vfs_RelatorSimNormerArrRelator::read( esm_InStream& inA )");
  operator=(readL);
  return inA;
}

void vfs_RelatorSimNormerArrRelator::sim(const evc_Cue& cueA,
                                         const ebs_ObjectCollection& cueArrA,
                                         ebs_FloatArr& simArrA) const {
  const evc_Relator* relatorL = vfs_as<evc_Relator>(relatorE);
  if (relatorL != nullptr) {
    const int32 nL = cueArrA.size();
    // The array takes the collection's size up front, and score i belongs to element i. An empty
    // collection gives an empty array, which still goes to the normer.
    simArrA.size(nL);
    for (int32 i = 0; i < nL; ++i) {
      // The elements are otherwise related as cues unchecked; another object
      // would be compared as a cue it is not.
      const evc_Cue* cueL = evc_asCue(cueArrA[i]);
      // A throw at element i leaves the scores before it written and the normer not run.
      if (cueL == nullptr) {
        throw ert_Error(
            "void vfs_RelatorSimNormerArrRelator::sim( const evc_Cue& cueA, const "
            "ebs_ObjectCollection& cueArrA, ebs_FloatArr& simArrA ) const: element %i is no cue",
            i);
      }
      simArrA.dataE[i] = relatorL->sim(cueA, *cueL);
    }
  } else {
    evc_ArrRelator::sim(cueA, cueArrA, simArrA);
  }
  // The normer receives the whole array, so it runs once, after the last score is in place,
  // whichever branch produced the scores.
  const vfs_SimNormer* normerL = vfs_as<vfs_SimNormer>(simNormerE);
  if (normerL != nullptr) normerL->norm(simArrA);
}
