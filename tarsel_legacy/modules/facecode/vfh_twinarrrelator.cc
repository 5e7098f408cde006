/*
 * Turns a probe and a gallery into one score per entry, working in place on the caller's array:
 * the first stage fills it, and the band loop then overwrites the scores one by one. The stages
 * are references to other objects, checked for their class when sim runs and not when they are
 * set, so a wrongly configured object can be built, copied and stored and fails at its first
 * comparison. The rest copies the settings and carries them through the streams, where writing and
 * reading must keep the same field order.
 */
#include "tarsel_legacy/modules/facecode/vfh_twinarrrelator.h"

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_version.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facecode/vfh_convertermodel.h"
#include "tarsel_legacy/modules/facefinder/vfr_featurevectorcreator.h"
#include "tarsel_legacy/modules/featurespace/vfs_simnormer.h"

namespace {

constexpr const char* twinArrSimSignature =
    "void vfh_TwinArrRelator::sim( const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA, ebs_FloatArr& "
    "simArrA ) const";

// Gallery element |indexA| as a cue. The elements are otherwise taken as
// cues unchecked; another object would be compared as a cue it is not.
const evc_Cue& twinArrElement(const ebs_ObjectCollection& cueArrA, int32 indexA) {
  // The index and the class name go into the message, so a mixed gallery can be traced to the
  // entry at fault, as in "gallery element 0 (ebs_FloatArr) is no cue".
  const evc_Cue* cueL = evc_asCue(cueArrA[indexA]);
  if (cueL == nullptr) {
    throw ert_Error("%s:\ngallery element %i (%s) is no cue", twinArrSimSignature, indexA,
                    cueArrA.classId(indexA).nameE);
  }
  return *cueL;
}

void twinArrWrite(esm_OutStream& outA, const char* labelA, const ebs_ObjectRef& refA) {
  // Padding to 19 puts the values in one column with those of the mapping, which is written with
  // the same width: "rel 1 ref =" has 11 characters and gets 8 blanks.
  evc_writeField(outA, vfr_paddedLabel(labelA, 19).c_str(), refA);
}

}  // namespace

const ebs_ClassId& vfh_TwinArrRelator::staticClassId() { return vfh_classIdArr[0x1a]; }

ebs_Object& vfh_TwinArrRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfh_TwinArrRelator>(
      objectA, "ebs_Object& vfh_TwinArrRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_ArrRelator& vfh_TwinArrRelator::operator=(const evc_ArrRelator& relatorA) {
  // The cast selects the overload that checks the class; without it this operator would call
  // itself without end.
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfh_TwinArrRelator& vfh_TwinArrRelator::operator=(const vfh_TwinArrRelator& relatorA) {
  if (&relatorA == this) return *this;
  rel1RefE = relatorA.rel1RefE;
  simNormer1RefE = relatorA.simNormer1RefE;
  rel2RefE = relatorA.rel2RefE;
  simNormer2RefE = relatorA.simNormer2RefE;
  mappingE = relatorA.mappingE;
  return *this;
}

esm_OutStream& vfh_TwinArrRelator::write(esm_OutStream& outA) const {
  evc_ArrRelator::write(outA);
  ebs_version(outA, staticClassId(), 100, true);
  twinArrWrite(outA, "rel 1 ref =", rel1RefE);
  twinArrWrite(outA, "sim normer 1 ref =", simNormer1RefE);
  twinArrWrite(outA, "rel 2 ref =", rel2RefE);
  twinArrWrite(outA, "sim normer 2 ref =", simNormer2RefE);
  mappingE.write(outA, 19, 19);
  return outA;
}

esm_InStream& vfh_TwinArrRelator::read(esm_InStream& inA) {
  vfh_TwinArrRelator readL;
  // Everything is read into a temporary and assigned at the end, so a stream that fails halfway
  // leaves this object as it was.
  readL.evc_ArrRelator::read(inA);
  ebs_version(inA, staticClassId(), 100, true);
  evc_readField(inA, "rel 1 ref =", readL.rel1RefE);
  evc_readField(inA, "sim normer 1 ref =", readL.simNormer1RefE);
  evc_readField(inA, "rel 2 ref =", readL.rel2RefE);
  evc_readField(inA, "sim normer 2 ref =", readL.simNormer2RefE);
  readL.mappingE.read(inA);
  operator=(readL);
  return inA;
}

void vfh_TwinArrRelator::sim(const evc_Cue& cueA, const ebs_ObjectCollection& cueArrA,
                             ebs_FloatArr& simArrA) const {
  const int32 countL = cueArrA.size();
  simArrA.size(countL);
  // An empty reference becomes null here and ends in the same error as an object of the wrong
  // class.
  const ebs_Object* rel1L = rel1RefE.empty() ? nullptr : rel1RefE.ptrE.get();
  if (rel1L != nullptr && rel1L->isA(evc_Relator::staticClassId())) {
    const auto& relatorL = dynamic_cast<const evc_Relator&>(*rel1L);
    for (int32 i = 0; i < countL; ++i) simArrA[i] = relatorL.sim(cueA, twinArrElement(cueArrA, i));
  } else if (rel1L != nullptr && rel1L->isA(evc_ArrRelator::staticClassId())) {
    // The whole gallery is handed over in one call, even when it is empty. This class then checks
    // that an element is a cue just for the entries that reach the second stage.
    dynamic_cast<const evc_ArrRelator&>(*rel1L).sim(cueA, cueArrA, simArrA);
  } else {
    throw ert_Error("%s:\n: rel1RefE must either be evc_Relator or evc_ArrRelator", twinArrSimSignature);
  }
  const vfs_SimNormer* normer1L = vfh_optionalRef<vfs_SimNormer>(simNormer1RefE, "sim normer 1 ref", twinArrSimSignature);
  if (normer1L != nullptr) normer1L->norm(simArrA);
  // This check comes after the first stage and its normer, so on a throw simArrA already holds
  // first-stage scores. It applies to an empty gallery as well.
  if (rel2RefE.empty() || !rel2RefE.ptrE->isA(evc_Relator::staticClassId())) {
    throw ert_Error("%s:\n: rel2RefE must be evc_Relator", twinArrSimSignature);
  }
  const auto& rel2L = dynamic_cast<const evc_Relator&>(*rel2RefE.ptrE);
  // The first stage's scores are otherwise read one per gallery cue; an
  // array relator or normer that left fewer would be read past their end.
  if (simArrA.size() != countL) {
    throw ert_Error("%s:\nthe first stage gave %i scores for %i cues", twinArrSimSignature, simArrA.size(), countL);
  }
  for (int32 i = 0; i < countL; ++i) {
    // The score is taken out before its slot is overwritten. It is the normed one, so a first
    // normer shifts which entries count as ambiguous.
    const float s1L = simArrA[i];
    if (!mappingE.inBand(s1L)) {
      simArrA[i] = mappingE.outside(s1L);
      continue;
    }
    const float s2L = rel2L.sim(cueA, twinArrElement(cueArrA, i));
    // A negative second score, such as the -1 for a missing second code, means there is nothing to
    // combine; NaN fails the comparison too and also falls back to the first score.
    simArrA[i] = s2L >= 0.0f ? mappingE.withSecond(s1L, s2L) : mappingE.firstOnly(s1L);
  }
  // Runs over the finished array, in which scores from outside the band, combined scores and
  // first-only scores stand side by side.
  const vfs_SimNormer* normer2L = vfh_optionalRef<vfs_SimNormer>(simNormer2RefE, "sim normer 2 ref", twinArrSimSignature);
  if (normer2L != nullptr) normer2L->norm(simArrA);
}
