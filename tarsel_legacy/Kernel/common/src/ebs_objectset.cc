/*
 * Holds each entry at one position in three parallel sequences: the ascending ids, the list that
 * owns the references, and an array of pointers into that list. A lookup finds the id by binary
 * search and uses its position to index the pointer array, without walking the list. Inserting and
 * removing must therefore act at the same position in all three. Some copying paths fill the
 * elements and the ids separately and are consistent only once both are done. Reading empties the
 * set first and then rebuilds it through add().
 */
#include "tarsel_legacy/Kernel/common/src/ebs_objectset.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

const ebs_ClassId& ebs_ObjectSet::staticClassId() { return ebs_classIdArr[0x20]; }

// Searches the half-open range from lowL to highL, so an id greater than all held ones gives the
// size, which is also where it would be inserted. With ids 2, 5, 9 and idA 6, the middle 5 moves
// lowL to 2, then 9 moves highL to 2, and the result is 2.
int32 ebs_ObjectSet::lowerBound(int32 idA) const {
  int32 lowL = 0;
  int32 highL = idsE.sizeE;
  while (lowL < highL) {
    int32 midL = lowL + (highL - lowL) / 2;
    if (idsE.dataE[midL] < idA) {
      lowL = midL + 1;
    } else {
      highL = midL;
    }
  }
  return lowL;
}

// Leaves idsE alone; the caller must put the id at the same position, before or after. The array
// keeps the address of the value inside the list node, so it relies on nodes staying where they
// are while others come and go.
ebs_ObjectRef& ebs_ObjectSet::insertElement(int32 positionA, const ebs_ObjectRef& refA) {
  ebs_ObjectRef* refL = &elementsE.insert(positionA, refA).valueE;
  int32 countL = refsE.sizeE;
  if (countL == refsE.allocatedSizeE) {
    // With exactSizeE false, the following size(countL + 1) can drop the count again without
    // giving up the 64 extra slots.
    refsE.exactSizeE = false;
    refsE.size(countL + 64, true);
  }
  refsE.size(countL + 1, true);
  // The ranges overlap, so this has to be memmove. Inserting at 1 among 3 pointers moves two of
  // them up; inserting at the end moves none.
  std::memmove(refsE.dataE + positionA + 1, refsE.dataE + positionA,
               static_cast<size_t>(countL - positionA) * sizeof(ebs_ObjectRef*));
  refsE.dataE[positionA] = refL;
  return *refL;
}

void ebs_ObjectSet::removeElement(int32 positionA) {
  elementsE.remove(positionA);
  std::memmove(refsE.dataE + positionA, refsE.dataE + positionA + 1,
               static_cast<size_t>(refsE.sizeE - positionA - 1) * sizeof(ebs_ObjectRef*));
  refsE.size(refsE.sizeE - 1, true);
}

int32 ebs_ObjectSet::position(int32 idA) const {
  int32 posL = lowerBound(idA);
  return posL < idsE.sizeE && idsE.dataE[posL] == idA ? posL : -1;
}

// Copies the pointers inside the references rather than the references, whose own assignment would
// clone the objects. A change made through one set is then seen through the other.
ebs_ObjectSet& ebs_ObjectSet::operator=(const ebs_ObjectSet& setA) {
  if (&setA == this) return *this;
  idsE = setA.idsE;
  int32 sizeL = setA.size();
  for (int32 i = 0; i < sizeL; ++i) {
    const ebs_ObjectPtr& fromL = setA.at(i).ptrE;
    if (i < size()) {
      at(i).ptrE = fromL;
    } else {
      insertElement(i, ebs_ObjectRef()).ptrE = fromL;
    }
  }
  while (size() > sizeL) removeElement(size() - 1);
  return *this;
}

ebs_Object& ebs_ObjectSet::operator=(const ebs_Object& objectA) {
  const ebs_ObjectSet& fromL = ebs_assignable<ebs_ObjectSet>(
      objectA, "ebs_Object& ebs_ObjectSet::operator=( const ebs_Object& objectA ): ");
  if (&fromL == this) return *this;
  int32 sizeL = fromL.size();
  for (int32 i = 0; i < sizeL; ++i) {
    if (i < size()) {
      at(i) = fromL.at(i);
    } else {
      insertElement(i, fromL.at(i));
    }
  }
  while (size() > sizeL) removeElement(size() - 1);
  idsE = fromL.idsE;
  return *this;
}

