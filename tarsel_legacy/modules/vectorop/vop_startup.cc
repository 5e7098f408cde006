#include "tarsel_legacy/modules/vectorop/vop_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/vectorop/vop_logitsclop.h"

ebs_Object* vop_create(uint32 classIdA) {
  if (classIdA == 0x42C006) return new (std::nothrow) vop_LogitSclOp;
  ebs_refuseCreate("vop", false, vop_classIdArr, vop_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vop, vbs_registerLib)
