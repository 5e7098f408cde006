#include "tarsel_legacy/modules/detector/vde_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/detector/vde_detinfo.h"
#include "tarsel_legacy/modules/detector/vde_detinfoarr.h"

ebs_Object* vde_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x41F002:
      return new (std::nothrow) vde_DetInfo;
    case 0x41F003:
      return new (std::nothrow) vde_DetInfoArr;
    default:
      break;
  }
  ebs_refuseCreate("vde", false, vde_classIdArr, vde_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vde, vbs_registerLib)
