#include "tarsel_legacy/Kernel/common/src/image/eim_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_startup.h"
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/Kernel/common/src/geometry/ets_startup.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_absphaseimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_byteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_compleximage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_floatimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_intimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_pyramidalimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_rgbbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_segmlcbyteimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_shortimage.h"
#include "tarsel_legacy/Kernel/common/src/image/eim_uvbyteimage.h"

// The other image kinds, the pyramid, the stereo image and the settings
// classes of the table come with their classes; until then their ids are
// refused like those of the abstract and removed classes.
ebs_Object* eim_create(uint32 classIdA) {
  if (classIdA == 0x4005) return new (std::nothrow) eim_ByteImage;
  if (classIdA == 0x4013) return new (std::nothrow) eim_RGBByteImage;
  if (classIdA == 0x401A) return new (std::nothrow) eim_UVByteImage;
  if (classIdA == 0x4015) return new (std::nothrow) eim_SegmLCByteImage;
  if (classIdA == 0x4016) return new (std::nothrow) eim_ShortImage;
  if (classIdA == 0x4009) return new (std::nothrow) eim_FloatImage;
  if (classIdA == 0x4010) return new (std::nothrow) eim_IntImage;
  if (classIdA == 0x4008) return new (std::nothrow) eim_ComplexImage;
  if (classIdA == 0x4001) return new (std::nothrow) eim_AbsPhaseImage;
  if (classIdA == 0x4012) return new (std::nothrow) eim_PyramidalImage;
  ebs_refuseCreate("eim", false, eim_classIdArr, eim_classCount, classIdA);
}

EBS_REGISTRATION_STEP(eim, ebs_registerLib)

void eim_init() {
  EBS_RUN_ONCE();
  ets_init();
  egr_init();
  eim_register();
}
