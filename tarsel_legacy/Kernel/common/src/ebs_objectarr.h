// An array of owning object references; elements may be empty.
#ifndef TARSEL_COMMON_EBS_OBJECTARR_H_
#define TARSEL_COMMON_EBS_OBJECTARR_H_

#include "tarsel_legacy/Kernel/common/src/ebs_intarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectcollection.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

class ebs_ObjectArr : public ebs_ObjectCollection {
 public:
  ebs_ObjectArr() = default;
  ebs_ObjectArr(const ebs_ObjectArr& arrA)
      : ert_RefCounted(), ebs_ObjectCollection() {
    operator=(static_cast<const ebs_Object&>(arrA));
  }
  ebs_ObjectArr(const ebs_ObjectCollection& fromA, int32 modeA) {
    assign(fromA, modeA);
  }
  ~ebs_ObjectArr() override = default;
  ebs_ObjectArr& operator=(const ebs_ObjectArr& arrA) {
    operator=(static_cast<const ebs_Object&>(arrA));
    return *this;
  }

  // From an object array or an object list: clones.
  ebs_Object& operator=(const ebs_Object& objectA) override;
  bool operator==(const ebs_Object& objectA) const override;
  const ebs_ClassId& classId() const override { return staticClassId(); }
  esm_OutStream& write(esm_OutStream& outA) const override;
  esm_InStream& read(esm_InStream& inA) override;
  ebs_Object& copy(const ebs_Object& objectA) override;
  void collectivate() override;
  void free() override { arrE.free(); }
  using ebs_ObjectCollection::operator=;

  using ebs_ObjectCollection::classId;
  const ebs_Object* operator[](int32 indexA) const override {
    return arrE.dataE[indexA].ptrE.get();
  }
  // Assigns in place into an object of exactly the class, else clones.
  ebs_Object& set(int32 indexA, const ebs_Object& objectA) override;
  ebs_Object* operator[](int32 indexA) override { return arrE.dataE[indexA].ptrE.get(); }
  ebs_ObjectPtr ptr(int32 indexA) const override { return arrE.dataE[indexA].ptrE; }
  int32 size() const override { return arrE.sizeE; }

  // Kept elements keep sharing their objects.
  void size(int32 sizeA);
  // Resized to |fromA|'s size; mode 0 clones, mode 1 shares, others leave
  // the elements.
  void assign(const ebs_ObjectCollection& fromA, int32 modeA);
  // Element i takes |fromA|'s element at indexArrA[i] (mode 0 clones,
  // mode 1 shares); the indices must lie inside |fromA|.
  void assign(const ebs_ObjectCollection& fromA, const ebs_IntArr& indexArrA,
              int32 modeA);
  // A new empty element at the end; the capacity doubles when full.
  ebs_ObjectRef& append();
  // A new object of the class in every element.
  void create(const ebs_ClassId& classIdA);

  static const ebs_ClassId& staticClassId();

  ert_TmplArr<ebs_ObjectRef> arrE;
};

#endif  // TARSEL_COMMON_EBS_OBJECTARR_H_
