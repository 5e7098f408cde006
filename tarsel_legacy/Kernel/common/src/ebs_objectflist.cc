/*
 * Keeps a linked list of references that hold an object inline, by file name or not at all, and
 * reads a named file when the element is first accessed. Comparing lists or copying with copy()
 * therefore loads named elements, while assignment from another file list copies the names and
 * leaves unloaded elements unloaded. Reading first detects the class at the stream's head, then
 * chooses between a plain list of names, an object of another class and the list's own form.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectflist.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectref.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ebs_stringlistobj.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& ebs_ObjectFList::staticClassId() { return ebs_classIdArr[0x1E]; }

ebs_Object& ebs_ObjectFList::operator=(const ebs_Object& objectA) {
  if (&objectA == this) return *this;
  if (objectA.isA(staticClassId())) {
    const ebs_ObjectFList& fromL = static_cast<const ebs_ObjectFList&>(objectA);
    // Existing nodes are reused: a list of 5 that takes 3 overwrites elements 0 to 2, then drops 4
    // and 3.
    for (int32 i = 0; i < fromL.size(); ++i) {
      if (i < size()) {
        ref(i) = fromL.ref(i);
      } else {
        listE.insert(i, fromL.ref(i));
      }
    }
    while (size() > fromL.size()) listE.remove(size() - 1);
    return *this;
  }
  if (objectA.isA(ebs_ObjectList::staticClassId())) {
    const ebs_ObjectList& fromL = static_cast<const ebs_ObjectList&>(objectA);
    listE.clear();
    for (int32 i = 0; i < fromL.size(); ++i) {
      ebs_ObjectFRef& refL = append();
      // Holds a clone; an empty source element leaves the new reference empty, so positions stay
      // the same.
      if (fromL[i] != nullptr) refL = *fromL[i];
    }
    return *this;
  }
  if (objectA.isA(ebs_StringListObj::staticClassId())) {
    const ebs_StringList& namesL =
        static_cast<const ebs_StringListObj&>(objectA).valueE;
    listE.clear();
    // No file is opened here; a missing one shows up at the first access.
    for (int32 i = 0; i < namesL.size(); ++i) append().ptrE.setFileName(namesL.at(i));
    return *this;
  }
  ebs_throwConversionError(
      "ebs_Object& ebs_ObjectFList::operator=( const ebs_Object& objectA ): ",
      objectA, staticClassId());
}

bool ebs_ObjectFList::operator==(const ebs_Object& objectA) const {
  if (!objectA.isA(staticClassId())) return false;
  const ebs_ObjectFList& otherL = static_cast<const ebs_ObjectFList&>(objectA);
  // An empty list equals nothing, not even another empty list.
  if (size() == 0 || size() != otherL.size()) return false;
  for (int32 i = 0; i < size(); ++i) {
    const ebs_Object* aL = (*this)[i];
    const ebs_Object* bL = otherL[i];
    // Equal pointers cover two empty elements, so the objects are compared only when both exist.
    if (aL != bL && (aL == nullptr || bL == nullptr || !(*aL == *bL))) return false;
  }
  return true;
}

ebs_Object& ebs_ObjectFList::copy(const ebs_Object& objectA) {
  const ebs_ObjectFList& fromL = ebs_assignable<ebs_ObjectFList>(
      objectA, "ebs_Object& ebs_ObjectFList::copy( const ebs_Object& objectA ): ");
  if (&fromL == this) return *this;
  for (int32 i = 0; i < fromL.size(); ++i) {
    // Access loads named elements on both sides, so a copy can open files and throw.
    const ebs_Object* sourceL = fromL[i];
    ebs_Object* targetL = i < size() ? (*this)[i] : nullptr;
    if (targetL != nullptr && sourceL != nullptr) {
      targetL->copy(*sourceL);
      continue;
    }
    ebs_ObjectFRef& refL = i < size() ? ref(i) : append();
    // Drops the name along with the object; without a name, a later unload() keeps the copy made
    // below.
    refL.ptrE.clear();
    if (sourceL != nullptr) {
      refL.ptrE.objectE.create(sourceL->classId());
      refL.ptrE.objectE->copy(*sourceL);
    }
  }
  while (size() > fromL.size()) listE.remove(size() - 1);
  return *this;
}

void ebs_ObjectFList::collectivate() {
  for (int32 i = 0; i < size(); ++i) ref(i).ptrE.collectivate();
}

ebs_Object& ebs_ObjectFList::set(int32 indexA, const ebs_Object& objectA) {
  ebs_Object* objectL = (*this)[indexA];
  // With no object to assign into, the reference takes a clone; otherwise the object's own
  // assignment decides what it accepts.
  if (objectL == nullptr) return ref(indexA) = objectA;
  return *objectL = objectA;
}

ebs_ObjectPtr ebs_ObjectFList::ptr(int32 indexA) const {
  const ebs_ObjectFRPtr& elementL = ref(indexA).ptrE;
  ebs_ObjectFRPtr copyL(elementL);
  // The folder goes with the copy, so that a "./" name finds the file the
  // element itself would load.
  copyL.setDirectory(elementL.directoryE);
  // A loaded element shares its object with the caller; an unloaded one is read anew at each call,
  // as the result stays in the copy.
  if (!copyL.objectE && copyL.fileNameE.lengthE > 0) copyL.load();
  return copyL.objectE;
}

void ebs_ObjectFList::unload(int32 indexA, bool recursiveA) {
  ebs_ObjectFRPtr& ptrL = ref(indexA).ptrE;
  // Decided before the base is called, whose recursive walk would first load a named object. For a
  // named element recursiveA plays no part.
  if (ptrL.fileNameE.lengthE > 0) {
    ptrL.unload();
    return;
  }
  ebs_ObjectCollection::unload(indexA, recursiveA);
}

esm_OutStream& ebs_ObjectFList::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  writeListBody(outA, listE);
  return outA;
}

esm_InStream& ebs_ObjectFList::read(esm_InStream& inA) {
  static const char* const signatureL =
      "esm_InStream& ebs_ObjectFList::read( esm_InStream& inA )";
  ebs_ClassId classIdL;
  // Looks ahead without taking the class id, which the list's own form reads again itself.
  classIdL.detect(inA);
  if (classIdL.idE == 0) {
    // A list file: one file name a line.
    ebs_StringListObj namesL;
    namesL.valueE.readLines(inA);
    operator=(namesL);
    return inA;
  }
  if (!classIdL.isDerivedFrom(staticClassId())) {
    readStoredOther(inA);
    return inA;
  }
  readListBody(inA, listE, signatureL);
  return inA;
}
