/*
 * Keeps an array of object references, whose entries may be empty or share their object with other
 * holders. Assignments take a mode: 0 assigns each entry by value, 1 shares the source's objects.
 * Resizing goes through size(), which keeps objects by sharing their pointers and empties the
 * slots it drops; append() builds its doubling on that. The stored form is the class id, the count
 * and then the entries, and reading checks the count before it sizes anything.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectarr.h"

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_objectlist.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& ebs_ObjectArr::staticClassId() { return ebs_classIdArr[0x16]; }

ebs_Object& ebs_ObjectArr::operator=(const ebs_Object& objectA) {
  if (&objectA == this) return *this;
  if (objectA.isA(staticClassId()) || objectA.isA(ebs_ObjectList::staticClassId())) {
    // Mode 0 assigns by value. Arrays and lists are both read through their common collection
    // base.
    assign(static_cast<const ebs_ObjectCollection&>(objectA), 0);
    return *this;
  }
  ebs_throwConversionError(
      "ebs_Object& ebs_ObjectArr::operator=( const ebs_Object& objectA ): ",
      objectA, staticClassId());
}

bool ebs_ObjectArr::operator==(const ebs_Object& objectA) const {
  if (!objectA.isA(staticClassId())) return false;
  const ebs_ObjectArr& otherL = static_cast<const ebs_ObjectArr&>(objectA);
  // An empty array compares unequal to everything, even to another empty array.
  if (size() == 0 || size() != otherL.size()) return false;
  for (int32 i = 0; i < size(); ++i) {
    if (!(arrE.dataE[i] == otherL.arrE.dataE[i])) return false;
  }
  return true;
}

ebs_Object& ebs_ObjectArr::copy(const ebs_Object& objectA) {
  const ebs_ObjectArr& fromL = ebs_assignable<ebs_ObjectArr>(
      objectA, "ebs_Object& ebs_ObjectArr::copy( const ebs_Object& objectA ): ");
  // Without this return, the clear() below would drop each source object before it was copied.
  if (&fromL == this) return *this;
  size(fromL.size());
  for (int32 i = 0; i < size(); ++i) {
    const ebs_Object* sourceL = fromL[i];
    ebs_ObjectRef& refL = arrE.dataE[i];
    refL.clear();
    if (sourceL != nullptr) {
      // Builds a new object of the source's exact class and fills it through the virtual copy(),
      // so no entry is shared with the source.
      refL.ptrE.create(sourceL->classId());
      refL.ptrE->copy(*sourceL);
    }
  }
  return *this;
}

void ebs_ObjectArr::collectivate() {
  for (int32 i = 0; i < size(); ++i) {
    if (arrE.dataE[i].ptrE) arrE.dataE[i].ptrE->collectivate();
  }
}

// The index is used unchecked and must lie within the array.
ebs_Object& ebs_ObjectArr::set(int32 indexA, const ebs_Object& objectA) {
  ebs_ObjectRef& refL = arrE.dataE[indexA];
  if (refL.ptrE && refL.ptrE->classId().idE == objectA.classId().idE) {
    // With the same class the object stays and only its value changes, so other holders of it see
    // the new value too.
    return *refL.ptrE = objectA;
  }
  return refL.assign(objectA);
}

// A mode other than 0 or 1 changes the size but assigns no entries.
void ebs_ObjectArr::assign(const ebs_ObjectCollection& fromA, int32 modeA) {
  if (&fromA == this) return;
  size(fromA.size());
  for (int32 i = 0; i < size(); ++i) {
    if (modeA == 0) {
      const ebs_Object* objectL = fromA[i];
      if (objectL != nullptr) {
        arrE.dataE[i].assign(*objectL);
      } else {
        arrE.dataE[i].clear();
      }
    } else if (modeA == 1) {
      arrE.dataE[i].ptrE = fromA.ptr(i);
    }
  }
}

void ebs_ObjectArr::assign(const ebs_ObjectCollection& fromA,
                           const ebs_IntArr& indexArrA, int32 modeA) {
  // Selecting from itself would overwrite entries that are still to be read: with [a, b] and
  // indices 1, 0 in mode 1, entry 0 would become b and entry 1 would then read b instead of a. A
  // shared snapshot serves as the source.
  if (&fromA == this) {
    ebs_ObjectArr sharedL;
    sharedL.assign(fromA, 1);
    assign(sharedL, indexArrA, modeA);
    return;
  }
  size(indexArrA.sizeE);
  for (int32 i = 0; i < size(); ++i) {
    int32 fromIndexL = indexArrA.dataE[i];
    if (modeA == 0) {
      const ebs_Object* objectL = fromA[fromIndexL];
      if (objectL != nullptr) {
        arrE.dataE[i].assign(*objectL);
      } else {
        arrE.dataE[i].clear();
      }
    } else if (modeA == 1) {
      arrE.dataE[i].ptrE = fromA.ptr(fromIndexL);
    }
  }
}

void ebs_ObjectArr::size(int32 sizeA) {
  // The array refuses a negative size with its allocation error before any
  // element is touched: the clearing below would start before its first.
  if (sizeA < 0) arrE.size(sizeA);
  // The block is large enough and stays. Dropped slots are cleared so that the unused part does
  // not keep objects alive.
  if (sizeA <= arrE.allocatedSizeE && !arrE.exactSizeE) {
    for (int32 i = sizeA; i < arrE.sizeE; ++i) arrE.dataE[i].clear();
    arrE.size(sizeA, true);
    return;
  }
  // A new block: the objects move over by sharing, never by cloning.
  int32 keptL = arrE.sizeE < sizeA ? arrE.sizeE : sizeA;
  // These pointers hold the objects while the array's old contents are given up.
  ert_TmplArr<ebs_ObjectPtr> keepL;
  keepL.size(keptL);
  for (int32 i = 0; i < keptL; ++i) keepL.dataE[i] = arrE.dataE[i].ptrE;
  arrE.size(sizeA, false);
  for (int32 i = 0; i < sizeA; ++i) {
    arrE.dataE[i].ptrE = i < keptL ? keepL.dataE[i] : ebs_ObjectPtr();
  }
}

ebs_ObjectRef& ebs_ObjectArr::append() {
  int32 countL = arrE.sizeE;
  if (arrE.exactSizeE || countL == arrE.allocatedSizeE) {
    // A full array of 4 is sized to 8 and then back to 5, which leaves the larger block in place
    // for later appends. The exact-size flag must be off before the second call, or size() would
    // take the new-block path again.
    int32 capacityL = countL > 0 ? countL * 2 : 1;
    size(capacityL);
    arrE.exactSizeE = false;
  }
  size(countL + 1);
  return arrE.dataE[countL];
}

// Fills only the slots that exist, so the size must be set first.
void ebs_ObjectArr::create(const ebs_ClassId& classIdA) {
  for (int32 i = 0; i < size(); ++i) arrE.dataE[i].ptrE.create(classIdA);
}

esm_OutStream& ebs_ObjectArr::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (outA.ascii()) {
    outA.write("size = ");
    outA.write(size());
    outA.write("\n");
    for (int32 i = 0; i < size(); ++i) {
      arrE.dataE[i].write(outA);
      outA.write("\n");
    }
    return outA;
  }
  outA.write(size());
  for (int32 i = 0; i < size(); ++i) arrE.dataE[i].write(outA);
  return outA;
}

esm_InStream& ebs_ObjectArr::read(esm_InStream& inA) {
  ebs_Object::read(inA);
  if (inA.ascii()) inA.check("size =");
  int32 countL = 0;
  inA.read(countL);
  ebs_checkStoredCount(inA, countL,
                       "esm_InStream& ebs_ObjectArr::read( esm_InStream& inA )");
  // The old entries go only after the count has passed, so a refused count leaves the array as it
  // was.
  arrE.free();
  size(countL);
  for (int32 i = 0; i < countL; ++i) arrE.dataE[i].read(inA);
  return inA;
}
