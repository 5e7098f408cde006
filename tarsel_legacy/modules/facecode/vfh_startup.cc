/*
 * Makes this library's classes available by their numeric ids and brings up the libraries it
 * builds on. vfh_create() maps an id to a new default object, which a caller can then fill, for
 * example through its read(). vfh_init() starts the three other libraries first and registers this
 * one last.
 */
#include "tarsel_legacy/modules/facecode/vfh_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/facefinder/vfr_startup.h"
#include "tarsel_legacy/modules/featurespace/vfs_startup.h"
#include "tarsel_legacy/modules/processing/epi_startup.h"

// The headers of the classes with code, one block per family.

// Landmark codes: the converters, the bit cue, the bit-vector array.
#include "tarsel_legacy/modules/facecode/vfh_advancedconverter.h"
#include "tarsel_legacy/modules/facecode/vfh_bitcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitvecarrcuerelator.h"
#include "tarsel_legacy/modules/facecode/vfh_converter.h"

// Bit images.
#include "tarsel_legacy/modules/facecode/vfh_bitimgconverter.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgcue.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgrelator.h"
#include "tarsel_legacy/modules/facecode/vfh_bitimgrigid32relator.h"

// Twins, scalar maps and classifiers.
#include "tarsel_legacy/modules/facecode/vfh_classifiercascade.h"
#include "tarsel_legacy/modules/facecode/vfh_regionclassifier.h"
#include "tarsel_legacy/modules/facecode/vfh_rfscalarmap.h"
#include "tarsel_legacy/modules/facecode/vfh_twinarrrelator.h"
#include "tarsel_legacy/modules/facecode/vfh_twinconverter.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue1relator.h"
#include "tarsel_legacy/modules/facecode/vfh_twincue2relator.h"
#include "tarsel_legacy/modules/facecode/vfh_twinrelator.h"

// Returns a new object that the caller has to take over, or null when memory runs out, since the
// nothrow form of new does not throw for that.
ebs_Object* vfh_create(uint32 classIdA) {
  // The ids are matched in full and have gaps, so an id without a case ends in the refusal below.
  // A new class needs its header above, a case here and a record in vfh_classIdArr that agrees
  // with its staticClassId().
  switch (classIdA) {
    // Landmark codes.
    case 0x415001:
      return new (std::nothrow) vfh_Converter;
    case 0x415004:
      return new (std::nothrow) vfh_BitCue;
    case 0x415012:
      return new (std::nothrow) vfh_AdvancedConverter;
    case 0x41501d:
      return new (std::nothrow) vfh_BitVecArrCue;
    case 0x41501e:
      return new (std::nothrow) vfh_BitVecArrCueRelator;

    // Bit images.
    case 0x415016:
      return new (std::nothrow) vfh_BitImgCue;
    case 0x415017:
      return new (std::nothrow) vfh_BitImgConverter;
    case 0x415018:
      return new (std::nothrow) vfh_BitImgRelator;
    case 0x415019:
      return new (std::nothrow) vfh_BitImgRigid32Relator;

    // Twins, scalar maps and classifiers.
    case 0x415014:
      return new (std::nothrow) vfh_TwinCue;
    case 0x415015:
      return new (std::nothrow) vfh_TwinConverter;
    case 0x415013:
      return new (std::nothrow) vfh_TwinRelator;
    case 0x41501b:
      return new (std::nothrow) vfh_TwinCue1Relator;
    case 0x41501c:
      return new (std::nothrow) vfh_TwinCue2Relator;
    case 0x41501a:
      return new (std::nothrow) vfh_TwinArrRelator;
    // For the region classifier that record is entry 0x0c, the low byte of this id; the scalar
    // map's 0x41500e goes with entry 0x0e in the same way.
    case 0x41500c:
      return new (std::nothrow) vfh_RegionClassifier;
    case 0x41500d:
      return new (std::nothrow) vfh_ClassifierCascade;
    case 0x41500e:
      return new (std::nothrow) vfh_RFScalarMap;

    default:
      break;
  }
  // No return follows, so this call must not come back. It gets the class table and its count
  // along with the id that was refused.
  ebs_refuseCreate("vfh", false, vfh_classIdArr, vfh_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vfh, vbs_registerLib)

void vfh_init() {
  // The guard stands ahead of the other calls, so a repeated call is stopped before it reaches
  // them.
  EBS_RUN_ONCE();
  vfr_init();
  vfs_init();
  epi_init();
  // Registration comes last, when the libraries that supply base classes such as epi_Module have
  // been started.
  vfh_register();
}
