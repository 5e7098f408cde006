/*
 * Scores two cues where either may be a group, by reducing the member similarities to one number
 * with the rule in simTypeE. sim opens one group per call and calls itself for each member until
 * both sides are single cues, which go to the sub relator or, without one, to the cue's own sim.
 * Two groups are therefore reduced in two stages, the second group inside the first; with the
 * median, swapping the cues can change the result.
 */
#include "tarsel_legacy/modules/facefinder/vfr_grouprelator.h"

#include <algorithm>
#include <cmath>

#include "tarsel_legacy/Kernel/common/src/cue/evc_fieldform.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/facefinder/vfr_groupcue.h"
#include "tarsel_legacy/modules/featurespace/vfs_members.h"

const ebs_ClassId& vfr_GroupRelator::staticClassId() { return vfr_classIdArr[0x18]; }

ebs_Object& vfr_GroupRelator::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<vfr_GroupRelator>(
      objectA, "ebs_Object& vfr_GroupRelator::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_Relator& vfr_GroupRelator::operator=(const evc_Relator& relatorA) {
  operator=(static_cast<const ebs_Object&>(relatorA));
  return *this;
}

vfr_GroupRelator& vfr_GroupRelator::operator=(const vfr_GroupRelator& relatorA) {
  if (&relatorA == this) return *this;
  simTypeE = relatorA.simTypeE;
  negSimHandlingE = relatorA.negSimHandlingE;
  subRelatorE = relatorA.subRelatorE;
  return *this;
}

esm_OutStream& vfr_GroupRelator::write(esm_OutStream& outA) const {
  evc_writeHeader(outA, *this, 101);
  if (outA.ascii()) outA.write("sim type = ");
  vfr_write(outA, simTypeE);
  if (outA.ascii()) outA.write("\n");
  evc_writeField(outA, "neg sim handling = ", negSimHandlingE);
  evc_writeField(outA, "sub relator = ", subRelatorE);
  return outA;
}

esm_InStream& vfr_GroupRelator::read(esm_InStream& inA) {
  // A fresh object, so a field missing from the stream gets its default and an error leaves this
  // relator as it was.
  vfr_GroupRelator readL;
  const int32 versionL = evc_readHeader(inA, readL, 101);
  if (inA.ascii()) inA.check("sim type =");
  vfr_read(inA, readL.simTypeE);
  if (versionL >= 101) {
    evc_readField(inA, "neg sim handling =", readL.negSimHandlingE);
  } else {
    // Version 1.00 has another number in this place; it is read to keep the stream in step and
    // then dropped.
    int32 subDimL = 0;
    evc_readField(inA, "sub dim =", subDimL);
  }
  evc_readField(inA, "sub relator =", readL.subRelatorE);
  // The sub relator is otherwise taken as a relator unchecked when two single
  // cues are compared; a stored object of another class is refused here.
  vfs_checkRef(readL.subRelatorE, evc_Relator::staticClassId(), false,
               "esm_InStream& vfr_GroupRelator::read( esm_InStream& inA )", "sub relator");
  operator=(readL);
  return inA;
}

float vfr_GroupRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  const vfr_GroupCue* group1L = vfr_asGroupCue(cue1A);
  // Looked up only when the first cue is no group; if both are, the recursive calls open the
  // second one.
  const vfr_GroupCue* group2L = group1L == nullptr ? vfr_asGroupCue(cue2A) : nullptr;
  if (group1L == nullptr && group2L == nullptr) {
    const evc_Relator* subL = dynamic_cast<const evc_Relator*>(subRelatorE.ptrE.get());
    return subL != nullptr ? subL->sim(cue1A, cue2A) : cue1A.sim(cue2A);
  }
  // Two single cues have returned by now, so this combination is refused only once a group is
  // involved.
  if (negSimHandlingE &&
      (simTypeE == vfr_GS_RMS || simTypeE == vfr_GS_RMC || simTypeE == vfr_GS_MED)) {
    throw ert_Error(
        "float vfr_GroupRelator::sim( const evc_Cue& cue1A, const evc_Cue& cue2A ) const:\n neg "
        "sim handling not implemented for %s",
        vfr_name(simTypeE));
  }
  const int32 countL = group1L != nullptr ? group1L->size() : group2L->size();
  ebs_FloatArr simsL;
  simsL.size(countL);
  for (int32 i = 0; i < countL; ++i) {
    simsL[i] = group1L != nullptr ? sim(group1L->cue(i), cue2A) : sim(cue1A, group2L->cue(i));
  }
  switch (simTypeE) {
    case vfr_GS_AVG: {
      // Negative values are left out of both sum and count: 0.6, -0.2 and 0.3 give 0.45. If none
      // remain the result is -1, which an enclosing average skips in turn.
      if (negSimHandlingE) {
        float sumL = 0.0f;
        int32 usedL = 0;
        for (int32 i = 0; i < countL; ++i) {
          if (simsL[i] < 0.0f) continue;
          sumL += simsL[i];
          ++usedL;
        }
        return usedL > 0 ? sumL / static_cast<float>(usedL) : -1.0f;
      }
      float sumL = 0.0f;
      for (int32 i = 0; i < countL; ++i) sumL += simsL[i];
      // Here negatives count: the same three values give 0.7 / 3, about 0.23. A sum of 0 or less
      // yields 0, which also avoids dividing by zero for an empty group.
      return sumL > 0.0f ? sumL / static_cast<float>(countL) : 0.0f;
    }
    case vfr_GS_RMS: {
      float sumL = 0.0f;
      // Squaring drops the sign, so -0.3 weighs as much as 0.3.
      for (int32 i = 0; i < countL; ++i) sumL += simsL[i] * simsL[i];
      return sumL > 0.0f ? std::sqrt(sumL / static_cast<float>(countL)) : 0.0f;
    }
    case vfr_GS_RMC: {
      float sumL = 0.0f;
      for (int32 i = 0; i < countL; ++i) sumL += simsL[i] * simsL[i] * simsL[i];
      // Cubes keep their sign, so the sum can be negative, and pow with a fractional exponent
      // would give NaN for it. Values 0.5 and -0.3 give a mean cube of 0.049 and a result near
      // 0.37.
      return sumL > 0.0f
                 ? static_cast<float>(std::pow(static_cast<double>(sumL / static_cast<float>(countL)), 0.3333))
                 : 0.0f;
    }
    case vfr_GS_MAX: {
      if (countL == 0) return 0.0f;
      // Starts at the lowest float so that a group of negative values keeps its sign: -0.4 and
      // -0.1 give -0.1, where vfr_GroupCue::sim would return 0.
      float bestL = -3.4028235e38f;
      for (int32 i = 0; i < countL; ++i) bestL = std::max(bestL, simsL[i]);
      return bestL;
    }
    case vfr_GS_MED:
      return simsL.percentile(0.5f);
    default:
      return 0.0f;
  }
}
