/*
 * Creates the library's objects from numeric class ids and brings the library up. vpf_init starts
 * the bit-feature library first and then registers this one. The factory covers the concrete
 * classes and passes every other id to a common refusal. A new concrete class needs its own case
 * here, or objects of it cannot be created by id.
 */
#include "tarsel_legacy/modules/scanfeature/vpf_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/bitfeature/vbf_startup.h"
#include "tarsel_legacy/modules/scanfeature/vpf_compactrectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_eigenshapemap.h"
#include "tarsel_legacy/modules/scanfeature/vpf_fourierfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_glpfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_localdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_localscanner.h"
#include "tarsel_legacy/modules/scanfeature/vpf_logisticfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_ndpfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pixelfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_posefeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_pyramidsatfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rectfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_rollestimator.h"
#include "tarsel_legacy/modules/scanfeature/vpf_sample.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satdetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satfeature.h"
#include "tarsel_legacy/modules/scanfeature/vpf_satscanner.h"
#include "tarsel_legacy/modules/scanfeature/vpf_scandetector.h"
#include "tarsel_legacy/modules/scanfeature/vpf_scanner.h"
#include "tarsel_legacy/modules/scanfeature/vpf_sequence.h"

ebs_Object* vpf_create(uint32 classIdA) {
  // The low part of an id is also the index into vpf_classIdArr: 0x41C002 belongs to entry 0x02,
  // which vpf_Sequence returns as its class id, and 0x41C005 to entry 0x05 of vpf_Scanner. Case
  // and table entry must name the same class.
  switch (classIdA) {
    // With std::nothrow, a failed allocation yields a null pointer instead of an exception, so
    // null here means lack of memory and not an unknown id.
    case 0x41C002: return new (std::nothrow) vpf_Sequence;
    case 0x41C003: return new (std::nothrow) vpf_LogisticFeature;
    case 0x41C004: return new (std::nothrow) vpf_Sample;
    case 0x41C005: return new (std::nothrow) vpf_Scanner;
    case 0x41C006: return new (std::nothrow) vpf_ScanDetector;
    case 0x41C007: return new (std::nothrow) vpf_PixelFeature;
    case 0x41C008: return new (std::nothrow) vpf_NdpFeature;
    case 0x41C009: return new (std::nothrow) vpf_RectFeature;
    case 0x41C00A: return new (std::nothrow) vpf_FourierFeature;
    case 0x41C00B: return new (std::nothrow) vpf_GlpFeature;
    case 0x41C00C: return new (std::nothrow) vpf_SatScanner;
    case 0x41C00D: return new (std::nothrow) vpf_SatDetector;
    case 0x41C00E: return new (std::nothrow) vpf_SatFeature;
    case 0x41C00F: return new (std::nothrow) vpf_RollEstimator;
    case 0x41C010: return new (std::nothrow) vpf_LocalScanner;
    case 0x41C011: return new (std::nothrow) vpf_LocalDetector;
    case 0x41C012: return new (std::nothrow) vpf_CompactRectFeature;
    case 0x41C013: return new (std::nothrow) vpf_PyramidSatFeature;
    case 0x41C014: return new (std::nothrow) vpf_PoseFeature;
    case 0x41C015: return new (std::nothrow) vpf_PyramidSatDetector;
    case 0x41C016: return new (std::nothrow) vpf_EigenShapeMap;
    default: break;
  }
  // No return statement follows, so this call must not come back.
  ebs_refuseCreate("vpf", false, vpf_classIdArr, vpf_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vpf, vbs_registerLib)

void vpf_init() {
  EBS_RUN_ONCE();
  // The bit-feature library has to be up first, since classes here build on its own: vpf_Scanner
  // derives from vbf_Scanner.
  vbf_init();
  vpf_register();
}