bool ebs_ObjectSet::operator==(const ebs_Object& objectA) const {
  if (!objectA.isA(staticClassId())) return false;
  const ebs_ObjectSet* otherL = dynamic_cast<const ebs_ObjectSet*>(&objectA);
  // Equal ids also mean equal sizes, so otherL->at(i) below stays within range.
  if (otherL == nullptr || !(idsE == otherL->idsE)) return false;
  for (int32 i = 0; i < size(); ++i) {
    if (!(at(i) == otherL->at(i))) return false;
  }
  return true;
}

// Creates a new object of each element's run-time class and calls its virtual copy(), so a nested
// collection is copied by its own rule and not by assignment. Empty elements stay empty.
ebs_Object& ebs_ObjectSet::copy(const ebs_Object& objectA) {
  const ebs_ObjectSet& fromL = ebs_assignable<ebs_ObjectSet>(
      objectA, "ebs_Object& ebs_ObjectSet::copy( const ebs_Object& objectA ): ");
  // Needed because free() would otherwise empty the source before it is read.
  if (&fromL == this) return *this;
  free();
  for (int32 i = 0; i < fromL.size(); ++i) {
    ebs_ObjectRef& refL = insertElement(i, ebs_ObjectRef());
    const ebs_ObjectPtr& sourceL = fromL.at(i).ptrE;
    if (sourceL) {
      refL.ptrE.create(sourceL->classId());
      refL.ptrE->copy(*sourceL);
    }
  }
  idsE = fromL.idsE;
  return *this;
}

void ebs_ObjectSet::collectivate() {
  for (int32 i = 0; i < size(); ++i) {
    if (at(i).ptrE) at(i).ptrE->collectivate();
  }
}

void ebs_ObjectSet::free() {
  idsE.size(0);
  elementsE.clear();
  refsE.size(0);
}

// Only an absent id throws. An id held with an empty reference is returned as such, and operator[]
// then gives null.
const ebs_ObjectRef& ebs_ObjectSet::objectRef(int32 idA) const {
  int32 posL = position(idA);
  if (posL < 0) {
    throw ert_Error(
        "const ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ) const: id "
        "'%i' is not contained",
        idA);
  }
  return at(posL);
}

ebs_ObjectRef& ebs_ObjectSet::objectRef(int32 idA) {
  int32 posL = position(idA);
  if (posL < 0) {
    throw ert_Error(
        "ebs_ObjectRef& ebs_ObjectSet::objectRef( int32 idA ): id '%i' is not "
        "contained",
        idA);
  }
  return at(posL);
}

const ebs_Object* ebs_ObjectSet::operator[](int32 idA) const {
  return objectRef(idA).ptrE.get();
}

ebs_Object* ebs_ObjectSet::operator[](int32 idA) {
  return objectRef(idA).ptrE.get();
}

ebs_ObjectPtr ebs_ObjectSet::ptr(int32 idA) const {
  return ebs_ObjectPtr(const_cast<ebs_Object*>((*this)[idA]));
}

// Enters the id alone, so the sets of ids and elements differ until an element is inserted at the
// returned position, as add() does. A duplicate throws before anything has changed.
int32 ebs_ObjectSet::addId(int32 idA) {
  int32 posL = lowerBound(idA);
  if (posL < idsE.sizeE && idsE.dataE[posL] == idA) {
    throw ert_Error("int32 ebs_ObjectSet::addId( int32 idA ): id = %i is already in use",
                    idA);
  }
  int32 countL = idsE.sizeE;
  if (countL == idsE.allocatedSizeE) {
    // Grows by 64 entries at a time.
    idsE.exactSizeE = false;
    idsE.size(countL + 64, true);
  }
  idsE.size(countL + 1, true);
  std::memmove(idsE.dataE + posL + 1, idsE.dataE + posL,
               static_cast<size_t>(countL - posL) * sizeof(int32));
  idsE.dataE[posL] = idA;
  return posL;
}

int32 ebs_ObjectSet::add(int32 idA) {
  int32 posL = addId(idA);
  insertElement(posL, ebs_ObjectRef());
  return posL;
}

ebs_ObjectRef& ebs_ObjectSet::element(int32 idA) {
  int32 posL = position(idA);
  if (posL < 0) posL = add(idA);
  return at(posL);
}

