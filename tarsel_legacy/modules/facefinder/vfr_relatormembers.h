// The member look-ups of the recognition library's relators: a relator
// held by reference or in an object array, checked where it is used, so
// that an unset or foreign member is a clear error rather than a null
// dereference.
#ifndef TARSEL_FACEFINDER_VFR_RELATORMEMBERS_H_
#define TARSEL_FACEFINDER_VFR_RELATORMEMBERS_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_relator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_scalarmap.h"

// The relator of |refA|; "<signatureA>:\n<fieldA> is not set" when it is
// empty (the stream readers and assignments check the class).
const evc_Relator& vfr_relatorOf(const ebs_ObjectRef& refA, const char* signatureA,
                                 const char* fieldA);
// Element |indexA| of |arrA| as a relator; "<signatureA>:\nrelator %i is
// not set" when the slot is empty or holds no relator.
const evc_Relator& vfr_relatorAt(const ebs_ObjectArr& arrA, int32 indexA, const char* signatureA);
// The scalar map of |refA|; null when it is empty.
const ets_ScalarMap* vfr_scalarMapOf(const ebs_ObjectRef& refA);

#endif  // TARSEL_FACEFINDER_VFR_RELATORMEMBERS_H_
