/*
 * Maps numeric class ids to new bit-feature objects and brings the library up after the two
 * libraries it depends on. A caller passes an id to the factory and adopts the pointer it gets
 * back; an id without a case ends in the common refusal. Start-up runs the image and detector
 * initialisers first and then registers this library, with a guard that makes repeated calls
 * harmless.
 */
#include "tarsel_legacy/modules/bitfeature/vbf_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"
#include "tarsel_legacy/modules/bitfeature/vbf_advancedlocalscandetector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_bitparam.h"
#include "tarsel_legacy/modules/bitfeature/vbf_cascade.h"
#include "tarsel_legacy/modules/bitfeature/vbf_coverfeature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_fullfeature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_i04dns2x2ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_i04dns2x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_i04tld2x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l00tld1x1ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01cpt4x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01dns2x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01raa2x2ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01rao2x2ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01roo2x2ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01sum2x2ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01tld1x1ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l01tld2x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l04cpt4x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l04cpt6x6ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l04dns2x2ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l04dns2x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l04dns3x3ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l04tld2x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l06dns3x3ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l06dns4x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_l06dnsnx4x4ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localscandetector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localscaninfo.h"
#include "tarsel_legacy/modules/bitfeature/vbf_localscanner.h"
#include "tarsel_legacy/modules/bitfeature/vbf_loose1x8feature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_loose2x4feature.h"
#include "tarsel_legacy/modules/bitfeature/vbf_scandetector.h"
#include "tarsel_legacy/modules/bitfeature/vbf_scanner.h"
#include "tarsel_legacy/modules/bitfeature/vbf_sequence.h"
#include "tarsel_legacy/modules/bitfeature/vbf_w16dns3x3ftr.h"
#include "tarsel_legacy/modules/bitfeature/vbf_w16dns4x4ftr.h"
#include "tarsel_legacy/modules/detector/vde_startup.h"

// The case ids must agree with the records returned by classId(): vbf_Sequence, for instance, is
// created for 0x416008 and reports table entry 0x08. A new class therefore needs its case and its
// table record changed together. The object is allocated with new and handed over as a raw
// pointer, so the caller has to take ownership at once.
ebs_Object* vbf_create(uint32 classIdA) {
  switch (classIdA) {
    // The nothrow form yields null when memory runs out instead of throwing std::bad_alloc, so
    // null means a failed allocation and not an unknown id. Exceptions thrown by a constructor
    // still pass through.
    case 0x416001: return new (std::nothrow) vbf_Scanner;
    // 0x416002, the base vbf_Feature, has no case and so reaches the refusal below.
    case 0x416003: return new (std::nothrow) vbf_Cascade;
    case 0x416004: return new (std::nothrow) vbf_BitParam;
    // 0x416005 is left out in the same way: it is the base vbf_Detector.
    case 0x416006: return new (std::nothrow) vbf_ScanDetector;
    case 0x416007: return new (std::nothrow) vbf_FullFeature;
    case 0x416008: return new (std::nothrow) vbf_Sequence;
    case 0x416009: return new (std::nothrow) vbf_L04Cpt6x6Ftr;
    case 0x41600A: return new (std::nothrow) vbf_L04Cpt4x4Ftr;
    case 0x41600B: return new (std::nothrow) vbf_L01Cpt4x4Ftr;
    case 0x41600C: return new (std::nothrow) vbf_L01Sum2x2Ftr;
    case 0x41600D: return new (std::nothrow) vbf_L01Raa2x2Ftr;
    case 0x41600E: return new (std::nothrow) vbf_L01Roo2x2Ftr;
    case 0x41600F: return new (std::nothrow) vbf_L01Rao2x2Ftr;
    case 0x416010: return new (std::nothrow) vbf_L00Tld1x1Ftr;
    case 0x416011: return new (std::nothrow) vbf_L01Tld1x1Ftr;
    case 0x416012: return new (std::nothrow) vbf_AdvancedLocalScanDetector;
    case 0x416013: return new (std::nothrow) vbf_LocalScanner;
    case 0x416014: return new (std::nothrow) vbf_Loose1x8Feature;
    case 0x416015: return new (std::nothrow) vbf_Loose2x4Feature;
    case 0x416016: return new (std::nothrow) vbf_L04Dns2x2Ftr;
    case 0x416017: return new (std::nothrow) vbf_CoverFeature;
    case 0x416018: return new (std::nothrow) vbf_I04Dns2x2Ftr;
    case 0x416019: return new (std::nothrow) vbf_I04Tld2x4Ftr;
    case 0x41601A: return new (std::nothrow) vbf_I04Dns2x4Ftr;
    case 0x41601B: return new (std::nothrow) vbf_L01Tld2x4Ftr;
    case 0x41601C: return new (std::nothrow) vbf_L01Dns2x4Ftr;
    case 0x41601D: return new (std::nothrow) vbf_L04Dns2x4Ftr;
    case 0x41601E: return new (std::nothrow) vbf_W16Dns3x3Ftr;
    case 0x41601F: return new (std::nothrow) vbf_L04Dns3x3Ftr;
    case 0x416020: return new (std::nothrow) vbf_L06Dns3x3Ftr;
    case 0x416021: return new (std::nothrow) vbf_W16Dns4x4Ftr;
    case 0x416022: return new (std::nothrow) vbf_L06Dns4x4Ftr;
    case 0x416023: return new (std::nothrow) vbf_L06DnsNx4x4Ftr;
    // 0x416024, the base vbf_LocalDetector, is the third gap in the range 0x416001 to 0x416027,
    // which leaves 36 creatable classes.
    case 0x416025: return new (std::nothrow) vbf_LocalScanDetector;
    case 0x416026: return new (std::nothrow) vbf_LocalScanInfo;
    case 0x416027: return new (std::nothrow) vbf_L04Tld2x4Ftr;
    default: break;
  }
  // Nothing is returned after this call, so the function relies on it to throw. The class table
  // lets the message name a known but uncreatable class, while an id outside the table is reported
  // by its number.
  ebs_refuseCreate("vbf", false, vbf_classIdArr, vbf_classCount, classIdA);
}

// Supplies vbf_register. Calling it again after vbf_init must not add a second library entry.
EBS_REGISTRATION_STEP(vbf, vbs_registerLib)

void vbf_init() {
  // Has to stay first, so that a later call leaves before it repeats the three steps below.
  EBS_RUN_ONCE();
  // The bit-feature detectors derive from vde_Detector and process eim images, so both libraries
  // are initialised before this one registers its own classes.
  eim_init();
  vde_init();
  vbf_register();
}
