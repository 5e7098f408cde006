/*
 * Turns class ids into new objects and brings the library up once. egc_init() starts the cue and
 * network libraries, then egc_register() enters this library in the class registry; from then on
 * objects can be created there by class record as well as directly by egc_create(). An id is
 * 0x16000 plus the class's index in egc_classIdArr, so the switch and that table have to stay in
 * step.
 */
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_absnetcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_absnetgraph.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchgraph.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispcuearrthrwgtrelator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispgraphimagerelator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_netgraphtrainparam.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_netintegrator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abspyrtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphcompactcuearrrelator.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphpyrtrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspctrf.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphreducedcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abshomcueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_abspyrcueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphpyrcueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphhomcueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphbunchcuearr.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_aphspccueimg.h"
#include "tarsel_legacy/Kernel/common/src/GaborCue/egc_dispcuearrthrrelator.h"
#include "tarsel_legacy/Kernel/common/src/cue/evc_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/neuralnet/enn_startup.h"


// The caller has to take over the new object, as the startup test does with adoptNew(). With
// nothrow, a failed allocation of the object itself gives null, so the result needs a check; an
// exception out of a constructor still passes through. A new class needs a case here and its entry
// at the matching index of egc_classIdArr: id 0x1601E, for example, is index 0x1E.
ebs_Object* egc_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x16001:
      return new (std::nothrow) egc_GaborParam;
    case 0x16002:
      // Created like the others although its write() and read() raise: being creatable does not
      // imply a stored form.
      return new (std::nothrow) egc_SpcTrafo;
    case 0x16003:
      return new (std::nothrow) egc_FrqTrafo;
    case 0x16004:
      return new (std::nothrow) egc_SpcKernel;
    case 0x16005:
      return new (std::nothrow) egc_FrqKernel;
    case 0x16006:
      return new (std::nothrow) egc_AbsCue;
    case 0x16007:
      return new (std::nothrow) egc_APhCue;
    case 0x16008:
      return new (std::nothrow) egc_AbsHomCueArr;
    case 0x16009:
      return new (std::nothrow) egc_APhHomCueArr;
    case 0x1600A:
      return new (std::nothrow) egc_AbsHomCueImg;
    case 0x1600B:
      return new (std::nothrow) egc_APhHomCueImg;
    case 0x1600C:
      return new (std::nothrow) egc_AbsPyrCueImg;
    case 0x1600D:
      return new (std::nothrow) egc_APhPyrCueImg;
    case 0x1600E:
      return new (std::nothrow) egc_APhSpcCueImg;
    case 0x1600F:
      return new (std::nothrow) egc_AbsHomTrf;
    case 0x16010:
      return new (std::nothrow) egc_APhHomTrf;
    case 0x16011:
      return new (std::nothrow) egc_AbsPyrTrf;
    case 0x16012:
      return new (std::nothrow) egc_APhPyrTrf;
    case 0x16013:
      return new (std::nothrow) egc_APhSpcTrf;
    case 0x16014:
      return new (std::nothrow) egc_AbsNetCue;
    case 0x16015:
      return new (std::nothrow) egc_AbsNetCueArr;
    case 0x16016:
      return new (std::nothrow) egc_AbsNetGraph;
    case 0x16017:
      return new (std::nothrow) egc_APhBunchCue;
    case 0x16018:
      return new (std::nothrow) egc_APhBunchCueArr;
    case 0x16019:
      return new (std::nothrow) egc_APhBunchGraph;
    case 0x1601A:
      return new (std::nothrow) egc_DispGraphImageRelator;
    case 0x1601B:
      return new (std::nothrow) egc_DispCueArrThrRelator;
    case 0x1601C:
      return new (std::nothrow) egc_DispCueArrThrWgtRelator;
    case 0x1601D:
      return new (std::nothrow) egc_NetIntegrator;
    case 0x1601E:
      return new (std::nothrow) egc_TrainDataParam;
    case 0x1601F:
      return new (std::nothrow) egc_NetGraphTrainParam;
    case 0x16020:
      return new (std::nothrow) egc_APhCompactCueArr;
    case 0x16021:
      return new (std::nothrow) egc_APhCompactCueArrRelator;
    case 0x16022:
      return new (std::nothrow) egc_APhReducedCueArr;
    default:
      break;
  }
  // Reached for ids without a case, such as 0x16000 (egc_NoClass) and 0x16023. No return follows,
  // so this call has to throw. The table lets it tell a listed class that cannot be created from
  // an id outside the table.
  ebs_refuseCreate("egc", false, egc_classIdArr, egc_classCount, classIdA);
}

// Supplies egc_register(), which egc_init() calls below.
EBS_REGISTRATION_STEP(egc, ebs_registerLib)

void egc_init() {
  // Lets callers start the library without knowing whether someone has done so already; the tests
  // rely on this.
  EBS_RUN_ONCE();
  // The cue and network libraries come before the registration, since classes here build on
  // theirs.
  evc_init();
  enn_init();
  egc_register();
}
