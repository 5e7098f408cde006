// A linked list of file references whose objects are read from their files
// when first used. A list file (one name a line) is read as one.
#ifndef TARSEL_COMMON_EBS_OBJECTFLIST_H_
#define TARSEL_COMMON_EBS_OBJECTFLIST_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectfref.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmpllist.h"

class ebs_ObjectFList : public ebs_ObjectCollection {
 public:
  ebs_ObjectFList() = default;
  ebs_ObjectFList(const ebs_ObjectFList& listA)
      : ert_RefCounted(), ebs_ObjectCollection(), listE(listA.listE) {}
  explicit ebs_ObjectFList(const ebs_Object& objectA) { operator=(objectA); }
  ~ebs_ObjectFList() override = default;
  ebs_ObjectFList& operator=(const ebs_ObjectFList& listA) {
    operator=(static_cast<const ebs_Object&>(listA));
    return *this;
  }

  // From a file list (references copied), an object list (clones inline) or
  // a string list (not-loaded references to the named files).
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override;
  // Every element loaded and kept inline.
  void collectivate() override;
  void free() override { listE.clear(); }
  using ebs_ObjectCollection::operator=;

  using ebs_ObjectCollection::classId;
  // The element's object, loaded first when needed.
  const ebs_Object* operator[](int32 indexA) const override { return ref(indexA).object(); }
  ebs_Object& set(int32 indexA, const ebs_Object& objectA) override;
  ebs_Object* operator[](int32 indexA) override { return ref(indexA).object(); }
  // The object loaded through a copy of the element's pointer: the element
  // itself stays as it is.
  ebs_ObjectPtr ptr(int32 indexA) const override;
  int32 size() const override { return listE.size(); }
  // A named element lets its object go; it is read again on next use.
  void unload(int32 indexA, bool recursiveA) override;

  ebs_ObjectFRef& append() { return listE.insert(listE.size(), ebs_ObjectFRef()).valueE; }
  ebs_ObjectFRef& ref(int32 indexA) const {
    return const_cast<ert_TmplList<ebs_ObjectFRef>&>(listE).seek(indexA).valueE;
  }

  static const ebs_ClassId& staticClassId();

  ert_TmplList<ebs_ObjectFRef> listE;
};

#endif  // TARSEL_COMMON_EBS_OBJECTFLIST_H_
