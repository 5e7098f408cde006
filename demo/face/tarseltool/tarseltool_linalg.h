// The linear algebra of tarseltool: decompositions, solutions and the
// sequential Kalman filter on stored matrices and filters, printed as
// plain numbers for the numpy check (tarseltool_linalg.py).
#ifndef DEMO_FACE_TARSELTOOL_TARSELTOOL_LINALG_H_
#define DEMO_FACE_TARSELTOOL_TARSELTOOL_LINALG_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_infstreamptr.h"
#include "tarsel_legacy/Kernel/common/src/geometry/est_kalman.h"

// The stored object of |fileA| as a |Type|; another class throws, naming
// the tool's command |commandA|.
template <class Type>
ebs_ObjectPtr tarselLoadAs(const char* fileA, const char* commandA) {
  esm_InFStreamPtr streamL = esm_InFStreamPtr::create(fileA, esm_IO_AUTO);
  ebs_ObjectPtr ptrL;
  ebs_readObjectPtr(ptrL, *streamL);
  if (!ptrL || dynamic_cast<const Type*>(ptrL.get()) == nullptr) {
    throw ert_Error("tarseltool %s: '%s' holds no object of class '%s'", commandA, fileA,
                    Type::staticClassId().nameE);
  }
  return ptrL;
}

// Runs |filterA| over the steps of the list |listA|, one a line: the time
// step, then per measurement its value and the n elements of its Jacobian
// row. Before each time update |prepareA| (when not null) sees the filter
// and the step; after each measurement update "step k", x and P are
// printed, P as |covarianceA| gives it (the filter's own when null).
int tarselKalmanSteps(est_Kalman& filterA, const char* listA,
                      void (*prepareA)(est_Kalman&, float),
                      ets_FloatMat (*covarianceA)(const est_Kalman&));

// argv[0] is the command after "linalg": svd, eig, inverse and cholesky
// take a stored ets_FloatMat; solve a stored ets_FloatMat and a stored
// ets_FloatVec; kalman a stored est_KalmanSeq and a measurement list.
// 0 after the output; 2 for unknown arguments. Library errors are thrown.
int tarselRunLinalg(int argc, char** argv);

#endif  // DEMO_FACE_TARSELTOOL_TARSELTOOL_LINALG_H_
