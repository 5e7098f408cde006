// A counted pointer restricted to cue graphs: create() builds only classes
// derived from evc_CueGraph.
#ifndef TARSEL_CUE_EVC_CUEGRAPHPTR_H_
#define TARSEL_CUE_EVC_CUEGRAPHPTR_H_

#include "tarsel_legacy/Kernel/common/src/cue/evc_cuegraph.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"

class evc_CueGraphPtr : public ebs_ObjectPtr {
 public:
  evc_CueGraphPtr() = default;
  evc_CueGraphPtr(const evc_CueGraphPtr&) = default;
  ~evc_CueGraphPtr() override = default;
  evc_CueGraphPtr& operator=(const evc_CueGraphPtr&) = default;

  // A new object of the class, held alone; a class that is not a cue graph
  // throws and leaves the pointer.
  evc_CueGraphPtr& create(const ebs_ClassId& classIdA);
  // Shares |objectA| (null: nothing).
  evc_CueGraphPtr& share(evc_CueGraph* objectA);

  // The cue graph held; null when empty.
  evc_CueGraph* cueGraph() const { return static_cast<evc_CueGraph*>(get()); }
};

#endif  // TARSEL_CUE_EVC_CUEGRAPHPTR_H_
