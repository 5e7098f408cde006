// The indexed interface that every collection of objects gives.
#ifndef TARSEL_COMMON_EBS_OBJECTCOLLECTION_H_
#define TARSEL_COMMON_EBS_OBJECTCOLLECTION_H_

#include "tarsel_legacy/Kernel/common/src/ebs_object.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectptr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmpllist.h"

class ebs_ObjectCollection : public ebs_Object {
 public:
  using ebs_Object::classId;
  using ebs_Object::operator=;

  virtual ebs_ObjectCollection& operator=(const ebs_ObjectCollection& collA) {
    operator=(static_cast<const ebs_Object&>(collA));
    return *this;
  }
  virtual bool operator!=(const ebs_Object& objectA) const {
    return !operator==(objectA);
  }
  // The class of the element's object; "ebs_NoClass" for an empty one.
  virtual const ebs_ClassId& classId(int32 indexA) const;
  virtual const ebs_Object* operator[](int32 indexA) const = 0;
  virtual ebs_Object& set(int32 indexA, const ebs_Object& objectA) = 0;
  virtual ebs_Object* operator[](int32 indexA) = 0;
  virtual ebs_ObjectPtr ptr(int32 indexA) const = 0;
  // Not given by this base: throws ert_NotImplementedError.
  virtual int32 index(const ebs_Object& objectA) const;
  // The position of the element, counting from 0, that is the |nA|-th of
  // the class or a derived one; size() when there are fewer.
  virtual int32 indexOfClass(const ebs_ClassId& classIdA, int32 nA) const;
  virtual int32 size() const = 0;
  virtual int32 countOfClass(const ebs_ClassId& classIdA) const;
  // Recursively: an element that is a collection unloads all of its own.
  virtual void unload(int32 indexA, bool recursiveA);
  void unloadAll(bool recursiveA);
  // Nothing unless |recursiveA|; then an element that is a collection loads
  // all of its own, recursively.
  virtual void load(int32 indexA, bool recursiveA);
  void loadAll(bool recursiveA);
  // The object's own loading from a file stays reachable.
  using ebs_Object::load;

 protected:
  // Reads the collection from the quoted file name that follows "load",
  // found along QMX_PATH; |signatureA| names the reading function in the
  // nesting error.
  void readFromNamedFile(esm_InStream& inA, const char* signatureA);
  // After "end_of_list" or at the stream's end: false; else true.
  static bool moreElements(esm_InStream& inA);
  // A stored object of another class, taken by this collection's
  // assignment; an empty stored reference empties the collection.
  void readStoredOther(esm_InStream& inA);

  // The linked lists' stored form after the class id: text one element a
  // line and "end_of_list", binary the int32 count and the elements.
  template <class Element>
  void writeListBody(esm_OutStream& outA, const ert_TmplList<Element>& listA) const {
    int32 sizeL = listA.size();
    auto& walkL = const_cast<ert_TmplList<Element>&>(listA);
    if (outA.ascii()) {
      for (int32 i = 0; i < sizeL; ++i) {
        outA.write("\n");
        walkL.seek(i).valueE.write(outA);
      }
      outA.write("\nend_of_list\n");
      return;
    }
    outA.write(sizeL);
    for (int32 i = 0; i < sizeL; ++i) walkL.seek(i).valueE.write(outA);
  }
  // Reads the list's own stored form (class id included) into |listA|.
  template <class Element>
  void readListBody(esm_InStream& inA, ert_TmplList<Element>& listA,
                    const char* signatureA) {
    listA.clear();
    ebs_Object::read(inA);
    if (!inA.ascii()) {
      int32 countL = 0;
      inA.read(countL);
      ebs_checkStoredCount(inA, countL, signatureA);
      for (int32 i = 0; i < countL; ++i) listA.insert(i, Element()).valueE.read(inA);
      return;
    }
    if (inA.lookAhead("load")) {
      readFromNamedFile(inA, signatureA);
      return;
    }
    while (moreElements(inA)) listA.insert(listA.size(), Element()).valueE.read(inA);
  }

  static const ebs_ClassId& staticClassId();
};

#endif  // TARSEL_COMMON_EBS_OBJECTCOLLECTION_H_
