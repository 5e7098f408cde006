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

// The state of a run-once step: a step that succeeded is done; one that
// failed is not, and runs again on the next call. The step is not marked done
// as it starts: one that threw would then count as done, and its library
// would stay half registered for the rest of the process.
struct ebs_RunOnceState {
  bool doneE = false;
  bool runningE = false;
};

// Marks the step running while it lives; it is done only when the scope
// ends without an exception.
class ebs_RunOnceGuard {
 public:
  explicit ebs_RunOnceGuard(ebs_RunOnceState& stateA);
  ~ebs_RunOnceGuard();
  ebs_RunOnceGuard(const ebs_RunOnceGuard&) = delete;
  ebs_RunOnceGuard& operator=(const ebs_RunOnceGuard&) = delete;
  // Done already, or running further up the stack.
  bool skip() const { return skipE; }

 private:
  ebs_RunOnceState& stateE;
  bool skipE;
  int exceptionsE;
};

// The registration step of a library: once, into its branch. A failed
// registration is tried again (and fails again) on the next call: a flag
// set before the step, as the one-time flags otherwise are, would leave a
// library that failed to register marked done, and every later call would
// report success for it.
#define EBS_REGISTRATION_STEP(prefixA, registerLibA)      \
  void prefixA##_register() {                             \
    static ebs_RunOnceState stateL;                       \
    ebs_RunOnceGuard guardL(stateL);                      \
    if (guardL.skip()) return;                            \
    registerLibA(prefixA##_libType, prefixA##_classIdArr, \
                 prefixA##_classCount, prefixA##_create); \
  }

// A run-once guard at the start of an initialiser: it returns on every call
// after the first that succeeded, and at once on a call made while the
// initialiser runs (so a dependency cycle ends at the first repeated
// library, as with a flag set before the dependencies). An initialiser that
// threw runs again on its next call: a flag set before it, as the one-time
// flags otherwise are, would report the failed library as initialised.
#define EBS_RUN_ONCE()                       \
  static ebs_RunOnceState runOnceStateL;     \
  ebs_RunOnceGuard runOnceGuardL(runOnceStateL); \
  if (runOnceGuardL.skip()) return

#endif  // TARSEL_COMMON_EBS_STARTUP_H_
