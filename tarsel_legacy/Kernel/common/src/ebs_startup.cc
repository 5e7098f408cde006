#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"

#include <new>
#include <string>

#include "tarsel_legacy/Kernel/common/src/ebs_absphasearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_boolarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_boolobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_codeversion.h"
#include "tarsel_legacy/Kernel/common/src/ebs_complexarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_doublearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarrarrarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_int64arr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intassoc.h"
#include "tarsel_legacy/Kernel/common/src/ebs_bytearr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_doubleobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_floatobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_int64obj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_intobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_shortarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlistobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringobj.h"
#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectflist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"
#include "tarsel_legacy/Kernel/common/src/ebs_phasetables.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/esm_standardstreams.h"

void ebs_refuseCreate(const char* prefixA, bool signedA,
                      const ebs_ClassId* classIdArrA, int32 sizeA,
                      uint32 classIdA) {
  std::string signatureL =
      std::string("ebs_Object* ") + prefixA + "_create( uint32 classIdA ): ";
  uint32 indexL = classIdA & 0xFFF;
  if (indexL >= static_cast<uint32>(sizeA)) {
    std::string formatL =
        signatureL + (signedA ? "cannot create class of type number '%i' class "
                                "is not registred"
                              : "cannot create class of type number '%u' class "
                                "is not registred");
    throw ert_Error(formatL.c_str(), classIdA);
  }
  std::string formatL =
      signatureL + "creation of class '%s' is disabled or not implemented";
  throw ert_Error(formatL.c_str(), classIdArrA[indexL].nameE);
}

ebs_Object* ebs_create(uint32 classIdA) {
  switch (classIdA) {
    case 0x01:
      return new (std::nothrow) ebs_AbsPhaseArr;
    case 0x02:
      return new (std::nothrow) ebs_BoolArr;
    case 0x05:
      return new (std::nothrow) ebs_ComplexArr;
    case 0x06:
      return new (std::nothrow) ebs_DoubleArr;
    case 0x08:
      return new (std::nothrow) ebs_FloatArrArr;
    case 0x09:
      return new (std::nothrow) ebs_FloatArrArrArr;
    case 0x10:
      return new (std::nothrow) ebs_IntAssoc;
    case 0x22:
      return new (std::nothrow) ebs_CodeVersion;
    case 0x23:
      return new (std::nothrow) ebs_Int64Arr;
    case 0x03:
      return new (std::nothrow) ebs_ByteArr;
    case 0x07:
      return new (std::nothrow) ebs_FloatArr;
    case 0x0A:
      return new (std::nothrow) ebs_IntArr;
    case 0x0D:
      return new (std::nothrow) ebs_ShortArr;
    case 0x19:
      return new (std::nothrow) ebs_FloatObj;
    case 0x15:
      return new (std::nothrow) ebs_ObjectList;
    case 0x16:
      return new (std::nothrow) ebs_ObjectArr;
    case 0x1E:
      return new (std::nothrow) ebs_ObjectFList;
    case 0x20:
      return new (std::nothrow) ebs_ObjectSet;
    case 0x1A:
      return new (std::nothrow) ebs_IntObj;
    case 0x1B:
      return new (std::nothrow) ebs_StringObj;
    case 0x1C:
      return new (std::nothrow) ebs_StringListObj;
    case 0x1D:
      return new (std::nothrow) ebs_BoolObj;
    case 0x1F:
      return new (std::nothrow) ebs_DoubleObj;
    case 0x24:
      return new (std::nothrow) ebs_StringArr;
    case 0x25:
      return new (std::nothrow) ebs_Int64Obj;
    default:
      break;
  }
  ebs_refuseCreate("ebs", true, ebs_classIdArr, ebs_classCount, classIdA);
}

// Factories of the libraries whose classes are not part of this base layer.
#define EBS_REFUSING_FACTORY(prefixA, signedA)                             \
  ebs_Object* prefixA##_create(uint32 classIdA) {                          \
    ebs_refuseCreate(#prefixA, signedA, prefixA##_classIdArr,              \
                     prefixA##_classCount, classIdA);                      \
  }

