/*
 * Gives the rigid graph filters a reference graph centred on the origin, so that the shift of a
 * fit is the position of the measured graph's centre, and runs a parameter array in place through
 * the filters of the same index.
 */
#include "tarsel_legacy/modules/tracker/vtr_poseparams.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/modules/tracker/vtr_fieldform.h"
#include "tarsel_legacy/modules/tracker/vtr_scalarfilter.h"

void vtr_centredRef(const ebs_ObjectRef& refA, egp_SpatialGraph& outA, const char* signatureA) {
  const auto* refL = vtr_refObject<egp_SpatialGraph>(refA);
  if (refL == nullptr) throw ert_Error("%s:\nreference graph missing", signatureA);
  outA = *refL;
  const ets_Float3DVec centreL = outA.center();
  outA.translate(ets_Float3DVec(-centreL.xE, -centreL.yE, -centreL.zE));
}

void vtr_filterParams(const ebs_ObjectRef* filtersA, float* paramsA, int32 countA,
                      bool& resetPendingA, float weightA, double timeA) {
  // The reset comes before any value is processed and clears the caller's flag, so one request
  // takes effect once, at the next measurement.
  if (resetPendingA) {
    resetPendingA = false;
    for (int32 i = 0; i < countA; ++i) {
      if (auto* filterL = vtr_refObject<vtr_ScalarFilter>(filtersA[i])) filterL->reset();
    }
  }
  for (int32 i = 0; i < countA; ++i) {
    if (auto* filterL = vtr_refObject<vtr_ScalarFilter>(filtersA[i])) {
      paramsA[i] = filterL->process(timeA, paramsA[i], weightA);
    }
  }
}

void vtr_predictParams(const ebs_ObjectRef* filtersA, float* paramsA, int32 countA, double timeA) {
  for (int32 i = 0; i < countA; ++i) {
    // A parameter without a filter keeps the value the caller put there, which then stands as its
    // prediction.
    if (const auto* filterL = vtr_refObject<vtr_ScalarFilter>(filtersA[i])) {
      paramsA[i] = filterL->predict(timeA);
    }
  }
}
