// Doubly linked list template. Its elements form a ring: an element that is
// in no list links to itself both ways, and walking on from the last
// element reaches the first.
#ifndef TARSEL_COMMON_ERT_TMPLLIST_H_
#define TARSEL_COMMON_ERT_TMPLLIST_H_

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"

template <class Type>
class ert_TmplListElement {
 public:
  ert_TmplListElement() = default;
  explicit ert_TmplListElement(const Type& valueA) : valueE(valueA) {}
  // A copy takes the value alone: the new element links to itself until it
  // is linked in, and an assigned element keeps its place in its ring.
  ert_TmplListElement(const ert_TmplListElement& listElementA) : valueE(listElementA.valueE) {}
  ert_TmplListElement& operator=(const ert_TmplListElement& listElementA) {
    if (&listElementA != this) valueE = listElementA.valueE;
    return *this;
  }
  ~ert_TmplListElement() { unlink(); }

  bool linked() const { return nextE != this; }

  // Links the unlinked |listElementA| into the ring directly before this
  // element.
  void linkFront(ert_TmplListElement& listElementA) {
    if (listElementA.linked() || &listElementA == this) {
      throw ert_Error(
          "void ert_TmplListElement<Type>::linkFront( "
          "ert_TmplListElement<Type>& listElementA ): listElementA is already "
          "part of a list");
    }
    listElementA.previousE = previousE;
    listElementA.nextE = this;
    previousE->nextE = &listElementA;
    previousE = &listElementA;
  }

  // Takes this element out of its ring.
  void unlink() {
    previousE->nextE = nextE;
    nextE->previousE = previousE;
    previousE = this;
    nextE = this;
  }

  Type valueE{};
  ert_TmplListElement* previousE = this;
  ert_TmplListElement* nextE = this;
};

template <class Type>
class ert_TmplList {
 public:
  using Element = ert_TmplListElement<Type>;

  ert_TmplList() = default;
  ert_TmplList(const ert_TmplList& listA) { operator=(listA); }
  ~ert_TmplList() { clear(); }

  ert_TmplList& operator=(const ert_TmplList& listA) {
    if (&listA == this) return *this;
    clear();
    const Element* elementL = listA.firstE;
    for (int32 i = 0; i < listA.countE; ++i, elementL = elementL->nextE)
      insert(countE, elementL->valueE);
    return *this;
  }

  int32 size() const { return countE; }

  // Moves the cursor to the element with |indexA| through next links when
  // the index is larger and previous links when it is smaller, and returns
  // it. On the ring, seeking to the count from the last element lands on the
  // first element with the cursor index equal to the count.
  Element& seek(int32 indexA) {
    if (countE == 0) {
      throw ert_RangeError(
          "ert_TmplListElement<Type>& ert_TmplList<Type>::seek( int32 indexA "
          "): list is empty");
    }
    while (cursorIndexE < indexA) {
      cursorE = cursorE->nextE;
      ++cursorIndexE;
    }
    while (cursorIndexE > indexA) {
      cursorE = cursorE->previousE;
      --cursorIndexE;
    }
    return *cursorE;
  }

  // A new element holding a copy of |valueA| at |indexA| (0 to the count;
  // the count appends); it becomes the cursor.
  Element& insert(int32 indexA, const Type& valueA) {
    if (indexA < 0 || indexA > countE) {
      throw ert_RangeError(
          "void ert_TmplList<Type>::insert( int32 indexA, const Type& valueA "
          "): index %i outside [0,%i]",
          indexA, countE);
    }
    Element* elementL = new Element(valueA);
    if (countE == 0) {
      firstE = elementL;
    } else {
      seek(indexA).linkFront(*elementL);
      if (indexA == 0) firstE = elementL;
    }
    cursorE = elementL;
    cursorIndexE = indexA;
    ++countE;
    return *elementL;
  }

  // Removes and destroys the element at |indexA|; the cursor goes to the
  // first element.
  void remove(int32 indexA) {
    if (indexA < 0 || indexA >= countE) {
      throw ert_RangeError(
          "void ert_TmplList<Type>::remove( int32 indexA ): index %i outside "
          "[0,%i)",
          indexA, countE);
    }
    Element* elementL = &seek(indexA);
    if (elementL == firstE) firstE = countE > 1 ? elementL->nextE : nullptr;
    delete elementL;  // unlinks it
    --countE;
    cursorE = firstE;
    cursorIndexE = 0;
  }

  void clear() {
    while (countE > 0) {
      Element* elementL = firstE;
      firstE = countE > 1 ? elementL->nextE : nullptr;
      delete elementL;
      --countE;
    }
    cursorE = nullptr;
    cursorIndexE = 0;
  }

  Element* firstE = nullptr;
  Element* cursorE = nullptr;
  int32 cursorIndexE = 0;
  int32 countE = 0;
};

#endif  // TARSEL_COMMON_ERT_TMPLLIST_H_
