/*
 * Ties the training parameter base to its class record; the general assignment checks the source's
 * class and then changes nothing, as there is no data.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_graphtrainparam.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& evc_GraphTrainParam::staticClassId() { return evc_classIdArr[0x0D]; }

ebs_Object& evc_GraphTrainParam::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<evc_GraphTrainParam>(
      objectA, "ebs_Object& evc_GraphTrainParam::operator=( const ebs_Object& objectA ) : "));
  return *this;
}

evc_GraphTrainParam& evc_GraphTrainParam::operator=(const evc_GraphTrainParam&) { return *this; }
