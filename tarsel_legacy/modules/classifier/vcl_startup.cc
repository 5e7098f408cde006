/*
 * Creates the library's objects by class id and registers the library after those it builds on.
 * The nothrow form of new gives null when allocation fails. ids without a case go to
 * ebs_refuseCreate, which must not return, as no return statement follows it.
 */
#include "tarsel_legacy/modules/classifier/vcl_startup.h"

#include <new>

#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"
#include "tarsel_legacy/modules/processing/epi_startup.h"
#include "tarsel_legacy/modules/classifier/vcl_binclassifiermodule.h"
#include "tarsel_legacy/modules/classifier/vcl_binswitch.h"
#include "tarsel_legacy/modules/classifier/vcl_multiclassifiermodule.h"

ebs_Object* vcl_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x42A002:
      return new (std::nothrow) vcl_BinClassifierModule;
    case 0x42A004:
      return new (std::nothrow) vcl_MultiClassifierModule;
    case 0x42A006:
      return new (std::nothrow) vcl_BinSwitch;
    default:
      break;
  }
  ebs_refuseCreate("vcl", false, vcl_classIdArr, vcl_classCount, classIdA);
}

EBS_REGISTRATION_STEP(vcl, vbs_registerLib)

void vcl_init() {
  EBS_RUN_ONCE();
  epi_init();
  vbs_init();
  vcl_register();
}
