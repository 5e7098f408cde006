// A linked list of owning object references.
#ifndef TARSEL_COMMON_EBS_OBJECTLIST_H_
#define TARSEL_COMMON_EBS_OBJECTLIST_H_

#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmpllist.h"

class ebs_ObjectList : public ebs_ObjectCollection {
 public:
  ebs_ObjectList() = default;
  ebs_ObjectList(const ebs_ObjectList& listA)
      : ert_RefCounted(), ebs_ObjectCollection(), listE(listA.listE) {}
  ~ebs_ObjectList() override = default;
  ebs_ObjectList& operator=(const ebs_ObjectList& listA) {
    operator=(static_cast<const ebs_Object&>(listA));
    return *this;
  }

  // From a list, an object array, a file list (each loaded) or a string
  // list (file names, each loaded): clones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override;
  void collectivate() override;
  void free() override { listE.clear(); }
  using ebs_ObjectCollection::operator=;

  using ebs_ObjectCollection::classId;
  const ebs_Object* operator[](int32 indexA) const override {
    return ref(indexA).ptrE.get();
  }
  ebs_Object& set(int32 indexA, const ebs_Object& objectA) override;
  ebs_Object* operator[](int32 indexA) override { return ref(indexA).ptrE.get(); }
  ebs_ObjectPtr ptr(int32 indexA) const override { return ref(indexA).ptrE; }
  // The position of that very object; size() when absent.
  int32 index(const ebs_Object& objectA) const override;
  int32 size() const override { return listE.size(); }

  // Resized to |fromA|'s size; mode 0 clones, mode 1 shares, others leave
  // the elements.
  void assign(const ebs_ObjectCollection& fromA, int32 modeA);
  // A new empty element at the end.
  ebs_ObjectRef& append() { return listE.insert(listE.size(), ebs_ObjectRef()).valueE; }
  // A clone of the object at the end; the stored clone.
  ebs_Object& append(const ebs_Object& objectA) { return append().assign(objectA); }
  ebs_ObjectRef& ref(int32 indexA) const {
    return const_cast<ert_TmplList<ebs_ObjectRef>&>(listE).seek(indexA).valueE;
  }

  static const ebs_ClassId& staticClassId();

  ert_TmplList<ebs_ObjectRef> listE;
};

#endif  // TARSEL_COMMON_EBS_OBJECTLIST_H_
