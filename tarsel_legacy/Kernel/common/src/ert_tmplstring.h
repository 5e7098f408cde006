// The library's string template. The array part holds the characters and a
// terminating zero; its size is the capacity in characters, always greater
// than the length.
#ifndef TARSEL_COMMON_ERT_TMPLSTRING_H_
#define TARSEL_COMMON_ERT_TMPLSTRING_H_

#include <cstdarg>

#include "tarsel_legacy/Kernel/common/src/ert_printfformat.h"
#include "tarsel_legacy/Kernel/common/src/ert_refcounted.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"

template <class T>
class ert_TmplString : public ert_TmplArr<T>, public virtual ert_RefCounted {
 public:
  ert_TmplString();
  ert_TmplString(const T* cStringA);
  ert_TmplString(const ert_TmplString& stringA);
  // The characters up to the first zero or the array's size.
  explicit ert_TmplString(const ert_TmplArr<T>& arrA);
  explicit ert_TmplString(T charA);
  ~ert_TmplString() override = default;

  ert_TmplString& operator=(const T* cStringA);
  ert_TmplString& operator=(const ert_TmplString& stringA);

  const T* cStr() const { return this->dataE; }
  int32 length() const { return lengthE; }
  bool operator==(const T* cStringA) const;
  bool operator==(const ert_TmplString& stringA) const {
    return *this == stringA.cStr();
  }
  // The characters compared as signed bytes, in order; of two strings
  // where one begins with the other the longer is greater.
  bool operator>(const ert_TmplString& stringA) const;

  // Ensures room for |nA| more characters: the capacity becomes the largest
  // of 32, length + n + 1 and twice the old capacity.
  void reserve(int32 nA);
  ert_TmplString& operator+=(const T* cStringA);
  ert_TmplString operator+(T charA) const;
  ert_TmplString operator+(const ert_TmplString& stringA) const;
  ert_TmplString operator+(const T* cStringA) const;

  // The string becomes the printf-formatted text.
  ert_TmplString& format(const char* formatA, ...) ERT_PRINTF_FORMAT(2, 3);
  ert_TmplString& formatV(const char* formatA, va_list argsA);

  // The first occurrence of |cStringA| at or after |startA|; an empty text
  // is found at |startA|.
  bool find(const T* cStringA, int32& positionA, int32 startA = 0) const;
  // At most |lengthA| characters from |positionA|, clipped at the end.
  ert_TmplString subString(int32 positionA, int32 lengthA) const;
  ert_TmplString subString(int32 positionA) const;
  // Inserts before the character at |positionA|; throws ert_RangeError past
  // the end.
  ert_TmplString& insert(int32 positionA, const T* subCStringA);
  // Replaces every occurrence, scanning on after each replacement.
  ert_TmplString& replaceAll(const T* searchA, const T* replacementA);
  // A new one-character buffer holding the empty string.
  void clear();

  // Path members (names in the library's form).
  // Every character through the runtime's lower-case conversion.
  ert_TmplString& toLower();
  // Every '/' becomes '\\'.
  ert_TmplString& toBackslashes();
  // The part before the last '/', '\\' or ':'; a ':' is kept, and so is a
  // separator directly after a ':' (a drive letter, ':' and '\\'). Empty
  // without a separator and for a leading '\\' alone.
  ert_TmplString dirPart() const;
  // The text after the last '.', empty without one.
  ert_TmplString extension() const;
  // An absolute path with '\\' separators: a relative path is taken from the
  // current directory, "\\.\\" is reduced and "\\..\\" removes the
  // directory before it. An unresolvable ".." stops (with a diagnostic) and
  // leaves the path as it is at that point. Defined with the other path
  // operations, in esm_path.cc.
  ert_TmplString& normalizePath();

  int32 lengthE = 0;

 private:
  void assign(const T* charsA, int32 lengthA);
};

using ert_String = ert_TmplString<char>;

extern template class ert_TmplString<char>;

#endif  // TARSEL_COMMON_ERT_TMPLSTRING_H_
