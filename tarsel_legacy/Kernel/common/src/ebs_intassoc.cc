/*
 * Keeps strings and integer keys in parallel rows sorted by string, with a separate list of row
 * numbers sorted by key. Both lookup and insertion find the row through ebs_stringIndex, and add
 * also searches the key order, checks for duplicates and then shifts the rows. Reading a stream
 * empties the association and passes each entry through add, so stored data obeys the same rules.
 * The first countE entries of the three arrays must stay in step.
 */
#include "tarsel_legacy/Kernel/common/src/ebs_intassoc.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ebs_classtables.h"
#include "tarsel_legacy/Kernel/common/src/ebs_storedcount.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

namespace {
const char* intAssocChars(const ebs_String& stringA) {
  // A null character pointer counts as an empty string, because strcmp needs a real one.
  return stringA.cStr() != nullptr ? stringA.cStr() : "";
}
}  // namespace

const ebs_ClassId& ebs_IntAssoc::staticClassId() { return ebs_classIdArr[0x10]; }

ebs_IntAssoc& ebs_IntAssoc::operator=(const ebs_IntAssoc& assocA) {
  // Without this test, the strings would be resized while they are also the source.
  if (&assocA == this) return *this;
  stringsE.size(assocA.countE, false);
  for (int32 i = 0; i < assocA.countE; ++i) {
    stringsE.dataE[i] = ebs_String(intAssocChars(assocA.stringsE.dataE[i]));
  }
  keysE = assocA.keysE;
  keyOrderE = assocA.keyOrderE;
  countE = assocA.countE;
  return *this;
}

ebs_Object& ebs_IntAssoc::operator=(const ebs_Object& objectA) {
  operator=(ebs_assignable<ebs_IntAssoc>(
      objectA, "ebs_Object& ebs_IntAssoc::operator=( const ebs_Object& objectA ): "));
  return *this;
}

void ebs_IntAssoc::free() {
  stringsE.free();
  keysE.free();
  keyOrderE.free();
  countE = 0;
}

int32 ebs_stringIndex(const ert_String& stringA, const ebs_String* sortedA, int32 countA) {
  if (countA <= 0) return 0;
  const ebs_String* entriesL = sortedA;
  // Kept in 64 bits because spanL doubles past the last index and could exceed the int32 range.
  const int64 lastL = countA - 1;
  // A single entry is compared with itself and therefore counts as ascending.
  const bool descendingL = entriesL[0] > entriesL[lastL];
  // The string lies after the entry at |indexA| in the order of the array.
  auto afterL = [&](int64 indexA) {
    return descendingL ? entriesL[indexA] > stringA : stringA > entriesL[indexA];
  };
  // The entry at |indexA| lies after the string.
  auto beyondL = [&](int64 indexA) {
    return descendingL ? stringA > entriesL[indexA] : entriesL[indexA] > stringA;
  };
  int64 spanL = 1;
  while (spanL <= lastL) spanL <<= 1;
  int64 probeL = spanL / 2;
  // Settles the index one bit at a time, from the highest. For "bb" in {"a", "b", "c"} the span is
  // 4 and the probe 2; "c" lies beyond, so the probe becomes 1, where "b" does not. As "bb" comes
  // after "b", the result is 2.
  for (int64 bitL = spanL / 2; bitL >= 1; bitL /= 2) {
    // The bound is tested first, so entries past the end are not read.
    if (probeL > lastL || beyondL(probeL)) probeL &= ~bitL;
    probeL |= bitL / 2;
  }
  return static_cast<int32>(afterL(probeL) ? probeL + 1 : probeL);
}

int32 ebs_IntAssoc::stringPosition(const ebs_String& stringA) const {
  return ebs_stringIndex(stringA, stringsE.dataE, countE);
}

bool ebs_IntAssoc::find(const ebs_String& stringA, int32& keyA) const {
  int32 rowL = stringPosition(ebs_String(intAssocChars(stringA)));
  // The row may be countE, one past the last entry, so it is tested before the strings are
  // compared. On failure keyA is left unchanged.
  if (rowL >= countE ||
      std::strcmp(intAssocChars(stringsE.dataE[rowL]), intAssocChars(stringA)) != 0) {
    return false;
  }
  keyA = keysE.dataE[rowL];
  return true;
}

