/*
 * Creates objects of the base library by class id and runs the start-up steps of ebs and vbs. Each
 * initialiser and each registration step holds a static state and a guard: the guard's constructor
 * decides whether the step runs, and its destructor records how it ended. vbs_init calls ebs_init
 * before it registers, so the base classes are in place first. A registration step hands the
 * library's class table and factory to its register function.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_startup.h"

#include <exception>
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

// The prefix becomes part of the format string given to ert_Error, so it must not contain a
// percent sign.
void ebs_refuseCreate(const char* prefixA, bool signedA,
                      const ebs_ClassId* classIdArrA, int32 sizeA,
                      uint32 classIdA) {
  std::string signatureL =
      std::string("ebs_Object* ") + prefixA + "_create( uint32 classIdA ): ";
  // The low 12 bits are the position in the library's table: id 0x1003 looks up entry 3. The check
  // below must come before the table is used for the name.
  uint32 indexL = classIdA & 0xFFF;
  if (indexL >= static_cast<uint32>(sizeA)) {
    // An id of 0xFFFFFFFF appears as -1 with "%i" and as 4294967295 with "%u".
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

// The switch compares the whole id, not just its low 12 bits, so an id with higher bits set falls
// to the refusal even when its index matches a case. The case values must agree with the positions
// in ebs_classIdArr; ebs_ShortArr, for instance, is 0x0D in both. The nothrow form turns a failed
// allocation of the object itself into null.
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
    // Id 0x0E lands here: it is the record of ebs_String, which is no ebs_Object and cannot be
    // returned.
    default:
      break;
  }
  // This call does not return, so the function needs no return statement after it.
  ebs_refuseCreate("ebs", true, ebs_classIdArr, ebs_classCount, classIdA);
}

EBS_REGISTRATION_STEP(ebs, ebs_registerLib)

ebs_RunOnceGuard::ebs_RunOnceGuard(ebs_RunOnceState& stateA)
    : stateE(stateA),
      skipE(stateA.doneE || stateA.runningE),
      exceptionsE(std::uncaught_exceptions()) {
  // A skipping guard leaves the flag alone, since it belongs to the guard further up the stack or
  // the step is already done.
  if (!skipE) stateE.runningE = true;
}

ebs_RunOnceGuard::~ebs_RunOnceGuard() {
  // Without this a nested call would clear the running flag of the outer step, and further nested
  // calls would start it again.
  if (skipE) return;
  stateE.runningE = false;
  // The count is compared with the one at construction, not with zero. A step started while
  // another exception is unwinding begins and ends at 1 and counts as done; one that throws ends
  // at 2 and stays undone.
  stateE.doneE = std::uncaught_exceptions() <= exceptionsE;
}

void ebs_init() {
  // The macro declares the guard in this scope, so it lives until the function returns or throws.
  // It must remain the first statement.
  EBS_RUN_ONCE();
  // Kept apart from the run-once state: when the registration below throws, the next call runs
  // this function again but must not repeat the two set-up calls.
  static bool runtimeDoneL = false;
  if (!runtimeDoneL) {
    runtimeDoneL = true;
    ert_initErrorReporting();
    esm_initStandardStreams();
  }
  ebs_register();
  // Reached only when the registration did not throw.
  ebs_initPhaseTables();
}

// vbs prints unknown ids unsigned, unlike ebs.
EBS_REFUSING_FACTORY(vbs, false)
EBS_REGISTRATION_STEP(vbs, vbs_registerLib)

void vbs_init() {
  EBS_RUN_ONCE();
  // If this throws, the guard leaves vbs undone as well, and the next vbs_init tries both again.
  // After a success it returns at once.
  ebs_init();
  vbs_register();
}
