// A pointer that shares an object through the count in its
// reference-counted root: taking the object adds one, letting it go
// subtracts one and deletes the object at 0.
#ifndef TARSEL_COMMON_ERT_TMPLREFPTR_H_
#define TARSEL_COMMON_ERT_TMPLREFPTR_H_

#include "tarsel_legacy/Kernel/common/src/ert_refcounted.h"

template <class Type>
class ert_TmplRefPtr {
 public:
  ert_TmplRefPtr() = default;
  // Shares |objectA| (null: nothing).
  explicit ert_TmplRefPtr(Type* objectA) { reset(objectA); }
  ert_TmplRefPtr(const ert_TmplRefPtr& ptrA) { reset(ptrA.objectE); }
  ~ert_TmplRefPtr() { reset(nullptr); }
  ert_TmplRefPtr& operator=(const ert_TmplRefPtr& ptrA) {
    reset(ptrA.objectE);
    return *this;
  }

  // Takes a newly created object (count 1, its creator's) so that this
  // pointer is its only owner.
  static ert_TmplRefPtr adopt(Type* newObjectA) {
    --newObjectA->refCountE;
    return ert_TmplRefPtr(newObjectA);
  }

  // Shares |objectA| instead of the object held; nothing when it is the
  // same object.
  void reset(Type* objectA) {
    if (objectA == objectE) return;
    if (objectA != nullptr) ++objectA->refCountE;
    Type* oldL = objectE;
    objectE = objectA;
    if (oldL != nullptr && --oldL->refCountE <= 0) delete oldL;
  }

  Type* get() const { return objectE; }
  Type* operator->() const { return objectE; }
  Type& operator*() const { return *objectE; }
  explicit operator bool() const { return objectE != nullptr; }

 private:
  Type* objectE = nullptr;
};

#endif  // TARSEL_COMMON_ERT_TMPLREFPTR_H_
