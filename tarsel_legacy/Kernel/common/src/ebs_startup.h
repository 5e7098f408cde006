// Start-up of the face-analysis library's base: its factory, its run-once
// initialiser and its registration step, and the pieces from which every
// library of the face-analysis library builds its own: the refusals of a
// factory and the macros of the registration step and the run-once guard.
// The other libraries declare theirs beside their classes; qsd_init
// (tarsel_legacy/modules/toolkit) brings up all of them.
#ifndef TARSEL_COMMON_EBS_STARTUP_H_
#define TARSEL_COMMON_EBS_STARTUP_H_

#include "tarsel_legacy/Kernel/common/src/ebs_classid.h"
#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"

// Each factory creates a new object (count 1) of a class id of its library,
// null when memory cannot be obtained. An index beyond the library's table
// throws "... class is not registred", any other class it does not create
// "... is disabled or not implemented".
// Each initialiser runs once: its dependencies' initialisers, then its
// registration step; a call made while it runs returns at once.

ebs_Object* ebs_create(uint32 classIdA);
// The error reporting and the standard streams, the ebs registration and
// the phase tables.
void ebs_init();
void ebs_register();
// The base library of the face finders (branch 1): it creates none of its
// classes; its initialiser brings up ebs first.
ebs_Object* vbs_create(uint32 classIdA);
void vbs_init();
void vbs_register();

// The two refusals of a factory, with the library's prefix; |signedA|
// prints the id with "%i".
[[noreturn]] void ebs_refuseCreate(const char* prefixA, bool signedA,
                                   const ebs_ClassId* classIdArrA,
                                   int32 sizeA, uint32 classIdA);

// The factory of a library that creates none of its classes (yet).
#define EBS_REFUSING_FACTORY(prefixA, signedA)                \
  ebs_Object* prefixA##_create(uint32 classIdA) {             \
    ebs_refuseCreate(#prefixA, signedA, prefixA##_classIdArr, \
                     prefixA##_classCount, classIdA);         \
  }

// The registration step of a library: once, into its branch.
#define EBS_REGISTRATION_STEP(prefixA, registerLibA)      \
  void prefixA##_register() {                             \
    static bool doneL = false;                            \
    if (doneL) return;                                    \
    doneL = true;                                         \
    registerLibA(prefixA##_libType, prefixA##_classIdArr, \
                 prefixA##_classCount, prefixA##_create); \
  }

// A run-once guard at the start of an initialiser: it returns on every call
// after the first.
#define EBS_RUN_ONCE()          \
  static bool startedL = false; \
  if (startedL) return;         \
  startedL = true

#endif  // TARSEL_COMMON_EBS_STARTUP_H_
