/*
 * Passes stream operations on to a shared target stream held in a counted pointer. The forwarding
 * methods first go through attached(), giving their own signature, so that a call made while no
 * stream is attached throws an esm_Error naming the operation instead of dereferencing null. The
 * target changes through attach() or assignment, and both share the stream rather than copy it.
 */
#include "tarsel_legacy/Kernel/common/src/esm_outstreamref.h"

#include "tarsel_legacy/Kernel/common/src/esm_error.h"

esm_OutStreamRef& esm_OutStreamRef::operator=(const esm_OutStreamRef& refA) {
  if (&refA != this && refA.streamE) {
    // Only the stream is shared, and attach() takes over its io type; the other base members of
    // |refA|, such as its flags, are not copied.
    attach(*refA.streamE);
  } else if (&refA != this) {
    // An unattached source detaches this reference as well, while the io type it had stays set.
    streamE.reset(nullptr);
  }
  return *this;
}

void esm_OutStreamRef::attach(esm_OutStream& streamA) {
  // This adds a count of its own, so a creator that wants the reference to be the only owner must
  // drop its own count.
  streamE.reset(&streamA);
  ioType(streamA.ioType());
}

esm_OutStream& esm_OutStreamRef::attached(const char* signatureA) const {
  if (!streamE) {
    throw esm_Error(
        "%s: no output stream attached (forgot to initialize library ?)",
        signatureA);
  }
  return *streamE;
}

bool esm_OutStreamRef::open() const {
  return attached("bool esm_OutStreamRef::open() const;").open();
}

void esm_OutStreamRef::sync() {
  attached("void esm_OutStreamRef::sync()").sync();
}

bool esm_OutStreamRef::_put(uint8 byteA) {
  return attached("bool esm_OutStreamRef::_put( uint8 byteA )")._put(byteA);
}

int64 esm_OutStreamRef::_write(const void* bufA, int64 typeSizeA,
                               int64 sizeA) {
  return attached(
             "int64 esm_OutStreamRef::_write( const void* bufA, int64 "
             "typeSizeA, int64 sizeA )")
      ._write(bufA, typeSizeA, sizeA);
}

int64 esm_OutStreamRef::_write(const void* bufA, int64 sizeA) {
  return attached(
             "int64 esm_OutStreamRef::_write( const void* bufA, int64 sizeA )")
      ._write(bufA, sizeA);
}

const char* esm_OutStreamRef::fileName() const {
  return attached("const char* esm_OutStreamRef::fileName() const").fileName();
}

const char* esm_OutStreamRef::filePath() const {
  return attached("const char* esm_OutStreamRef::filePath() const").filePath();
}

int64 esm_OutStreamRef::seek(int64 indexA, int32 seekTypeA) {
  return attached(
             "int64 esm_OutStreamRef::seek( int64 indexA, int32 seekTypeA )")
      .seek(indexA, seekTypeA);
}

int64 esm_OutStreamRef::tell() {
  return attached("int64 esm_OutStreamRef::tell()").tell();
}
