/*
 * Creates estimation objects from their numeric class ids and registers the library once. The
 * factory serves the concrete classes; other ids end in a refusal that tells disabled classes from
 * unknown ones. The initialiser brings up the geometry library before it registers this one.
 */
#include "tarsel_legacy/Kernel/common/src/estimation/est_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/GaborCue/est_gaussiankernel.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_fermikernel.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_floatlinestresult.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_ica.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_identitykernel.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_kalmanreg.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_kalmansrif.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_lda.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_linearestimator.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_svm.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_svmtraindata.h"
#include "tarsel_legacy/Kernel/common/src/geometry/est_kalmanseq.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"

ebs_Object* est_create(uint32 classIdA) {
  switch (classIdA) {
    case 0xC005:
      // The nothrow form makes a failed allocation come back as a null pointer, so callers have to
      // test the result.
      return new (std::nothrow) est_FloatLinEstResult;
    case 0xC006:
      return new (std::nothrow) est_LinearEstimator;
    case 0xC009:
      return new (std::nothrow) est_KalmanReg;
    case 0xC00A:
      return new (std::nothrow) est_KalmanSeq;
    case 0xC00B:
      return new (std::nothrow) est_KalmanSRIF;
    case 0xC00C:
      return new (std::nothrow) est_LDA;
    case 0xC00D:
      return new (std::nothrow) est_ICA;
    case 0xC00E:
      return new (std::nothrow) est_SVM;
    case 0xC00F:
      return new (std::nothrow) est_SVMTrainParam;
    case 0xC010:
      return new (std::nothrow) est_IdentityKernel;
    case 0xC011:
      return new (std::nothrow) est_GaussianKernel;
    case 0xC012:
      return new (std::nothrow) est_SVMTrainData;
    case 0xC013:
      return new (std::nothrow) est_FermiKernel;
    default:
      break;
  }
  // No return follows, so this call must not come back: it throws for abstract classes such as
  // 0xC008 as well as for ids past the table such as 0xC014.
  ebs_refuseCreate("est", false, est_classIdArr, est_classCount, classIdA);
}

EBS_REGISTRATION_STEP(est, ebs_registerLib)

void est_init() {
  // Later calls end here, so several users can each call est_init.
  EBS_RUN_ONCE();
  ets_init();
  est_register();
}
