// The reference-counted root of the library's objects and streams.
#ifndef TARSEL_COMMON_ERT_REFCOUNTED_H_
#define TARSEL_COMMON_ERT_REFCOUNTED_H_

#include "tarsel_legacy/Kernel/common/src/ert_types.h"

// One plain (not atomic) count; 1 after construction, standing for the owner
// that constructed the object. The counted pointers add one when they take
// an object and delete it through the virtual destructor when their release
// brings the count to 0. Derived classes inherit it virtually, so an object
// has one count however many paths lead to the root.
class ert_RefCounted {
 public:
  ert_RefCounted() = default;
  // A copy is a new object with an owner of its own.
  ert_RefCounted(const ert_RefCounted&) {}
  ert_RefCounted& operator=(const ert_RefCounted&) { return *this; }
  virtual ~ert_RefCounted() = default;

  int32 refCountE = 1;
};

#endif  // TARSEL_COMMON_ERT_REFCOUNTED_H_
