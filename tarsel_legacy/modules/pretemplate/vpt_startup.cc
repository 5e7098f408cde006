/*
 * Creates the library's objects from class ids and brings up the libraries it builds on before
 * registering its own classes.
 */
#include "tarsel_legacy/modules/pretemplate/vpt_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpv.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvparam.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvprecue.h"
#include "tarsel_legacy/modules/pretemplate/vpt_jpvprecuecreator.h"
#include "tarsel_legacy/modules/pretemplate/vpt_sclprecue.h"
#include "tarsel_legacy/modules/pretemplate/vpt_sclprecuecreator.h"

// Matches the whole id, so equal low bits under another library's number do not create anything.
// The caller owns the new object and gets null when memory runs out.
ebs_Object* vpt_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x42B001:
      return new (std::nothrow) vpt_SclPreCue;
    case 0x42B002:
      return new (std::nothrow) vpt_SclPreCueCreator;
    case 0x42B003:
      return new (std::nothrow) vpt_JpvParam;
    case 0x42B004:
      return new (std::nothrow) vpt_Jpv;
    case 0x42B005:
      return new (std::nothrow) vpt_JpvPreCue;
    case 0x42B006:
      return new (std::nothrow) vpt_JpvPreCueCreator;
    default:
      break;
  }
  // Has to leave by throwing, as no return value follows it.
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