EBS_REFUSING_FACTORY(ets, false)
EBS_REFUSING_FACTORY(egr, false)
EBS_REFUSING_FACTORY(ege, false)
EBS_REFUSING_FACTORY(eim, false)
EBS_REFUSING_FACTORY(egp, true)
EBS_REFUSING_FACTORY(epi, false)
EBS_REFUSING_FACTORY(est, false)
EBS_REFUSING_FACTORY(enn, false)
EBS_REFUSING_FACTORY(evc, false)
EBS_REFUSING_FACTORY(egc, false)
EBS_REFUSING_FACTORY(erf, false)
EBS_REFUSING_FACTORY(vbs, false)
EBS_REFUSING_FACTORY(vfr, false)
EBS_REFUSING_FACTORY(vfs, false)
EBS_REFUSING_FACTORY(vfh, false)
EBS_REFUSING_FACTORY(vbf, false)
EBS_REFUSING_FACTORY(vpf, false)
EBS_REFUSING_FACTORY(vde, false)
EBS_REFUSING_FACTORY(vqc, false)
EBS_REFUSING_FACTORY(vgc, false)
EBS_REFUSING_FACTORY(vlf, false)
EBS_REFUSING_FACTORY(vcs, false)
EBS_REFUSING_FACTORY(vcf, false)
EBS_REFUSING_FACTORY(vfv, false)
EBS_REFUSING_FACTORY(vtr, false)
EBS_REFUSING_FACTORY(vcl, false)
EBS_REFUSING_FACTORY(vpt, false)
EBS_REFUSING_FACTORY(vop, false)

// The registration step of a library: once, into its branch.
#define EBS_REGISTRATION_STEP(prefixA, registerLibA)                       \
  void prefixA##_register() {                                              \
    static bool doneL = false;                                             \
    if (doneL) return;                                                     \
    doneL = true;                                                          \
    registerLibA(prefixA##_libType, prefixA##_classIdArr,                  \
                 prefixA##_classCount, prefixA##_create);                  \
  }

EBS_REGISTRATION_STEP(ebs, ebs_registerLib)
EBS_REGISTRATION_STEP(ets, ebs_registerLib)
EBS_REGISTRATION_STEP(egr, ebs_registerLib)
EBS_REGISTRATION_STEP(ege, ebs_registerLib)
EBS_REGISTRATION_STEP(eim, ebs_registerLib)
EBS_REGISTRATION_STEP(egp, ebs_registerLib)
EBS_REGISTRATION_STEP(epi, ebs_registerLib)
EBS_REGISTRATION_STEP(est, ebs_registerLib)
EBS_REGISTRATION_STEP(enn, ebs_registerLib)
EBS_REGISTRATION_STEP(evc, ebs_registerLib)
EBS_REGISTRATION_STEP(egc, ebs_registerLib)
EBS_REGISTRATION_STEP(erf, ebs_registerLib)
EBS_REGISTRATION_STEP(vbs, vbs_registerLib)
EBS_REGISTRATION_STEP(vfr, vbs_registerLib)
EBS_REGISTRATION_STEP(vfs, vbs_registerLib)
EBS_REGISTRATION_STEP(vfh, vbs_registerLib)
EBS_REGISTRATION_STEP(vbf, vbs_registerLib)
EBS_REGISTRATION_STEP(vpf, vbs_registerLib)
EBS_REGISTRATION_STEP(vde, vbs_registerLib)
EBS_REGISTRATION_STEP(vqc, vbs_registerLib)
EBS_REGISTRATION_STEP(vgc, vbs_registerLib)
EBS_REGISTRATION_STEP(vlf, vbs_registerLib)
EBS_REGISTRATION_STEP(vcs, vbs_registerLib)
EBS_REGISTRATION_STEP(vcf, vbs_registerLib)
EBS_REGISTRATION_STEP(vfv, vbs_registerLib)
EBS_REGISTRATION_STEP(vtr, vbs_registerLib)
EBS_REGISTRATION_STEP(vcl, vbs_registerLib)
EBS_REGISTRATION_STEP(vpt, vbs_registerLib)
EBS_REGISTRATION_STEP(vop, vbs_registerLib)

