/*
 * Implements a zero-terminated string on top of the array template. lengthE counts the characters,
 * while the inherited sizeE is the usable room, so sizeE is at least lengthE + 1 and the element
 * at lengthE is 0. Construction and assignment go through assign, which sizes the array tightly;
 * appending goes through reserve, which grows it in larger steps. Most of the editing methods are
 * built from these two, and a null C string counts as empty.
 */
#include "tarsel_legacy/Kernel/common/src/ert_tmplstring.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

namespace {

template <class T>
int32 stringLength(const T* cStringA) {
  if (cStringA == nullptr) return 0;
  int32 lengthL = 0;
  while (cStringA[lengthL] != 0) ++lengthL;
  return lengthL;
}

}  // namespace

template <class T>
ert_TmplString<T>::ert_TmplString() {
  // Even an empty string allocates one element for its terminator, so that dataE can be read
  // without a null test.
  assign(nullptr, 0);
}

template <class T>
ert_TmplString<T>::ert_TmplString(const T* cStringA) {
  assign(cStringA, stringLength(cStringA));
}

template <class T>
ert_TmplString<T>::ert_TmplString(const ert_TmplString& stringA)
    : ert_RefCounted(), ert_TmplArr<T>() {
  // The array base starts empty instead of being copied, so spare room in the source is not
  // duplicated.
  assign(stringA.cStr(), stringA.lengthE);
}

template <class T>
ert_TmplString<T>::ert_TmplString(const ert_TmplArr<T>& arrA) {
  // The array need not contain a terminator, so its size bounds the search.
  int32 lengthL = 0;
  while (lengthL < arrA.sizeE && arrA.dataE[lengthL] != 0) ++lengthL;
  assign(arrA.dataE, lengthL);
}

template <class T>
ert_TmplString<T>::ert_TmplString(T charA) {
  assign(&charA, 1);
}

template <class T>
void ert_TmplString<T>::assign(const T* charsA, int32 lengthA) {
  // Growing frees the old block before the characters are copied, so a source inside this string
  // is first saved in a temporary. The second assign then reads from foreign memory and takes the
  // plain path.
  if (charsA != nullptr && charsA >= this->dataE &&
      charsA < this->dataE + this->sizeE) {
    // Assigning a part of itself.
    ert_TmplString copyL;
    copyL.assign(charsA, lengthA);
    assign(copyL.cStr(), copyL.lengthE);
    return;
  }
  this->size(lengthA + 1, false);
  // The test keeps a null source, which comes with length 0, away from memcpy.
  if (lengthA > 0) std::memcpy(this->dataE, charsA, lengthA * sizeof(T));
  this->dataE[lengthA] = 0;
  lengthE = lengthA;
}

template <class T>
ert_TmplString<T>& ert_TmplString<T>::operator=(const T* cStringA) {
  assign(cStringA, stringLength(cStringA));
  return *this;
}

template <class T>
ert_TmplString<T>& ert_TmplString<T>::operator=(const ert_TmplString& stringA) {
  if (&stringA != this) assign(stringA.cStr(), stringA.lengthE);
  return *this;
}

template <class T>
bool ert_TmplString<T>::operator==(const T* cStringA) const {
  int32 lengthL = stringLength(cStringA);
  // Length 0 is settled before memcmp, so a null argument equals an empty string.
  return lengthL == lengthE &&
         (lengthL == 0 ||
          std::memcmp(this->dataE, cStringA, lengthL * sizeof(T)) == 0);
}

template <class T>
bool ert_TmplString<T>::operator>(const ert_TmplString& stringA) const {
  int32 commonL = lengthE < stringA.lengthE ? lengthE : stringA.lengthE;
  for (int32 i = 0; i < commonL; ++i) {
    // Characters compare as signed values: a byte of 0x80 counts as -128 and sorts before 'A'.
    auto ownL = static_cast<std::make_signed_t<T>>(this->dataE[i]);
    auto otherL = static_cast<std::make_signed_t<T>>(stringA.dataE[i]);
    if (ownL != otherL) return ownL > otherL;
  }
  // With equal common parts the longer string is greater: "ab" > "a", but not "a" > "a".
  return lengthE > stringA.lengthE;
}

