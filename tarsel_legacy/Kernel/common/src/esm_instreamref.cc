/*
 * Forwards the byte operations to another stream that can be attached later. Each forwarded call
 * goes through attached(), which throws esm_Error naming the calling method while no stream is
 * set, so attach() must come first. open() is the exception and just answers false then.
 */
#include "tarsel_legacy/Kernel/common/src/esm_instreamref.h"

#include "tarsel_legacy/Kernel/common/src/esm_error.h"

void esm_InStreamRef::attach(esm_InStream& streamA) {
  streamE.reset(&streamA);
  // The io type is copied once here. If the attached stream changes its own afterwards, this one
  // keeps decoding by the old value until it is set again.
  ioTypeE = streamA.ioType();
}

esm_InStream& esm_InStreamRef::attached(const char* signatureA) const {
  if (!streamE) {
    throw esm_Error(
        "%s: no input stream attached (forgot to initialize library ?)",
        signatureA);
  }
  return *streamE;
}

bool esm_InStreamRef::open() const { return streamE && streamE->open(); }

bool esm_InStreamRef::eof() {
  return attached("bool esm_InStreamRef::eof()").eof();
}

uint8 esm_InStreamRef::_get() {
  return attached("uint8 esm_InStreamRef::_get()")._get();
}

int64 esm_InStreamRef::_peek(void* bufA, int64 sizeA) {
  return attached("int64 esm_InStreamRef::_peek( void* bufA, int64 sizeA )")
      ._peek(bufA, sizeA);
}

uint8 esm_InStreamRef::_peek() {
  return attached("uint8 esm_InStreamRef::_peek()")._peek();
}

void esm_InStreamRef::_putBack(uint8 byteA) {
  attached("void esm_InStreamRef::_putBack( uint8 byteA )")._putBack(byteA);
}

int64 esm_InStreamRef::_read(void* bufA, int64 sizeA) {
  return attached("int64 esm_InStreamRef::_read( void* bufA, int64 sizeA )")
      ._read(bufA, sizeA);
}

int64 esm_InStreamRef::seek(int64 indexA, int32 seekTypeA) {
  return attached(
             "int64 esm_InStreamRef::seek( int64 indexA, int32 seekTypeA )")
      .seek(indexA, seekTypeA);
}

int64 esm_InStreamRef::tell() {
  return attached("int64 esm_InStreamRef::tell()").tell();
}
