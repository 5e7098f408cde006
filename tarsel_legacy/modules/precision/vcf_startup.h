// The factory and registration step of the colour precision detector's
// library; its initialiser, which first brings up the detector library,
// stays with the start-up of the whole library (tarsel_legacy/modules/toolkit).
#ifndef TARSEL_PRECISION_VCF_STARTUP_H_
#define TARSEL_PRECISION_VCF_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"

// Creates the library's classes (patches, opinions, sequences, specs, the
// rectangle, quad and wave features, patch sizes, channel arrays, angle
// maps, patch buffers, the detector and its work image); the atom records
// and the abstract feature are refused ("disabled or not implemented"),
// ids beyond the table "not registred".
ebs_Object* vcf_create(uint32 classIdA);
void vcf_register();

#endif  // TARSEL_PRECISION_VCF_STARTUP_H_