void ebs_IntAssoc::add(const ebs_String& stringA, int32 keyA) {
  // The copy keeps its value even if stringA refers to an entry that is moved below.
  ebs_String copyL(intAssocChars(stringA));
  if (copyL.length() == 0) {
    throw ert_Error(
        "void ebs_IntAssoc::add( const ebs_String& stringA, int32 keyA ): string is empty");
  }
  int32 rowL = stringPosition(copyL);
  if (rowL < countE && std::strcmp(intAssocChars(stringsE.dataE[rowL]), copyL.cStr()) == 0) {
    throw ert_Error(
        "void ebs_IntAssoc::add( const ebs_String& stringA, int32 keyA ): stringA "
        "already contained");
  }
  // Finds the first place in the key order whose key is not less than keyA. This and the other
  // checks come before the first change, so a rejected entry leaves the association as it was.
  int32 lowL = 0;
  int32 highL = countE;
  while (lowL < highL) {
    int32 midL = lowL + (highL - lowL) / 2;
    if (keysE.dataE[keyOrderE.dataE[midL]] < keyA) {
      lowL = midL + 1;
    } else {
      highL = midL;
    }
  }
  int32 keyPosL = lowL;
  if (keyPosL < countE && keysE.dataE[keyOrderE.dataE[keyPosL]] == keyA) {
    throw ert_Error(
        "void ebs_IntAssoc::add( const ebs_String& stringA, int32 keyA ): keyA "
        "already contained");
  }
  if (countE >= keysE.allocatedSizeE) {
    // Capacity goes from 0 to 2, then 6, then 14, so most additions need no growth.
    int32 capacityL = 2 * countE + 2;
    stringsE.exactSizeE = keysE.exactSizeE = keyOrderE.exactSizeE = false;
    stringsE.size(capacityL, true);
    keysE.size(capacityL, true);
    keyOrderE.size(capacityL, true);
  }
  stringsE.size(countE + 1, true);
  keysE.size(countE + 1, true);
  keyOrderE.size(countE + 1, true);
  // Runs from the end downward so that no row is overwritten before it has been moved.
  for (int32 i = countE; i > rowL; --i) {
    stringsE.dataE[i] = stringsE.dataE[i - 1];
    keysE.dataE[i] = keysE.dataE[i - 1];
  }
  stringsE.dataE[rowL] = copyL;
  keysE.dataE[rowL] = keyA;
  // Rows from rowL on have moved by one, so their numbers in the key order must follow. Adding "a"
  // = 2 to "b" = 1 turns the order {0} into {1}, and then into {1, 0}.
  for (int32 i = 0; i < countE; ++i) {
    if (keyOrderE.dataE[i] >= rowL) ++keyOrderE.dataE[i];
  }
  for (int32 i = countE; i > keyPosL; --i) keyOrderE.dataE[i] = keyOrderE.dataE[i - 1];
  keyOrderE.dataE[keyPosL] = rowL;
  ++countE;
}

esm_OutStream& ebs_IntAssoc::write(esm_OutStream& outA) const {
  ebs_Object::write(outA);
  if (outA.ascii()) {
    outA.write("\n");
    for (int32 i = 0; i < countE; ++i) {
      outA.write(keysE.dataE[i]);
      outA.write(" \t= \t");
      stringsE.dataE[i].print(outA);
      outA.write("\n");
    }
    outA.write("end_of_list\n");
    return outA;
  }
  outA.write(countE);
  for (int32 i = 0; i < countE; ++i) {
    stringsE.dataE[i].print(outA);
    // The line end marks where the string stops, since read takes it back with readLine.
    esm_endl(outA);
    outA.write(keysE.dataE[i]);
  }
  return outA;
}

esm_InStream& ebs_IntAssoc::read(esm_InStream& inA) {
  constexpr const char* signatureL = "esm_InStream& ebs_IntAssoc::read( esm_InStream& inA )";
  // Old entries must go first, or add would reject stored ones that match them. If reading fails
  // midway, the entries added so far remain.
  free();
  ebs_Object::read(inA);
  auto entryL = [this](esm_InStream& inL, bool textA) {
    int32 keyL = 0;
    ebs_String stringL;
    // Text holds the key before the string, binary the string before the key.
    if (textA) {
      inL.read(keyL);
      inL.check("=");
      esm_skipWhiteAndComments(inL);
      stringL.readLine(inL);
    } else {
      stringL.readLine(inL);
      inL.read(keyL);
    }
    add(stringL, keyL);
  };
  // Binary data has a leading count; text has one only after this keyword, and otherwise runs to
  // "end_of_list".
  if (!inA.ascii() || inA.match("numberOfAssocs =")) {
    int32 countL = 0;
    inA.read(countL);
    ebs_checkStoredCount(inA, countL, signatureL);
    for (int32 i = 0; i < countL; ++i) entryL(inA, inA.ascii());
    return inA;
  }
  while (!inA.match("end_of_list")) {
    esm_skipWhiteAndComments(inA);
    // Checked after blanks and comments are skipped, so a list without its end marker is reported
    // instead of being read as another entry.
    if (inA.eof()) {
      throw ert_Error("%s: the stream ends before \"end_of_list\"", signatureL);
    }
    entryL(inA, true);
  }
  return inA;
}