// A run-once guard: true on the first call only.
#define EBS_RUN_ONCE()        \
  static bool startedL = false; \
  if (startedL) return;       \
  startedL = true

void ebs_init() {
  EBS_RUN_ONCE();
  static bool runtimeDoneL = false;
  if (!runtimeDoneL) {
    runtimeDoneL = true;
    ert_initErrorReporting();
    esm_initStandardStreams();
  }
  ebs_register();
  ebs_initPhaseTables();
}

void ets_init() {
  EBS_RUN_ONCE();
  ebs_init();
  ets_register();
}

void egr_init() {
  EBS_RUN_ONCE();
  ets_init();
  egr_register();
}

void ege_init() {
  EBS_RUN_ONCE();
  ets_init();
  ege_register();
}

void eim_init() {
  EBS_RUN_ONCE();
  ets_init();
  egr_init();
  eim_register();
}

void egp_init() {
  EBS_RUN_ONCE();
  ege_init();
  egp_register();
}

void epi_init() {
  EBS_RUN_ONCE();
  egc_init();
  erf_init();
  epi_register();
}

void est_init() {
  EBS_RUN_ONCE();
  ets_init();
  est_register();
}

void enn_init() {
  EBS_RUN_ONCE();
  ets_init();
  enn_register();
}

void evc_init() {
  EBS_RUN_ONCE();
  eim_init();
  egp_init();
  evc_register();
}

void egc_init() {
  EBS_RUN_ONCE();
  evc_init();
  enn_init();
  egc_register();
}

void erf_init() {
  EBS_RUN_ONCE();
  eim_init();
  ege_init();
  erf_register();
}

void vbs_init() {
  EBS_RUN_ONCE();
  ebs_init();
  vbs_register();
}

void vfr_init() {
  EBS_RUN_ONCE();
  vbs_init();
  vfs_init();
  vde_init();
  epi_init();
  erf_init();
  vbf_init();
  vpf_init();
  vfr_register();
}

void vfs_init() {
  EBS_RUN_ONCE();
  vbs_init();
  epi_init();
  est_init();
  vfs_register();
}

void vfh_init() {
  EBS_RUN_ONCE();
  vfr_init();
  vfs_init();
  epi_init();
  vfh_register();
}

void vbf_init() {
  EBS_RUN_ONCE();
  eim_init();
  vde_init();
  vbf_register();
}

void vpf_init() {
  EBS_RUN_ONCE();
  vbf_init();
  vpf_register();
}

void vde_init() {
  EBS_RUN_ONCE();
  egp_init();
  eim_init();
  epi_init();
  vbs_init();
  vde_register();
}

void vqc_init() {
  EBS_RUN_ONCE();
  vbs_init();
  vfr_init();
  vpt_init();
  vop_init();
  vqc_register();
}

void vgc_init() {
  EBS_RUN_ONCE();
  vbs_init();
  vfr_init();
  vgc_register();
}

void vlf_init() {
  EBS_RUN_ONCE();
  vde_init();
  vcl_init();
  vop_init();
  vlf_register();
}

void vcs_init() {
  EBS_RUN_ONCE();
  evc_init();
  vcs_register();
}

void vcf_init() {
  EBS_RUN_ONCE();
  vde_init();
  vcf_register();
}

void vfv_init() {
  EBS_RUN_ONCE();
  vfr_init();
  vfv_register();
}

void vtr_init() {
  EBS_RUN_ONCE();
  epi_init();
  egc_init();
  vde_init();
  vtr_register();
}

void vcl_init() {
  EBS_RUN_ONCE();
  epi_init();
  vbs_init();
  vcl_register();
}

void vpt_init() {
  EBS_RUN_ONCE();
  vbs_init();
  vde_init();
  evc_init();
  vpt_register();
}

void vop_init() {
  EBS_RUN_ONCE();
  vbs_init();
  ets_init();
  vop_register();
}

void qsd_init() {
  EBS_RUN_ONCE();
  vbs_init();
  vfr_init();
  vfh_init();
  vpf_init();
  vqc_init();
  vgc_init();
  vlf_init();
  vcs_init();
  vcf_init();
  vfv_init();
  vtr_init();
}
