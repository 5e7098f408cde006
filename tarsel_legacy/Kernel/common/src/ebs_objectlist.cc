/*
 * Implements a list whose elements own their objects and may be empty. Assignment accepts other
 * kinds of collection and converts them by cloning, keeping an empty source element as an empty
 * one so that positions match. Reading relies on that: content without a class id is read as a
 * file list and then assigned, which loads the files. Element access goes through ref(), and the
 * emptiness of the reference has to be tested before its object is used.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectflist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlistobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& ebs_ObjectList::staticClassId() { return ebs_classIdArr[0x15]; }

ebs_Object& ebs_ObjectList::operator=(const ebs_Object& objectA) {
  if (&objectA == this) return *this;
  if (objectA.isA(staticClassId())) {
    listE = static_cast<const ebs_ObjectList&>(objectA).listE;
    return *this;
  }
  if (objectA.isA(ebs_ObjectArr::staticClassId())) {
    const ebs_ObjectArr& arrL = static_cast<const ebs_ObjectArr&>(objectA);
    listE.clear();
    for (int32 i = 0; i < arrL.size(); ++i) append() = arrL.arrE.dataE[i];
    return *this;
  }
  if (objectA.isA(ebs_ObjectFList::staticClassId()) ||
      objectA.isA(ebs_StringListObj::staticClassId())) {
    // A string list becomes a file list of its names, so one loop serves both. Indexing filesL
    // loads the file behind an element, and a file that cannot be loaded makes the assignment
    // throw.
    ebs_ObjectFList filesL(objectA);
    listE.clear();
    for (int32 i = 0; i < filesL.size(); ++i) {
      const ebs_Object* objectL = filesL[i];
      ebs_ObjectRef& refL = append();
      if (objectL != nullptr) refL.assign(*objectL);
    }
    return *this;
  }
  ebs_throwConversionError(
      "ebs_Object& ebs_ObjectList::operator=( const ebs_Object& objectA ): ",
      objectA, staticClassId());
}

bool ebs_ObjectList::operator==(const ebs_Object& objectA) const {
  if (!objectA.isA(staticClassId())) return false;
  const ebs_ObjectList& otherL = static_cast<const ebs_ObjectList&>(objectA);
  if (size() == 0) return true;
  if (size() != otherL.size()) return false;
  for (int32 i = 0; i < size(); ++i) {
    // References compare by the value of their objects: two empty ones are equal, an empty and a
    // filled one are not.
    if (!(ref(i) == otherL.ref(i))) return false;
  }
  return true;
}

ebs_Object& ebs_ObjectList::copy(const ebs_Object& objectA) {
  const ebs_ObjectList& fromL = ebs_assignable<ebs_ObjectList>(
      objectA, "ebs_Object& ebs_ObjectList::copy( const ebs_Object& objectA ): ");
  if (&fromL == this) return *this;
  listE.clear();
  for (int32 i = 0; i < fromL.size(); ++i) {
    ebs_ObjectRef& refL = append();
    const ebs_Object* sourceL = fromL[i];
    if (sourceL != nullptr) {
      // Where operator= clones, this creates an object of the source's class and fills it through
      // copy(), so a nested collection applies its own copy() too.
      refL.ptrE.create(sourceL->classId());
      refL.ptrE->copy(*sourceL);
    }
  }
  return *this;
}

void ebs_ObjectList::collectivate() {
  for (int32 i = 0; i < size(); ++i) {
    if (ref(i).ptrE) ref(i).ptrE->collectivate();
  }
}

ebs_Object& ebs_ObjectList::set(int32 indexA, const ebs_Object& objectA) {
  ebs_ObjectRef& refL = ref(indexA);
  if (!refL.ptrE) return refL.assign(objectA);
  // A filled element keeps its object and assigns into it, so that class decides what it accepts:
  // a float object set over an int object throws. An empty element takes a clone of whatever class
  // is given.
  return *refL.ptrE = objectA;
}

int32 ebs_ObjectList::index(const ebs_Object& objectA) const {
  for (int32 i = 0; i < size(); ++i) {
    // Compares addresses, so an equal object or a clone is not found.
    if (ref(i).ptrE.get() == &objectA) return i;
  }
  return size();
}

void ebs_ObjectList::assign(const ebs_ObjectCollection& fromA, int32 modeA) {
  if (&fromA == this) return;
  while (size() < fromA.size()) append();
  while (size() > fromA.size()) listE.remove(size() - 1);
  // Both sizes agree from here on. Surplus elements went from the end: with 5 elements and 3
  // wanted, indexes 4 and 3 were removed.
  for (int32 i = 0; i < size(); ++i) {
    if (modeA == 0) {
      const ebs_Object* objectL = fromA[i];
      if (objectL != nullptr) {
        ref(i).assign(*objectL);
      } else {
        ref(i).clear();
      }
    } else if (modeA == 1) {
      // Both collections now hold the same object, so a change made through one shows in the
      // other.
      ref(i).ptrE = fromA.ptr(i);
    }
  }
}

esm_OutStream& ebs_ObjectList::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeListBody(outA, listE);
  return outA;
}

esm_InStream& ebs_ObjectList::read(esm_InStream& inA) {
  static const char* const signatureL =
      "esm_InStream& ebs_ObjectList::read( esm_InStream& inA )";
  ebs_ClassId classIdL;
  classIdL.detect(inA);
  // No class id means a plain list of files. The assignment loads them and stores clones.
  if (classIdL.idE == 0) {
    ebs_ObjectFList filesL;
    filesL.read(inA);
    operator=(filesL);
    return inA;
  }
  // Classes derived from this one share its body format. Another stored class, such as an object
  // array, is read as what it is and converted.
  if (!classIdL.isDerivedFrom(staticClassId())) {
    readStoredOther(inA);
    return inA;
  }
  readListBody(inA, listE, signatureL);
  return inA;
}