template <class T>
void ert_TmplString<T>::reserve(int32 nA) {
  // The comparison is strict because one element must remain for the terminator.
  if (static_cast<int64>(lengthE) + nA < this->sizeE) return;
  int64 capacityL = static_cast<int64>(lengthE) + nA + 1;
  if (capacityL < 32) capacityL = 32;
  // Doubling keeps repeated appends from reallocating each time. Length 5 in 6 elements plus 3
  // needs 9 and gets 32; length 31 in 32 plus 1 needs 33 and gets 64.
  if (capacityL < 2 * static_cast<int64>(this->sizeE))
    capacityL = 2 * static_cast<int64>(this->sizeE);
  // When doubling passes the int32 range, the exact need is tried before giving up.
  if (capacityL > INT32_MAX) capacityL = static_cast<int64>(lengthE) + nA + 1;
  if (capacityL > INT32_MAX) {
    ert_throwAllocationError("void ert_TmplArr<Type>::size( int32 sizeA )",
                             capacityL, sizeof(T));
  }
  this->size(static_cast<int32>(capacityL), true);
}

template <class T>
ert_TmplString<T>& ert_TmplString<T>::operator+=(const T* cStringA) {
  int32 addL = stringLength(cStringA);
  if (addL == 0) return *this;
  // reserve may free the block the argument points into, so text from this string is appended from
  // a copy.
  if (cStringA >= this->dataE && cStringA < this->dataE + this->sizeE) {
    ert_TmplString copyL(cStringA);
    return *this += copyL.cStr();
  }
  reserve(addL);
  std::memcpy(this->dataE + lengthE, cStringA, addL * sizeof(T));
  lengthE += addL;
  this->dataE[lengthE] = 0;
  return *this;
}

template <class T>
ert_TmplString<T> ert_TmplString<T>::operator+(T charA) const {
  // The second element terminates the text; a zero charA therefore appends nothing.
  T charsL[2] = {charA, 0};
  return *this + charsL;
}

template <class T>
ert_TmplString<T> ert_TmplString<T>::operator+(
    const ert_TmplString& stringA) const {
  return *this + stringA.cStr();
}

template <class T>
ert_TmplString<T> ert_TmplString<T>::operator+(const T* cStringA) const {
  ert_TmplString resultL(*this);
  resultL += cStringA;
  return resultL;
}

template <class T>
ert_TmplString<T>& ert_TmplString<T>::format(const char* formatA, ...) {
  va_list argsL;
  va_start(argsL, formatA);
  formatV(formatA, argsL);
  va_end(argsL);
  return *this;
}

template <class T>
ert_TmplString<T>& ert_TmplString<T>::formatV(const char* formatA,
                                              va_list argsA) {
  static_assert(sizeof(T) == 1, "formatting is for character strings");
  // Output goes to a separate buffer, so the arguments may point into this string.
  ert_TmplArr<char> workL;
  int32 sizeL = 1024;
  for (;;) {
    workL.size(sizeL, false);
    va_list argsL;
    // vsnprintf uses up the argument list, so each attempt needs a fresh copy of it.
    va_copy(argsL, argsA);
    int neededL = std::vsnprintf(workL.dataE, sizeL, formatA, argsL);
    va_end(argsL);
    // A formatting error gives an empty string.
    if (neededL < 0) neededL = 0;
    // The needed length excludes the terminator: 1023 characters fit into 1024 bytes, while 1024
    // lead to another round with 2048.
    if (neededL < sizeL) {
      assign(reinterpret_cast<const T*>(workL.dataE), neededL);
      return *this;
    }
    // Stops before the doubling would overflow: at 1073741824 the next size would be 2147483648,
    // one more than INT32_MAX.
    if (sizeL > INT32_MAX / 2) {
      ert_throwAllocationError("void ert_TmplArr<Type>::size( int32 sizeA )",
                               2 * static_cast<int64>(sizeL), 1);
    }
    sizeL *= 2;
  }
}

template <class T>
bool ert_TmplString<T>::find(const T* cStringA, int32& positionA,
                             int32 startA) const {
  if (startA < 0) startA = 0;
  int32 searchLengthL = stringLength(cStringA);
  // positionA is written only on a match. An empty search text matches at startA as long as that
  // is not past the end.
  for (int32 i = startA; i + searchLengthL <= lengthE; ++i) {
    if (searchLengthL == 0 ||
        std::memcmp(this->dataE + i, cStringA, searchLengthL * sizeof(T)) ==
            0) {
      positionA = i;
      return true;
    }
  }
  return false;
}

