// A stored reference to an object: inline, by file name, or empty. Copies
// clone the object, never share it.
#ifndef TARSEL_COMMON_EBS_OBJECTFREF_H_
#define TARSEL_COMMON_EBS_OBJECTFREF_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectfrptr.h"

class ebs_ObjectFRef {
 public:
  ebs_ObjectFRef() = default;
  ebs_ObjectFRef(const ebs_ObjectFRef& refA) { *this = refA; }
  virtual ~ebs_ObjectFRef() = default;
  ebs_ObjectFRef& operator=(const ebs_ObjectFRef& refA);
  // Holds a clone of |objectA| inline; returns the clone.
  ebs_Object& operator=(const ebs_Object& objectA);

  // False when empty; else the (loaded) object compared with |objectA|.
  virtual bool operator==(const ebs_Object& objectA) const;
  virtual esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);

  // Loads when needed; null when empty.
  ebs_Object* object();

  // The record of class "ebs_ObjectFRef" (the class is no ebs_Object).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectFRPtr ptrE;
};

#endif  // TARSEL_COMMON_EBS_OBJECTFREF_H_
