/*
 * Supplies the transform base's class record and an assignment that changes nothing.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/evc_trafo.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

const ebs_ClassId& evc_Trafo::staticClassId() { return evc_classIdArr[0x03]; }

evc_Trafo& evc_Trafo::operator=(const evc_Trafo&) { return *this; }
