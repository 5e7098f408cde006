/*
 * Turns a stored class id into a new, default-constructed object and brings the image library into
 * a usable state. eim_init runs the geometry and graphics initialisers before registering this
 * library's own classes; code that creates objects by id or reads them from streams calls it
 * first, as the tests do.
 */
#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_absphaseimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_boundaryextractor.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_camera.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_imageinfo.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_pyramidalimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_sep2dconvolution.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_shortimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_stereoimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_tonedownbckspp.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"

// The 16 creatable classes of the table; the abstract, removed and array
// records are refused.
ebs_Object* eim_create(uint32 classIdA) {
  // Each id is 0x4000 plus the class's index in eim_classIdArr: eim_StereoImage takes its record
  // from index 0x17 and is created for 0x4017. A new case has to keep the two in step. With
  // std::nothrow a failed allocation of the object yields a null pointer, so callers have to
  // expect one.
  switch (classIdA) {
    case 0x4001: return new (std::nothrow) eim_AbsPhaseImage;
    case 0x4005: return new (std::nothrow) eim_ByteImage;
    case 0x4006: return new (std::nothrow) eim_Camera;
    case 0x4008: return new (std::nothrow) eim_ComplexImage;
    case 0x4009: return new (std::nothrow) eim_FloatImage;
    case 0x400D: return new (std::nothrow) eim_ImageInfo;
    case 0x4010: return new (std::nothrow) eim_IntImage;
    case 0x4012: return new (std::nothrow) eim_PyramidalImage;
    case 0x4013: return new (std::nothrow) eim_RGBByteImage;
    case 0x4015: return new (std::nothrow) eim_SegmLCByteImage;
    case 0x4016: return new (std::nothrow) eim_ShortImage;
    case 0x4017: return new (std::nothrow) eim_StereoImage;
    case 0x4019: return new (std::nothrow) eim_ToneDownBckSpp;
    case 0x401A: return new (std::nothrow) eim_UVByteImage;
    case 0x401C: return new (std::nothrow) eim_BoundaryExtractor;
    case 0x401D: return new (std::nothrow) eim_Sep2DConvolution;
    default: break;
  }
  // Reached for every id without a case. No return statement follows, so this call must not come
  // back.
  ebs_refuseCreate("eim", false, eim_classIdArr, eim_classCount, classIdA);
}

EBS_REGISTRATION_STEP(eim, ebs_registerLib)

void eim_init() {
  // Has to stay the first statement, so that the guard covers all three steps below; eim_init is
  // called from many places, such as the start of each test.
  EBS_RUN_ONCE();
  ets_init();
  egr_init();
  eim_register();
}
