// The owning handle to an object of a class known only at run time: copies
// clone the object; the stored form holds it inline, by file name or empty.
#ifndef TARSEL_COMMON_EBS_OBJECTREF_H_
#define TARSEL_COMMON_EBS_OBJECTREF_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"

class ebs_ObjectFRef;

class ebs_ObjectRef {
 public:
  ebs_ObjectRef() = default;
  explicit ebs_ObjectRef(const ebs_ClassId& classIdA) { ptrE.create(classIdA); }
  explicit ebs_ObjectRef(const ebs_Object& objectA) { assign(objectA); }
  ebs_ObjectRef(const ebs_ObjectRef& refA) { *this = refA; }
  virtual ~ebs_ObjectRef() = default;

  // False when empty; else the object compared with |objectA|.
  virtual bool operator==(const ebs_Object& objectA) const;
  // Both the same object or both empty; else the objects compared.
  bool operator==(const ebs_ObjectRef& refA) const;

  // Stores a clone of |objectA|; returns the stored object.
  ebs_Object& assign(const ebs_Object& objectA);
  ebs_ObjectRef& operator=(const ebs_ObjectRef& refA);
  // An empty file reference gives an empty reference; else a clone of its
  // (loaded) object.
  ebs_ObjectRef& operator=(ebs_ObjectFRef& refA);

  // The object when it is of |cidA| or derived; throws otherwise.
  const ebs_Object& object(const ebs_ClassId& cidA) const;
  void clear() { ptrE.reset(nullptr); }
  bool empty() const { return !ptrE; }

  esm_OutStream& write(esm_OutStream& outA) const;
  esm_InStream& read(esm_InStream& inA);
  // Reads the reference from the file, its io type detected.
  void load(const char* fileA);

  // The record of class "ebs_ObjectRef" (the class is no ebs_Object).
  static const ebs_ClassId& staticClassId();

  ebs_ObjectPtr ptrE;
};

#endif  // TARSEL_COMMON_EBS_OBJECTREF_H_
