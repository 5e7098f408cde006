/*
 * Builds error texts and keeps the process's last-error text in step with the errors alive. Each
 * formatted error gets a new sequence number and takes over the buffer; copies join as holders,
 * and releasing the last one empties it. Every error owns its own malloc'd text, so copies do not
 * depend on each other's lifetime.
 */
#include "tarsel_legacy/Kernel/common/src/ert_error.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"

namespace {

// The number of the text in the last-error buffer and how many live errors
// hold it. A handler that wraps a caught error builds the new one first and
// then destroys the caught one; counting holders keeps the wrapped text in
// the buffer while it travels on.
uint64 errorLastSequence = 0;
uint64 errorBufferSequence = 0;
int64 errorBufferHolders = 0;

char* errorEmptyText() {
  char* textL = static_cast<char*>(std::malloc(1));
  if (textL == nullptr) throw std::bad_alloc();
  textL[0] = 0;
  return textL;
}

void errorHold(uint64 sequenceA) {
  if (sequenceA != 0 && sequenceA == errorBufferSequence) ++errorBufferHolders;
}

void errorDrop(uint64 sequenceA) {
  // An error whose number has been replaced by a newer one no longer counts, so its end leaves the
  // newer text alone.
  if (sequenceA == 0 || sequenceA != errorBufferSequence) return;
  if (--errorBufferHolders <= 0) {
    errorBufferHolders = 0;
    errorBufferSequence = 0;
    ert_setLastErrorText("");
  }
}

}  // namespace

ert_Error::ert_Error() : textE(errorEmptyText()), sequenceE(0) {}

// Starting from the empty text gives operator= a valid buffer to release.
ert_Error::ert_Error(const ert_Error& errorA) : ert_Error() {
  operator=(errorA);
}

ert_Error::ert_Error(const char* formatA, ...) : ert_Error() {
  va_list argsA;
  va_start(argsA, formatA);
  format(formatA, argsA);
  va_end(argsA);
}

ert_Error::~ert_Error() { releaseText(); }

void ert_Error::releaseText() {
  errorDrop(sequenceE);
  sequenceE = 0;
  std::free(textE);
  textE = nullptr;
}

ert_Error& ert_Error::operator=(const ert_Error& errorA) {
  if (&errorA == this) return *this;
  size_t lengthL = std::strlen(errorA.textE);
  char* textL = static_cast<char*>(std::malloc(lengthL + 1));
  if (textL == nullptr) throw std::bad_alloc();
  std::memcpy(textL, errorA.textE, lengthL + 1);
  // The old text goes only after the copy has succeeded, so a failed allocation leaves this error
  // unchanged.
  releaseText();
  textE = textL;
  sequenceE = errorA.sequenceE;
  errorHold(sequenceE);
  return *this;
}

const char* ert_Error::className() const { return "ert_Error"; }

void ert_Error::format(const char* formatA, va_list argsA) {
  const char* nameL = className();
  size_t nameLengthL = std::strlen(nameL);
  // The first vsnprintf only measures and uses up its argument list, so it works on a copy. For
  // "ert_Error" and "bad" the size is 9 + 1 + 3 + 1 = 14.
  va_list countArgsL;
  va_copy(countArgsL, argsA);
  int messageLengthL = std::vsnprintf(nullptr, 0, formatA, countArgsL);
  va_end(countArgsL);
  if (messageLengthL < 0) messageLengthL = 0;
  size_t sizeL = nameLengthL + 1 + static_cast<size_t>(messageLengthL) + 1;
  char* textL = static_cast<char*>(std::malloc(sizeL));
  if (textL == nullptr) throw std::bad_alloc();
  std::memcpy(textL, nameL, nameLengthL);
  textL[nameLengthL] = ' ';
  textL[nameLengthL + 1] = 0;
  std::vsnprintf(textL + nameLengthL + 1, sizeL - nameLengthL - 1, formatA,
                 argsA);
  // Released after formatting, since the arguments may point into the old text.
  releaseText();
  textE = textL;
  sequenceE = ++errorLastSequence;
  errorBufferSequence = sequenceE;
  errorBufferHolders = 1;
  ert_setLastErrorText(textE);
}

ERT_DEFINE_ERROR_CLASS(ert_RangeError)
ERT_DEFINE_ERROR_CLASS(ert_NotImplementedError)