ebs_Object& ebs_ObjectSet::set(int32 idA, const ebs_Object& objectA) {
  ebs_ObjectRef& refL = element(idA);
  // The held object is kept when the new one is of its class or derived from it: its address and
  // class stay and only its value changes. A held derived object given a base object is replaced
  // by a clone instead.
  if (refL.ptrE && objectA.isA(refL.ptrE->classId())) {
    return *refL.ptrE = objectA;
  }
  return refL.assign(objectA);
}

// A held object of the class or a derived one is returned as it is, with its present contents;
// only an empty element or one of another class gets a new object.
ebs_Object& ebs_ObjectSet::create(int32 idA, const ebs_ClassId& classIdA) {
  ebs_ObjectRef& refL = element(idA);
  if (!refL.ptrE || !refL.ptrE->isA(classIdA)) refL.ptrE.create(classIdA);
  return *refL.ptrE;
}

void ebs_ObjectSet::removeId(int32 idA) {
  int32 posL = position(idA);
  if (posL < 0) return;
  std::memmove(idsE.dataE + posL, idsE.dataE + posL + 1,
               static_cast<size_t>(idsE.sizeE - posL - 1) * sizeof(int32));
  idsE.size(idsE.sizeE - 1, true);
  removeElement(posL);
}

// Counts matches from 0 and returns a position for at() or idAt(), not an id for operator[]. Fewer
// than nA + 1 matches give size().
int32 ebs_ObjectSet::indexOfClass(const ebs_ClassId& classIdA, int32 nA) const {
  int32 seenL = 0;
  for (int32 i = 0; i < size(); ++i) {
    const ebs_ObjectPtr& ptrL = at(i).ptrE;
    // The order of the conditions matters: seenL advances only for an object of the class.
    if (ptrL && ptrL->isA(classIdA) && seenL++ == nA) return i;
  }
  return size();
}

int32 ebs_ObjectSet::countOfClass(const ebs_ClassId& classIdA) const {
  int32 countL = 0;
  for (int32 i = 0; i < size(); ++i) {
    if (at(i).ptrE && at(i).ptrE->isA(classIdA)) ++countL;
  }
  return countL;
}

esm_OutStream& ebs_ObjectSet::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (outA.ascii()) {
    for (int32 i = 0; i < size(); ++i) {
      outA.write("id = ");
      outA.write(idAt(i));
      outA.write("\n");
      at(i).write(outA);
      outA.write("\n");
    }
    outA.write("end_of_list\n");
    return outA;
  }
  idsE.write(outA);
  // The ids already carry their number, so these two forms leave the count out. read() must make
  // the same distinction to stay aligned with the stream.
  if (outA.ioType() != esm_IO_BINARY2 && outA.ioType() != esm_IO_BINARY3) {
    outA.write(size());
  }
  for (int32 i = 0; i < size(); ++i) at(i).write(outA);
  return outA;
}

esm_InStream& ebs_ObjectSet::read(esm_InStream& inA) {
  free();
  ebs_Object::read(inA);
  if (inA.ascii()) {
    while (!inA.match("end_of_list")) {
      esm_skipWhiteAndComments(inA);
      // Text that ends without the closing word also ends the list. White space and comments are
      // skipped first so that they are not taken for another entry.
      if (inA.eof()) break;
      inA.check("id =");
      int32 idL = 0;
      inA.read(idL);
      // Text ids may come in any order, since add() sorts them in; a repeated one throws there.
      int32 posL = add(idL);
      at(posL).read(inA);
    }
    return inA;
  }
  ebs_IntArr idsL;
  idsL.read(inA);
  if (inA.ioType() != esm_IO_BINARY2 && inA.ioType() != esm_IO_BINARY3) {
    int32 countL = 0;
    // Read only to move past it; the loop goes by the number of ids.
    inA.read(countL);
  }
  for (int32 i = 0; i < idsL.sizeE; ++i) {
    // The ids of a stored set are checked as they are added: out of order or
    // repeated ids would break the binary search.
    if (i > 0 && idsL.dataE[i] <= idsL.dataE[i - 1]) {
      throw ert_Error(
          "esm_InStream& ebs_ObjectSet::read( esm_InStream& inA ): stored ids "
          "are not in ascending order at %i",
          i);
    }
    // Reading into a local reference first means that a failed read adds no id. The object is then
    // shared with the element, not cloned. As the ids ascend, each add() appends.
    ebs_ObjectRef refL;
    refL.read(inA);
    int32 posL = add(idsL.dataE[i]);
    at(posL).ptrE = refL.ptrE;
  }
  return inA;
}
