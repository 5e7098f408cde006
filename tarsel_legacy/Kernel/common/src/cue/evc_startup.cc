/*
 * Creates cue library objects from their numeric class ids and brings the library up. The factory
 * maps each id it knows to a default-constructed object and hands the rest to a common refusal
 * routine. Initialisation runs the image and graph initialisers before the library's own
 * registration.
 */
#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/cue/evc_arrrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_compactcuerelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuearr.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuecollectionrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_cuegraph.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_dispsimrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_extcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_extrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_floatcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_idcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_objectcue.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_scandispgraphimagerelator.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/graph/egp_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"

ebs_Object* evc_create(uint32 classIdA) {
  switch (classIdA) {
    // The nothrow form yields null when memory runs out, so a caller has to test the result; an
    // unlisted id takes the refusal path below instead.
    case 0x15004:
      return new (std::nothrow) evc_Relator;
    case 0x15006:
      return new (std::nothrow) evc_CueGraph;
    case 0x15007:
      return new (std::nothrow) evc_CueArr;
    case 0x15008:
      return new (std::nothrow) evc_GraphImageRelator;
    case 0x15009:
      return new (std::nothrow) evc_IdCue;
    case 0x1500A:
      return new (std::nothrow) evc_CueCollectionRelator;
    case 0x1500B:
      return new (std::nothrow) evc_DispSimRelator;
    case 0x1500E:
      return new (std::nothrow) evc_ScanDispGraphImageRelator;
    case 0x1500F:
      return new (std::nothrow) evc_FloatCue;
    case 0x15010:
      return new (std::nothrow) evc_CompactCue;
    case 0x15011:
      return new (std::nothrow) evc_CompactCueRelator;
    case 0x15012:
      return new (std::nothrow) evc_ObjectCue;
    case 0x15013:
      return new (std::nothrow) evc_ArrRelator;
    case 0x15014:
      return new (std::nothrow) evc_ExtCue;
    case 0x15015:
      return new (std::nothrow) evc_ExtRelator;
    default:
      break;
  }
  // Ids without a case, such as 0x15005 or the abstract-like searcher's 0x15018, end up here. No
  // return statement follows, so this call must not come back: running off the end of a non-void
  // function is undefined.
  ebs_refuseCreate("evc", false, evc_classIdArr, evc_classCount, classIdA);
}

EBS_REGISTRATION_STEP(evc, ebs_registerLib)

void evc_init() {
  // Has to stay the first statement, so that repeated calls skip all the steps below.
  EBS_RUN_ONCE();
  eim_init();
  egp_init();
  evc_register();
}
