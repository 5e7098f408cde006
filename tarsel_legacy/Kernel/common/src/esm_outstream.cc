/*
 * Turns typed values into bytes for a concrete stream. The number and bool forms pick by ascii():
 * text ends in the string form of write(), binary in writeBinary() or, for single bytes, in
 * _put(). Both ways lead to the virtual byte operations, and a short count or a refused byte
 * becomes an ert_Error. Number texts share numberBufferE, so a stream can format only one at a
 * time.
 */
#include "tarsel_legacy/Kernel/common/src/esm_outstream.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

esm_OutStream::esm_OutStream() { numberBufferE.size(1024); }

int64 esm_OutStream::_write(const void* bufA, int64 typeSizeA, int64 sizeA) {
  // Tested by division, as the product itself could overflow; a refused size counts as nothing
  // written.
  if (typeSizeA <= 0 || sizeA <= 0 || sizeA > INT64_MAX / typeSizeA) return 0;
  return _write(bufA, typeSizeA * sizeA);
}

// Fallback for streams that supply only _put(): stops at the first refused byte and returns how
// many went before it.
int64 esm_OutStream::_write(const void* bufA, int64 sizeA) {
  const uint8* fromL = static_cast<const uint8*>(bufA);
  int64 countL = 0;
  while (countL < sizeA && _put(fromL[countL])) ++countL;
  return countL;
}

void esm_OutStream::assign(const esm_OutStream& streamA) {
  // The target keeps its own io type.
  flagsE = streamA.flagsE;
}

void esm_OutStream::write(const char* stringA) {
  if (stringA == nullptr) return;
  int64 lengthL = static_cast<int64>(std::strlen(stringA));
  // Bytes taken before the refusal are not withdrawn.
  if (_write(stringA, lengthL) != lengthL) {
    throw ert_Error(
        "void esm_OutStream::write( const char* stringA ): could not write "
        "string '%s'",
        stringA);
  }
}

void esm_OutStream::writeNumberText(const char* formatA, ...) {
  // |formatA| is one of this file's conversions for the value passed.
  va_list argsL;
  va_start(argsL, formatA);
  // Bounded by the buffer size; the longest integer, a negative int64, takes 20 characters and the
  // terminator.
  std::vsnprintf(numberBufferE.dataE, numberBufferE.sizeE, formatA, argsL);
  va_end(argsL);
  write(numberBufferE.dataE);
}

void esm_OutStream::writeBinary(const void* valueA, int64 sizeA,
                                const char* messageA) {
  // Passed as one element of sizeA bytes, so full success returns sizeA.
  if (_write(valueA, sizeA, 1) != sizeA) throw ert_Error("%s", messageA);
}

void esm_OutStream::write(uint8 uint8A) {
  if (ascii()) {
    // Written as a number, not a character: 255 gives three digits.
    writeNumberText("%u", static_cast<unsigned>(uint8A));
  } else if (!_put(uint8A)) {
    throw ert_Error(
        "void esm_OutStream::write( uint8 uint8A ): could not write uint8");
  }
}

void esm_OutStream::write(int8 int8A) {
  if (ascii()) {
    writeNumberText("%i", static_cast<int>(int8A));
  } else if (!_put(static_cast<uint8>(int8A))) {
    throw ert_Error(
        "void esm_OutStream::write( int8 int8A ): could not write int8");
  }
}

template <class Type>
void esm_OutStream::writeTyped(Type valueA, const char* formatA,
                               const char* messageA) {
  if (!ascii()) {
    // The bytes go out in the machine's own order, without conversion.
    writeBinary(&valueA, sizeof(valueA), messageA);
  } else if constexpr (std::is_floating_point_v<Type>) {
    // A float becomes a double in a variable argument list anyway; the cast says so openly.
    writeNumberText(formatA, static_cast<double>(valueA));
  } else {
    writeNumberText(formatA, valueA);
  }
}

void esm_OutStream::write(uint16 uint16A) {
  writeTyped(uint16A, "%hu",
             "void esm_OutStream::write( uint16 uint16A ): could not write "
             "binary value");
}

void esm_OutStream::write(int16 int16A) {
  writeTyped(int16A, "%hi",
             "void esm_OutStream::write( int16 int16A ): could not write "
             "binary value");
}

void esm_OutStream::write(uint32 uint32A) {
  writeTyped(uint32A, "%u",
             "void esm_OutStream::write( uint32 uint32A ): could not write "
             "binary value");
}

void esm_OutStream::write(int32 int32A) {
  writeTyped(int32A, "%i",
             "void esm_OutStream::write( int32 int32A ): could not write "
             "binary value");
}

void esm_OutStream::write(int64 int64A) {
  writeTyped(int64A, "%" PRId64,
             "void esm_OutStream::write( int64 int64A ): could not write "
             "binary value");
}

void esm_OutStream::write(float floatA) {
  writeTyped(floatA, "%g",
             "void esm_OutStream::write( float floatA ): could not write "
             "binary value");
}

void esm_OutStream::write(double doubleA) {
  // %g keeps six significant digits, so text can lose precision: 1234567.0 becomes 1.23457e+06.
  writeTyped(doubleA, "%g",
             "void esm_OutStream::write( double doubleA ): could not write "
             "binary value");
}

void esm_OutStream::write(bool boolA) {
  if (ascii()) {
    // Picks the const char* overload, so this does not call itself.
    write(boolA ? "true" : "false");
  } else if (!_put(boolA ? 1 : 0)) {
    throw ert_Error(
        "void esm_OutStream::write( bool boolA ): could not write binary "
        "value");
  }
}

void esm_OutStream::writeHex(uint32 uint32A) {
  // 2748 gives 0XABC in text; in binary the bytes are those of write( uint32 ).
  writeTyped(uint32A, "0X%X",
             "void esm_OutStream::writeHex( uint32 uint32A ): could not write "
             "binary value");
}

int64 esm_OutStream::write(const void* bufA, int32 typeSizeA, int64 countA) {
  // Raw bytes whatever the io type. The result counts bytes, not elements: two uint16 values give
  // 4.
  return _write(bufA, typeSizeA, countA);
}

esm_OutStream& operator<<(esm_OutStream& streamA,
                          esm_OutStream& (*manipulatorA)(esm_OutStream&)) {
  // Makes out << esm_endl call esm_endl( out ).
  return manipulatorA(streamA);
}

esm_OutStream& esm_endl(esm_OutStream& streamA) {
  // A single byte in binary streams as well; a refusal throws before sync() is reached.
  streamA.write("\n");
  streamA.sync();
  return streamA;
}

esm_OutStream& esm_sync(esm_OutStream& streamA) {
  streamA.sync();
  return streamA;
}
