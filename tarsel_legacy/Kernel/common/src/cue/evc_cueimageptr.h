// A counted pointer restricted to cue images: create() builds only classes
// derived from evc_CueImage.
#ifndef TARSEL_CUE_EVC_CUEIMAGEPTR_H_
#define TARSEL_CUE_EVC_CUEIMAGEPTR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cueimage.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"

class evc_CueImagePtr : public ebs_ObjectPtr {
 public:
  evc_CueImagePtr() = default;
  evc_CueImagePtr(const evc_CueImagePtr&) = default;
  ~evc_CueImagePtr() override = default;
  evc_CueImagePtr& operator=(const evc_CueImagePtr&) = default;

  // A new object of the class, held alone; a class that is not a cue image
  // throws and leaves the pointer.
  evc_CueImagePtr& create(const ebs_ClassId& classIdA);
  // Shares |objectA| (null: nothing).
  evc_CueImagePtr& share(evc_CueImage* objectA);

  // The cue image held; null when empty.
  evc_CueImage* cueImage() const { return static_cast<evc_CueImage*>(get()); }
};

#endif  // TARSEL_CUE_EVC_CUEIMAGEPTR_H_
