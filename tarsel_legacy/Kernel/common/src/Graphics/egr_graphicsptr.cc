/*
 * Turns a general object pointer into a pointer to a drawing target that shares the same counted
 * object.
 */
#include "tarsel_legacy/Kernel/common/src/Graphics/egr_graphicsptr.h"

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

egr_GraphicsPtr& egr_GraphicsPtr::operator=(const ebs_ObjectPtr& objectPtrA) {
  if (!objectPtrA) {
    reset(nullptr);
    return *this;
  }
  // The class record and the C++ type must both fit; testing before reset keeps the old target
  // after a throw.
  auto* graphicsL = objectPtrA->classId().isDerivedFrom(egr_Graphics::staticClassId())
                        ? dynamic_cast<egr_Graphics*>(objectPtrA.get())
                        : nullptr;
  if (graphicsL == nullptr) {
    throw ert_Error(
        "egr_GraphicsPtr& egr_GraphicsPtr::operator=( const ebs_ObjectPtr& objectPtrA ): "
        "cannot convert class '%s*' to '%s*'",
        objectPtrA->classId().nameE, egr_Graphics::staticClassId().nameE);
  }
  reset(graphicsL);
  return *this;
}
