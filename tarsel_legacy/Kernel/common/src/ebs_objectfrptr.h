// The file-reference pointer: a file name, the loaded object, and the
// directory against which names beginning with "./" are resolved.
#ifndef TARSEL_COMMON_EBS_OBJECTFRPTR_H_
#define TARSEL_COMMON_EBS_OBJECTFRPTR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectfptr.h"

class ebs_ObjectFRPtr : public ebs_ObjectFPtr {
 public:
  ebs_ObjectFRPtr() = default;
  // Copies the name and shares the object; the directory is not copied.
  ebs_ObjectFRPtr(const ebs_ObjectFRPtr& ptrA) : ebs_ObjectFPtr(ptrA) {}
  explicit ebs_ObjectFRPtr(const ebs_ObjectPtr& objectA)
      : ebs_ObjectFPtr(objectA) {}
  ~ebs_ObjectFRPtr() override = default;
  ebs_ObjectFRPtr& operator=(const ebs_ObjectFRPtr& ptrA) {
    ebs_ObjectFPtr::operator=(ptrA);
    return *this;
  }

  using ebs_ObjectFPtr::load;
  // Resolves the name (the directory for "./" names, else QMX_PATH) and
  // reads the object: by the class of its extension, else by detection.
  void load() override;
  esm_InStream& load(esm_InStream& inA) const override;

  void setDirectory(const ebs_String& directoryA) { directoryE = directoryA; }
  const ebs_String& directory() const { return directoryE; }

  ebs_String directoryE;
};

// Reads one object with the form detected: inline or through a stored
// reference, loaded at once. |ptrA| shares it.
void ebs_readObjectPtr(ebs_ObjectPtr& ptrA, esm_InStream& inA);

#endif  // TARSEL_COMMON_EBS_OBJECTFRPTR_H_
