/*
 * Creates the gender objects from their class ids, and registers the module once the vbs and vfr
 * modules have been initialised.
 */
#include "tarsel_legacy/modules/gender/vgc_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/facefinder/vfr_startup.h"
#include "tarsel_legacy/modules/gender/vgc_classifier.h"
#include "tarsel_legacy/modules/gender/vgc_gaborgenderfeature.h"
#include "tarsel_legacy/modules/gender/vgc_loglossgaborfeature.h"
#include "tarsel_legacy/modules/gender/vgc_rectgenderfeature.h"
#include "tarsel_legacy/modules/gender/vgc_vclclassifier.h"

ebs_Object* vgc_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x424001:
      // As in the cases below, the nothrow form gives null when there is no memory for the object,
      // so callers have to test the result.
      return new (std::nothrow) vgc_Classifier;
    case 0x424002:
      return new (std::nothrow) vgc_RectGenderFeature;
    case 0x424003:
      return new (std::nothrow) vgc_GaborGenderFeature;
    case 0x424004:
      return new (std::nothrow) vgc_LogLossGaborFeature;
    case 0x424005:
      return new (std::nothrow) vgc_VclClassifier;
    default:
      break;
  }
  // No return follows, so an unknown id has to end in this call.
  ebs_refuseCreate("vgc", false, vgc_classIdArr, vgc_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vgc, vbs_registerLib)

void vgc_init() {
  EBS_RUN_ONCE();
  vbs_init();
  vfr_init();
  vgc_register();
}
