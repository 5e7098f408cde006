// A counted pointer to a drawing target.
#ifndef TARSEL_GRAPHICS_EGR_GRAPHICSPTR_H_
#define TARSEL_GRAPHICS_EGR_GRAPHICSPTR_H_

#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphics.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplrefptr.h"

class egr_GraphicsPtr : public ert_TmplRefPtr<egr_Graphics> {
 public:
  egr_GraphicsPtr() = default;
  egr_GraphicsPtr(const egr_GraphicsPtr&) = default;
  // Starts empty and assigns |objectPtrA|.
  explicit egr_GraphicsPtr(const ebs_ObjectPtr& objectPtrA) { operator=(objectPtrA); }
  virtual ~egr_GraphicsPtr() = default;
  egr_GraphicsPtr& operator=(const egr_GraphicsPtr&) = default;
  // An empty pointer empties this one; a drawing target is shared; any
  // other class throws and leaves the pointer as it is.
  egr_GraphicsPtr& operator=(const ebs_ObjectPtr& objectPtrA);
};

#endif  // TARSEL_GRAPHICS_EGR_GRAPHICSPTR_H_
