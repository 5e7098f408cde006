/*
 * Turns class ids into new objects and brings the library into the class registry. vfs_create
 * picks the class by id and passes an id it has no case for to the common refusal. vfs_init first
 * initialises the libraries this one builds on and then registers it; repeated calls have no
 * further effect.
 */
#include "tarsel_legacy/modules/featurespace/vfs_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/estimation/est_startup.h"
#include "tarsel_legacy/modules/featurespace/vfs_avgsimnormer.h"
#include "tarsel_legacy/modules/featurespace/vfs_bimap.h"
#include "tarsel_legacy/modules/featurespace/vfs_cascademap.h"
#include "tarsel_legacy/modules/featurespace/vfs_dummysimnormer.h"
#include "tarsel_legacy/modules/featurespace/vfs_hist2dscalarmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_identitymap.h"
#include "tarsel_legacy/modules/featurespace/vfs_imageprojector.h"
#include "tarsel_legacy/modules/featurespace/vfs_kernelmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_kernelscalarmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_l1simnormer.h"
#include "tarsel_legacy/modules/featurespace/vfs_l2simnormer.h"
#include "tarsel_legacy/modules/featurespace/vfs_ldpmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_localmaparr.h"
#include "tarsel_legacy/modules/featurespace/vfs_maxqsimnormer.h"
#include "tarsel_legacy/modules/featurespace/vfs_polarmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_projector.h"
#include "tarsel_legacy/modules/featurespace/vfs_relatorsimnormerarrrelator.h"
#include "tarsel_legacy/modules/featurespace/vfs_scalarmaprelator.h"
#include "tarsel_legacy/modules/featurespace/vfs_simnormerarr.h"
#include "tarsel_legacy/modules/featurespace/vfs_splitmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_stddevsimnormer.h"
#include "tarsel_legacy/modules/featurespace/vfs_subvecmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_transvecmap.h"
#include "tarsel_legacy/modules/featurespace/vfs_windowsimnormer.h"
#include "tarsel_legacy/modules/processing/epi_startup.h"

// The low 12 bits of an id are the index of the class record: 0x413018 belongs to
// vfs_classIdArr[0x18], the record vfs_SimNormerArr returns. Each case must create the class whose
// staticClassId() uses that index, or the object would report another id than the one asked for.
// The nothrow form gives null when memory runs out, so callers get no std::bad_alloc for the
// object itself.
ebs_Object* vfs_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x413001: return new (std::nothrow) vfs_Projector;
    case 0x413002: return new (std::nothrow) vfs_ImageProjector;
    case 0x413003: return new (std::nothrow) vfs_PolarMap;
    case 0x413004: return new (std::nothrow) vfs_KernelMap;
    case 0x413005: return new (std::nothrow) vfs_LdpMap;
    case 0x413006: return new (std::nothrow) vfs_LocalMapArr;
    case 0x413007: return new (std::nothrow) vfs_IdentityMap;
    case 0x413008: return new (std::nothrow) vfs_SplitMap;
    case 0x413009: return new (std::nothrow) vfs_BiMap;
    case 0x41300A: return new (std::nothrow) vfs_KernelScalarMap;
    case 0x41300B: return new (std::nothrow) vfs_SubVecMap;
    case 0x41300C: return new (std::nothrow) vfs_TransVecMap;
    case 0x41300D: return new (std::nothrow) vfs_CascadeMap;
    case 0x41300E: return new (std::nothrow) vfs_ScalarMapRelator;
    // The ids 0x41300F before this case and 0x413011 after it have no case of their own, so they
    // reach the refusal below.
    case 0x413010: return new (std::nothrow) vfs_Hist2DScalarMap;
    case 0x413012: return new (std::nothrow) vfs_AvgSimNormer;
    case 0x413013: return new (std::nothrow) vfs_L1SimNormer;
    case 0x413014: return new (std::nothrow) vfs_L2SimNormer;
    case 0x413015: return new (std::nothrow) vfs_DummySimNormer;
    case 0x413016: return new (std::nothrow) vfs_MaxQSimNormer;
    case 0x413017: return new (std::nothrow) vfs_StdDevSimNormer;
    case 0x413018: return new (std::nothrow) vfs_SimNormerArr;
    case 0x413019: return new (std::nothrow) vfs_WindowSimNormer;
    case 0x41301A: return new (std::nothrow) vfs_RelatorSimNormerArrRelator;
    default: break;
  }
  // Reached only when no case matched. The call has to end in an exception, since no return value
  // follows it.
  ebs_refuseCreate("vfs", false, vfs_classIdArr, vfs_classCount, classIdA);
}

// Provides vfs_register, which vfs_init calls below; calling it again does not enter the library
// twice.
EBS_REGISTRATION_STEP(vfs, vbs_registerLib)

void vfs_init() {
  // Must stay the first statement, so that a repeated call leaves before any of the steps below.
  EBS_RUN_ONCE();
  vbs_init();
  epi_init();
  est_init();
  // Registration comes last, when the three other initialisers have finished.
  vfs_register();
}