template <class T>
ert_TmplString<T> ert_TmplString<T>::subString(int32 positionA,
                                               int32 lengthA) const {
  ert_TmplString resultL;
  // A negative position moves to 0 without shortening the length: (-2, 3) on "abcd" gives "abc".
  if (positionA < 0) positionA = 0;
  if (positionA >= lengthE || lengthA <= 0) return resultL;
  // Comparing with the remaining count avoids adding position and length, which could overflow for
  // a large lengthA.
  int32 countL = lengthE - positionA;
  if (lengthA < countL) countL = lengthA;
  resultL.assign(this->dataE + positionA, countL);
  return resultL;
}

template <class T>
ert_TmplString<T> ert_TmplString<T>::subString(int32 positionA) const {
  return subString(positionA, lengthE);
}

template <class T>
ert_TmplString<T>& ert_TmplString<T>::insert(int32 positionA,
                                             const T* subCStringA) {
  // A position equal to the length is allowed and appends.
  if (positionA < 0 || positionA > lengthE) {
    throw ert_RangeError(
        "ert_TmplString< T >& ert_TmplString< T >::insert( int32 positionA, "
        "const T* subCStringA ): insertion past end of string at position "
        "%i;*this: '%s', subString: '%s', length = %i",
        positionA, reinterpret_cast<const char*>(this->dataE),
        subCStringA != nullptr ? reinterpret_cast<const char*>(subCStringA)
                               : "",
        lengthE);
  }
  // Both parts are copied before the string is cut, since the inserted text may lie within it.
  // Inserting "bc" at 1 in "ad" saves "d", cuts to "a", then appends "bc" and "d".
  ert_TmplString tailL = subString(positionA);
  ert_TmplString insertedL(subCStringA);
  lengthE = positionA;
  this->dataE[lengthE] = 0;
  *this += insertedL.cStr();
  *this += tailL.cStr();
  return *this;
}

template <class T>
ert_TmplString<T>& ert_TmplString<T>::replaceAll(const T* searchA,
                                                 const T* replacementA) {
  int32 searchLengthL = stringLength(searchA);
  // An empty search text would match at the same place forever, as fromL would not advance.
  if (searchLengthL == 0) return *this;
  ert_TmplString searchL(searchA);
  ert_TmplString replacementL(replacementA);
  ert_TmplString resultL;
  int32 fromL = 0;
  int32 foundL = 0;
  while (find(searchL.cStr(), foundL, fromL)) {
    resultL += subString(fromL, foundL - fromL).cStr();
    resultL += replacementL.cStr();
    // The search goes on behind the match in the unchanged source, so replacements are not
    // searched again: "aa" to "a" turns "aaa" into "aa".
    fromL = foundL + searchLengthL;
  }
  resultL += subString(fromL).cStr();
  return *this = resultL;
}

template <class T>
void ert_TmplString<T>::clear() {
  // assign alone would keep a large block; freeing first leaves an allocation of just the
  // terminator.
  this->free();
  assign(nullptr, 0);
}

template <class T>
ert_TmplString<T>& ert_TmplString<T>::toLower() {
  for (int32 i = 0; i < lengthE; ++i) {
    this->dataE[i] =
        static_cast<T>(std::tolower(static_cast<unsigned char>(this->dataE[i])));
  }
  return *this;
}

template <class T>
ert_TmplString<T>& ert_TmplString<T>::toBackslashes() {
  for (int32 i = 0; i < lengthE; ++i) {
    if (this->dataE[i] == '/') this->dataE[i] = '\\';
  }
  return *this;
}

template <class T>
ert_TmplString<T> ert_TmplString<T>::dirPart() const {
  int32 lastL = lengthE - 1;
  while (lastL >= 0 && this->dataE[lastL] != '/' &&
         this->dataE[lastL] != '\\' && this->dataE[lastL] != ':') {
    --lastL;
  }
  if (lastL < 0) return ert_TmplString();
  // The separator stays when it is a colon or directly follows one: "c:x" gives "c:" and "c:\x"
  // gives "c:\", whereas "a/b" gives "a".
  bool keepSeparatorL = this->dataE[lastL] == ':' ||
                        (lastL >= 2 && this->dataE[lastL - 1] == ':');
  return subString(0, keepSeparatorL ? lastL + 1 : lastL);
}

template <class T>
ert_TmplString<T> ert_TmplString<T>::extension() const {
  for (int32 i = lengthE - 1; i >= 0; --i) {
    // The last dot decides: "a.tar.gz" gives "gz". A trailing dot gives an empty string, as does a
    // name without one.
    if (this->dataE[i] == '.') return subString(i + 1);
  }
  return ert_TmplString();
}

// The method bodies are visible only in this source file, so another character type needs its own
// instantiation here to link.
template class ert_TmplString<char>;
