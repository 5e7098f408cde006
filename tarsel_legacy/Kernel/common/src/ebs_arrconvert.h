// Element-wise conversion of one numeric array into another.
#ifndef TARSEL_COMMON_EBS_ARRCONVERT_H_
#define TARSEL_COMMON_EBS_ARRCONVERT_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

template <class To, class From, class Convert>
void ebs_convertArr(ert_TmplArr<To>& toA, const ert_TmplArr<From>& fromA,
                    Convert convertA) {
  toA.size(fromA.sizeE, false);
  for (int32 i = 0; i < fromA.sizeE; ++i) toA.dataE[i] = convertA(fromA.dataE[i]);
}

// Converts |objectA| into |toA| when its class is |Source| or derived from
// it; false (and |toA| untouched) otherwise.
template <class Source, class To, class Convert>
bool ebs_convertArrFrom(const ebs_Object& objectA, ert_TmplArr<To>& toA,
                        Convert convertA) {
  if (!objectA.classId().isDerivedFrom(Source::staticClassId())) return false;
  const auto* sourceL = dynamic_cast<const Source*>(&objectA);
  if (sourceL == nullptr) return false;
  ebs_convertArr(toA, *sourceL, convertA);
  return true;
}

#endif  // TARSEL_COMMON_EBS_ARRCONVERT_H_
