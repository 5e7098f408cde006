#include "tarsel_legacy/modules/pretemplate/vpt_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpv.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvparam.h"

ebs_Object* vpt_create(uint32 classIdA) {
  switch (classIdA & 0xFFFu) {
    case 0x003:
      return new (std::nothrow) vpt_JpvParam;
    case 0x004:
      return new (std::nothrow) vpt_Jpv;
    default:
      break;
  }
  ebs_refuseCreate("vpt", false, vpt_classIdArr, vpt_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vpt, vbs_registerLib)

void vpt_init() {
  EBS_RUN_ONCE();
  vbs_init();
  vde_init();
  evc_init();
  vpt_register();
}
