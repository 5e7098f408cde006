// Object references under int32 ids, kept in ascending id order. The
// collection interface takes ids where it says index.
#ifndef TARSEL_COMMON_EBS_OBJECTSET_H_
#define TARSEL_COMMON_EBS_OBJECTSET_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmpllist.h"

class ebs_ObjectSet : public ebs_ObjectCollection {
 public:
  ebs_ObjectSet() = default;
  explicit ebs_ObjectSet(const ebs_Object& objectA) { operator=(objectA); }
  ebs_ObjectSet(const ebs_ObjectSet& setA)
      : ert_RefCounted(), ebs_ObjectCollection(), elementsE(), idsE(), refsE() {
    operator=(static_cast<const ebs_Object&>(setA));
  }
  ~ebs_ObjectSet() override = default;
  // Takes the ids and shares the source's objects.
  ebs_ObjectSet& operator=(const ebs_ObjectSet& setA);

  // Clones the source's elements and copies its ids.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override;
  void collectivate() override;
  void free() override;
  using ebs_ObjectCollection::operator=;

  using ebs_ObjectCollection::classId;
  const ebs_Object* operator[](int32 idA) const override;
  // Assigns into a held object of the class (or a derived one), else
  // stores a clone; an absent id gets a new element. The stored object.
  ebs_Object& set(int32 idA, const ebs_Object& objectA) override;
  ebs_Object* operator[](int32 idA) override;
  ebs_ObjectPtr ptr(int32 idA) const override;
  int32 indexOfClass(const ebs_ClassId& classIdA, int32 nA) const override;
  int32 size() const override { return elementsE.size(); }
  int32 countOfClass(const ebs_ClassId& classIdA) const override;

  bool isId(int32 idA) const { return position(idA) >= 0; }
  const ebs_ObjectRef& objectRef(int32 idA) const;
  ebs_ObjectRef& objectRef(int32 idA);
  // The position the new id takes; a held id throws.
  int32 addId(int32 idA);
  // addId() and an empty element there.
  int32 add(int32 idA);
  // The element of the id, inserted empty when absent.
  ebs_ObjectRef& element(int32 idA);
  ebs_Object& create(int32 idA, const ebs_ClassId& classIdA);
  void removeId(int32 idA);

  // The element at a position (0 to size - 1).
  ebs_ObjectRef& at(int32 positionA) const { return *refsE.dataE[positionA]; }
  int32 idAt(int32 positionA) const { return idsE.dataE[positionA]; }

  static const ebs_ClassId& staticClassId();

  ert_TmplList<ebs_ObjectRef> elementsE;
  ebs_IntArr idsE;
  // The elements by position, so that an id found by binary search reaches
  // its element at once.
  ert_TmplArr<ebs_ObjectRef*> refsE;

 private:
  ebs_ObjectRef& insertElement(int32 positionA, const ebs_ObjectRef& refA);
  void removeElement(int32 positionA);
  // The position of the id; -1 when absent.
  int32 position(int32 idA) const;
  // The first position whose id is not less.
  int32 lowerBound(int32 idA) const;
};

#endif  // TARSEL_COMMON_EBS_OBJECTSET_H_
