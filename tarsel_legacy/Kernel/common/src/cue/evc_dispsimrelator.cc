/*
 * Obtains a similarity as the return value of disp, whose displacement goes into a local vector
 * and is dropped.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_dispsimrelator.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& evc_DispSimRelator::staticClassId() { return evc_classIdArr[0x0B]; }

float evc_DispSimRelator::sim(const evc_Cue& cue1A, const evc_Cue& cue2A) const {
  ets_Float2DVec vecL(0.0f, 0.0f);
  return disp(cue1A, cue2A, vecL);
}
