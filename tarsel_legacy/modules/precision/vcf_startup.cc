/*
 * Turns a class id into a new default-constructed object of that class, and passes ids without a
 * case on to the common refusal. The caller receives a bare pointer and owns the object.
 */
#include "tarsel_legacy/modules/precision/vcf_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/precision/vcf_anglemap.h"
#include "tarsel_legacy/modules/precision/vcf_patchbuf.h"
#include "tarsel_legacy/modules/precision/vcf_precisiondetector.h"
#include "tarsel_legacy/modules/precision/vcf_quadfeature.h"
#include "tarsel_legacy/modules/precision/vcf_rectfeature.h"
#include "tarsel_legacy/modules/precision/vcf_sequence.h"
#include "tarsel_legacy/modules/precision/vcf_wavefeature.h"

ebs_Object* vcf_create(uint32 classIdA) {
  // The low byte of an id is also the class's index in vcf_classIdArr: 0x427007 is the sequence,
  // whose record is entry 0x07. A new class needs both to agree.
  switch (classIdA) {
    case 0x427004:
      // With std::nothrow a failed allocation yields null instead of std::bad_alloc, here and in
      // the cases below, so callers have to test the result.
      return new (std::nothrow) vcf_Patch;
    case 0x427005:
      return new (std::nothrow) vcf_Opinion;
    case 0x427007:
      return new (std::nothrow) vcf_Sequence;
    case 0x427008:
      return new (std::nothrow) vcf_Specs;
    case 0x427009:
      return new (std::nothrow) vcf_RectFeature;
    case 0x42700A:
      return new (std::nothrow) vcf_QuadFeature;
    case 0x42700B:
      return new (std::nothrow) vcf_WaveFeature;
    case 0x42700C:
      return new (std::nothrow) vcf_PatchSize;
    case 0x42700D:
      return new (std::nothrow) vcf_ChannelArr;
    case 0x42700E:
      return new (std::nothrow) vcf_AngleMap;
    case 0x42700F:
      return new (std::nothrow) vcf_PatchBuf;
    case 0x427010:
      return new (std::nothrow) vcf_PrecisionDetector;
    case 0x427011:
      return new (std::nothrow) vcf_Image3C;
    default:
      break;
  }
  // No return follows, so this call must not come back. An id in a gap, such as 0x427006, ends
  // here too.
  ebs_refuseCreate("vcf", false, vcf_classIdArr, vcf_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vcf, vbs_registerLib)
