#include "tarsel_legacy/modules/facefinder/vfr_relatormembers.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

// The forwarding relators otherwise call into the relator unchecked; an
// unset one would be called through a null pointer.
const evc_Relator& vfr_relatorOf(const ebs_ObjectRef& refA, const char* signatureA,
                                 const char* fieldA) {
  const evc_Relator* relatorL = dynamic_cast<const evc_Relator*>(refA.ptrE.get());
  if (relatorL == nullptr) throw ert_Error("%s:\n%s is not set", signatureA, fieldA);
  return *relatorL;
}

// The array is otherwise indexed unchecked; an index past its end, or an
// empty element, would be read through.
const evc_Relator& vfr_relatorAt(const ebs_ObjectArr& arrA, int32 indexA, const char* signatureA) {
  const evc_Relator* relatorL =
      indexA >= 0 && indexA < arrA.size() ? dynamic_cast<const evc_Relator*>(arrA[indexA]) : nullptr;
  if (relatorL == nullptr) throw ert_Error("%s:\nrelator %i is not set", signatureA, indexA);
  return *relatorL;
}

const ets_ScalarMap* vfr_scalarMapOf(const ebs_ObjectRef& refA) {
  return dynamic_cast<const ets_ScalarMap*>(refA.ptrE.get());
}
