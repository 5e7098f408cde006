// A counted pointer restricted to cues: create() builds only classes
// derived from evc_Cue.
#ifndef TARSEL_CUE_EVC_CUEPTR_H_
#define TARSEL_CUE_EVC_CUEPTR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cue.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"

class evc_CuePtr : public ebs_ObjectPtr {
 public:
  evc_CuePtr() = default;
  evc_CuePtr(const evc_CuePtr&) = default;
  ~evc_CuePtr() override = default;
  evc_CuePtr& operator=(const evc_CuePtr&) = default;

  // A new object of the class, held alone; a class that is not a cue
  // throws and leaves the pointer.
  evc_CuePtr& create(const ebs_ClassId& classIdA);
  // Shares |objectA| (null: nothing).
  evc_CuePtr& share(evc_Cue* objectA);

  // The cue held; null when empty.
  evc_Cue* cue() const { return static_cast<evc_Cue*>(get()); }
};

// The check of the restricted pointers' create(): throws "<signature>:
// classIdA '<name>' is not <what>" unless |classIdA| is or derives from
// |baseA|.
void evc_checkPtrClass(const ebs_ClassId& classIdA, const ebs_ClassId& baseA,
                       const char* signatureA, const char* whatA);

#endif  // TARSEL_CUE_EVC_CUEPTR_H_
