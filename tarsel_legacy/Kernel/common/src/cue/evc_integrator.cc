/*
 * Returns the class record by which integrators are identified.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_integrator.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& evc_Integrator::staticClassId() { return evc_classIdArr[0x0C]; }
