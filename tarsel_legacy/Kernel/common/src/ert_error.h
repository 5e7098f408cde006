// The library's error type. Every failure is thrown by value as one of these
// classes and caught by reference; the text is the class name, one blank and
// the message ("<signature>: <description>").
#ifndef TARSEL_COMMON_ERT_ERROR_H_
#define TARSEL_COMMON_ERT_ERROR_H_

#include <cstdarg>

#include "tarsel_legacy/Kernel/common/src/ert_printfformat.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"

class ert_Error {
 public:
  // Empty text.
  ert_Error();
  ert_Error(const ert_Error& errorA);
  // The text is built from the printf-style message and also becomes the
  // process's last-error text.
  explicit ert_Error(const char* formatA, ...) ERT_PRINTF_FORMAT(2, 3);
  virtual ~ert_Error();

  virtual ert_Error& operator=(const ert_Error& errorA);
  virtual const char* className() const;

  // Never null.
  const char* text() const { return textE; }

 protected:
  // Rebuilds the text as className(), a blank and the formatted message.
  // Subclasses call it from their own constructors so that className() is
  // already theirs.
  void format(const char* formatA, va_list argsA);

 private:
  void releaseText();

  char* textE;
  // Number of the built text this error holds (0: none). Copies share it;
  // the last-error text is emptied only when its last holder goes.
  uint64 sequenceE;
};

// Declares an error class deriving from |BaseA| with the constructors and
// the typed assignment every error class has.
#define ERT_DECLARE_ERROR_CLASS(ClassA, BaseA)                            \
  class ClassA : public BaseA {                                           \
   public:                                                                \
    ClassA() = default;                                                   \
    ClassA(const ClassA& errorA) : BaseA() { ert_Error::operator=(errorA); } \
    explicit ClassA(const char* formatA, ...) ERT_PRINTF_FORMAT(2, 3);    \
    ClassA& operator=(const ClassA& errorA) {                             \
      ert_Error::operator=(errorA);                                       \
      return *this;                                                       \
    }                                                                     \
    const char* className() const override;                               \
  }

// Defines what ERT_DECLARE_ERROR_CLASS declares.
#define ERT_DEFINE_ERROR_CLASS(ClassA)                 \
  ClassA::ClassA(const char* formatA, ...) {           \
    va_list argsA;                                     \
    va_start(argsA, formatA);                          \
    format(formatA, argsA);                            \
    va_end(argsA);                                     \
  }                                                    \
  const char* ClassA::className() const { return #ClassA; }

// An index out of range, operands whose sizes do not fit.
ERT_DECLARE_ERROR_CLASS(ert_RangeError, ert_Error);
// An operation that a class does not offer.
ERT_DECLARE_ERROR_CLASS(ert_NotImplementedError, ert_Error);

#endif  // TARSEL_COMMON_ERT_ERROR_H_
