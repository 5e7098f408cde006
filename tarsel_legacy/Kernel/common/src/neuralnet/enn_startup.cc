/*
 * Turns class ids into new objects of the library and sets the library up.
 */
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_activityscheme.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_adaboostparam.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_boostedclassifier.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_fastmlpnet.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlplearnparam.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_mlpnet.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_trainparam.h"

ebs_Object* enn_create(uint32 classIdA) {
  switch (classIdA) {
    case 0xD005:
      // The nothrow form yields null when memory runs out instead of throwing, so a caller has to
      // be ready for null. The new object belongs to the caller.
      return new (std::nothrow) enn_MlpNode;
    case 0xD006:
      return new (std::nothrow) enn_MlpLayer;
    case 0xD007:
      return new (std::nothrow) enn_MlpNet;
    case 0xD008:
      return new (std::nothrow) enn_MlpLearnParam;
    case 0xD009:
      return new (std::nothrow) enn_FastMlpNet;
    case 0xD00A:
      return new (std::nothrow) enn_TrainParam;
    case 0xD00B:
      return new (std::nothrow) enn_ActivityScheme;
    case 0xD00C:
      return new (std::nothrow) enn_BoostedClassifier;
    case 0xD00D:
      return new (std::nothrow) enn_AdaBoostParam;
    default:
      break;
  }
  // Control must not come back from this call, since no return statement follows. The abstract
  // classes 0xD001 and 0xD003 end here along with unknown ids.
  ebs_refuseCreate("enn", false, enn_classIdArr, enn_classCount, classIdA);
}

EBS_REGISTRATION_STEP(enn, ebs_registerLib)

void enn_init() {
  EBS_RUN_ONCE();
  // The geometry library is initialised before this library registers its own classes.
  ets_init();
  enn_register();
}
