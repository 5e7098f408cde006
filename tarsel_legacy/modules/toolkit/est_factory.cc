// The factory of the estimation library (est): the sequential Kalman filter
// of the geometry library and the Gaussian kernel of the Gabor-cue library;
// the other classes are refused until they come.
#include <new>

#include "tarsel_legacy/Kernel/common/src/GaborCue/est_gaussiankernel.h"
#include "tarsel_legacy/Kernel/common/src/geometry/est_kalmanseq.h"
#include "tarsel_legacy/modules/toolkit/qsd_startup.h"

ebs_Object* est_create(uint32 classIdA) {
  if (classIdA == 0xC00A) return new (std::nothrow) est_KalmanSeq;
  if (classIdA == 0xC011) return new (std::nothrow) est_GaussianKernel;
  ebs_refuseCreate("est", false, est_classIdArr, est_classCount, classIdA);
}
