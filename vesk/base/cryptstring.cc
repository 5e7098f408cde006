/*
 * Implements the empty password and the holder around it, which owns exactly one password object
 * and deep-copies it, so holders never share one.
 */
#include "vesk/base/cryptstring.h"

namespace vesk_base {

void EmptyCryptStringImpl::CopyTo(char* dest, bool nullterminate) const {
  // There are no password bytes to copy, so without termination the buffer stays untouched.
  if (nullterminate && dest) {
    *dest = '\0';
  }
}

void EmptyCryptStringImpl::CopyRawTo(std::vector<unsigned char>* dest) const {
  if (dest) {
    dest->clear();
  }
}

CryptString::CryptString() : impl_(new EmptyCryptStringImpl) {}

CryptString::CryptString(const CryptStringImpl& impl) : impl_(impl.Copy()) {}

CryptString::CryptString(const CryptString& other)
    : impl_(other.impl_->Copy()) {}

CryptString& CryptString::operator=(const CryptString& other) {
  if (this != &other) {
    impl_.reset(other.impl_->Copy());
  }
  return *this;
}

CryptString::~CryptString() = default;

// Installs an empty object rather than null, because the forwarding methods dereference the
// pointer unchecked.
void CryptString::Clear() { impl_.reset(new EmptyCryptStringImpl); }

}  // namespace vesk_base
