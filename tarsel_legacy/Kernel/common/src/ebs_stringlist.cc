/*
 * Implements a linked list of strings and its stored forms. The elements form a ring, so the loops
 * start at firstE and count up to countE instead of looking for a null link. Assignment, resizing
 * and the readers change the length through append and remove. The writer and readBlock must agree
 * on the marker, the count and the end mark, and both counted forms are read by one helper.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_stringlist.h"

#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {

constexpr const char* stringListReadBlockE =
    "esm_InStream& ebs_StringList::readBlock( esm_InStream& inA )";

// Reads |countA| strings, each appended as it comes; a stream that ends
// first throws.
void stringListReadCounted(esm_InStream& inA, ebs_StringList& listA,
                           int32 countA) {
  // Checked before the loop, so that a count such as -2 or 2147483647 throws before a string is
  // read.
  ebs_checkStoredCount(inA, countA, stringListReadBlockE);
  for (int32 i = 0; i < countA; ++i) {
    // Blanks and comments go first so that eof() sees the true end: in `size = 3 "a"    ` the
    // blanks after "a" are skipped and string 1 is reported missing.
    if (inA.ascii()) inA.skip(esm_whiteSpace, esm_commentStart);
    if (inA.eof()) {
      throw ert_Error("%s: could not read string %i of %i", stringListReadBlockE,
                      i, countA);
    }
    ebs_String stringL;
    stringL.read(inA);
    // Strings appended before a throw stay in the list.
    listA.append(stringL);
  }
}

}  // namespace

ebs_StringList& ebs_StringList::operator=(const ebs_StringList& listA) {
  if (&listA == this) return *this;
  // With 3 strings here and 2 in listA, 2 are overwritten in place and 1 is removed; with 1 here
  // and 2 there, 1 is overwritten and 1 appended.
  int32 commonL = countE < listA.countE ? countE : listA.countE;
  const Element* fromL = listA.firstE;
  Element* toL = firstE;
  for (int32 i = 0; i < commonL; ++i) {
    toL->valueE = fromL->valueE;
    fromL = fromL->nextE;
    toL = toL->nextE;
  }
  // fromL already stands at the first string that has no counterpart here.
  for (int32 i = commonL; i < listA.countE; ++i) {
    append(fromL->valueE);
    fromL = fromL->nextE;
  }
  while (countE > listA.countE) remove(countE - 1);
  return *this;
}

bool ebs_StringList::operator==(const ebs_StringList& listA) const {
  // Equal counts also let the loop watch one bound for both lists; a shorter ring would otherwise
  // start over.
  if (countE != listA.countE) return false;
  const Element* aL = firstE;
  const Element* bL = listA.firstE;
  for (int32 i = 0; i < countE; ++i, aL = aL->nextE, bL = bL->nextE) {
    if (!(aL->valueE == bL->valueE)) return false;
  }
  return true;
}

// A negative size empties the list, as the second loop stops at a count of 0.
void ebs_StringList::size(int32 sizeA) {
  while (countE < sizeA) append(ebs_String());
  while (countE > sizeA && countE > 0) remove(countE - 1);
}

const ebs_String& ebs_StringList::at(int32 indexA) const {
  if (indexA < 0 || indexA >= countE) {
    throw ert_RangeError(
        "const ebs_String& ebs_StringList::at( int32 indexA ) const: index %i "
        "outside [0,%i)",
        indexA, countE);
  }
  // Walks from the front, so the cost grows with the index.
  const Element* elementL = firstE;
  for (int32 i = 0; i < indexA; ++i) elementL = elementL->nextE;
  return elementL->valueE;
}

void ebs_StringList::append(const ebs_StringList& listA) {
  // The loop below runs to listA.countE, which would grow with each append if the list were its
  // own source. The copy fixes the length: "a|b|c" becomes "a|b|c|a|b|c".
  if (&listA == this) {
    ebs_StringList copyL(listA);
    append(copyL);
    return;
  }
  const Element* elementL = listA.firstE;
  for (int32 i = 0; i < listA.countE; ++i, elementL = elementL->nextE) {
    append(elementL->valueE);
  }
}

ebs_String& ebs_StringList::insert(int32 indexA) {
  return insert(indexA, ebs_String()).valueE;
}

int32 ebs_StringList::index(const ebs_String& stringA) const {
  const Element* elementL = firstE;
  for (int32 i = 0; i < countE; ++i, elementL = elementL->nextE) {
    if (elementL->valueE == stringA) return i;
  }
  return countE;
}

esm_InStream& ebs_StringList::readLines(esm_InStream& inA) {
  clear();
  while (!inA.eof()) {
    ebs_String lineL;
    lineL.readLine(inA);
    // An empty line with more text behind it is kept: "x\n\ny\n" gives three strings, the second
    // empty.
    if (lineL.length() == 0 && inA.eof()) break;
    append(lineL);
  }
  return inA;
}

esm_OutStream& ebs_StringList::write(esm_OutStream& outA) const {
  if (outA.ascii()) {
    outA.write("\n");
  } else {
    // readBlock refuses a binary list whose first number is not this 0.
    outA.write(static_cast<int32>(0));
    outA.write(countE);
  }
  const Element* elementL = firstE;
  for (int32 i = 0; i < countE; ++i, elementL = elementL->nextE) {
    elementL->valueE.write(outA);
    if (outA.ascii()) outA.write("\n");
  }
  if (outA.ascii()) outA.write("end_of_list\n");
  return outA;
}

esm_InStream& ebs_StringList::readBlock(esm_InStream& inA) {
  clear();
  int32 countL = 0;
  if (!inA.ascii()) {
    int32 markerL = 0;
    inA.read(markerL);
    if (markerL != 0) {
      throw ert_Error("%s: binary detection failed", stringListReadBlockE);
    }
    inA.read(countL);
    stringListReadCounted(inA, *this, countL);
    return inA;
  }
  if (inA.lookAhead("size =")) {
    inA.check("size =");
    inA.read(countL);
    stringListReadCounted(inA, *this, countL);
    return inA;
  }
  for (;;) {
    inA.skip(esm_whiteSpace, esm_commentStart);
    // Tested after the skip, so that blanks or comments before either end are not taken for the
    // start of a string.
    if (inA.eof() || inA.match("end_of_list")) break;
    ebs_String stringL;
    stringL.read(inA);
    append(stringL);
  }
  return inA;
}
