// The counted pointer to library objects: it holds one reference on its
// object and deletes it when the last reference goes.
#ifndef TARSEL_COMMON_EBS_OBJECTPTR_H_
#define TARSEL_COMMON_EBS_OBJECTPTR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplrefptr.h"

class ebs_ObjectPtr : public ert_TmplRefPtr<ebs_Object> {
 public:
  ebs_ObjectPtr() = default;
  // Takes a reference on |objectA| (null: empty).
  explicit ebs_ObjectPtr(ebs_Object* objectA)
      : ert_TmplRefPtr<ebs_Object>(objectA) {}
  ebs_ObjectPtr(const ebs_ObjectPtr&) = default;
  virtual ~ebs_ObjectPtr() = default;
  ebs_ObjectPtr& operator=(const ebs_ObjectPtr&) = default;
  // Nothing when it is the object held; else takes |objectA| and lets the
  // old object go.
  ebs_ObjectPtr& operator=(ebs_Object* objectA) {
    reset(objectA);
    return *this;
  }
  // A new object of the class, of which this pointer is the only owner.
  ebs_ObjectPtr& create(const ebs_ClassId& classIdA);
  // Makes the pointer the only owner of |newObjectA|, an object just
  // created with count 1; null empties the pointer.
  ebs_ObjectPtr& adoptNew(ebs_Object* newObjectA);
};

// Reads one stored object of any registered class: the class id is
// detected, an object of that class created and read. Content of no known
// class throws.
ebs_ObjectPtr ebs_readStoredObject(esm_InStream& inA);

#endif  // TARSEL_COMMON_EBS_OBJECTPTR_H_
