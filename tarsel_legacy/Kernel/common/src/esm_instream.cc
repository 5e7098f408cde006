/*
 * Decodes typed values from a byte stream, as raw binary or as text depending on ioTypeE. The
 * multi-byte read() overloads go through readTyped(), which either copies bytes or calls a text
 * number reader. These readers skip white space and comments, then take sign, digits and exponent
 * through the virtual byte operations of the concrete stream. The io type must be set before a
 * typed read, because any value but esm_IO_ASCII takes the binary path.
 */
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplstring.h"
#include "tarsel_legacy/Kernel/common/src/esm_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_path.h"

namespace {

// strchr() also finds the terminating 0, so byte 0 is ruled out first; a null set holds nothing.
bool inStreamInSet(uint8 byteA, const char* setA) {
  return byteA != 0 && setA != nullptr &&
         std::strchr(setA, static_cast<char>(byteA)) != nullptr;
}

// Gives -1 for a byte that is no digit. Letters count only in base 16, so decimal 12e3 stops at
// the e while 0x1e3 takes it as a digit.
int inStreamDigitValue(uint8 byteA, uint64 baseA) {
  int valueL = -1;
  if (byteA >= '0' && byteA <= '9') {
    valueL = byteA - '0';
  } else if (baseA == 16 && byteA >= 'a' && byteA <= 'f') {
    valueL = byteA - 'a' + 10;
  } else if (baseA == 16 && byteA >= 'A' && byteA <= 'F') {
    valueL = byteA - 'A' + 10;
  }
  return valueL;
}

// 10 to the power exponentA by repeated squaring.
long double inStreamPowerOf10(int64 exponentA) {
  long double baseL = 10.0L;
  uint64 restL = exponentA < 0 ? 0 - static_cast<uint64>(exponentA)
                               : static_cast<uint64>(exponentA);
  long double resultL = 1.0L;
  // Exponent 5 is binary 101: the result takes 10, skips 100, then takes 10000, giving 100000.
  // Huge exponents end in infinity, after at most 64 rounds.
  while (restL != 0) {
    if (restL & 1) resultL *= baseL;
    baseL *= baseL;
    restL >>= 1;
  }
  // A negative power is the reciprocal of the positive one, which is exact
  // for short exponents, so short decimals read as their nearest value.
  return exponentA < 0 ? 1.0L / resultL : resultL;
}

// The value rounded to the target type; beyond its range it is infinite.
template <class Type>
Type inStreamRounded(long double valueA, Type maxA) {
  // Converting an out-of-range value is undefined, so the limits are compared before the cast.
  if (valueA > maxA) return static_cast<Type>(HUGE_VALL);
  if (valueA < -maxA) return static_cast<Type>(-HUGE_VALL);
  return static_cast<Type>(valueA);
}

}  // namespace

// With this fallback, peek() throws for valid sizes, and so does a failing check() for a text of
// two bytes or more.
int64 esm_InStream::_peek(void*, int64) {
  throw ert_NotImplementedError(
      "int64 esm_InStream::_peek( void*, int64 ): function is not "
      "implemented");
}

int64 esm_InStream::_read(void* bufA, int64 sizeA) {
  uint8* toL = static_cast<uint8*>(bufA);
  int64 countL = 0;
  while (countL < sizeA && !eof()) toL[countL++] = _get();
  return countL;
}

void esm_InStream::assign(const esm_InStream& streamA) {
  flagsE = streamA.flagsE;
}

void esm_InStream::ioType(esm_IOType ioTypeA) {
  ioTypeE = ioTypeA == esm_IO_AUTO ? detectIoType() : ioTypeA;
}

esm_IOType esm_InStream::detectIoType() {
  oldBinaryE = false;
  const char* nameL = fileName();
  if (nameL != nullptr) {
    esm_IOType byExtensionL;
    if (esm_ioTypeOfExtension(ert_String(nameL).extension(), byExtensionL))
      return byExtensionL;
  }
  if (eof()) return esm_IO_ASCII;
  // The zero fill makes missing bytes look like 0, so tests that accept a 0 must check countL too:
  // the two bytes BM alone would otherwise pass as a bitmap.
  uint8 bytesL[7] = {};
  int32 countL = 0;
  while (countL < 7 && !eof()) bytesL[countL++] = _get();
  for (int32 i = countL - 1; i >= 0; --i) _putBack(bytesL[i]);

  switch (bytesL[0]) {
    case 0:
      return countL >= 2 ? static_cast<esm_IOType>(bytesL[1]) : esm_IO_BINARY;
    case 1:
    case 2:
    case 3:
      oldBinaryE = true;
      return static_cast<esm_IOType>(esm_IO_BINARY + bytesL[0] - 1);
    default:
      break;
  }
  if (bytesL[0] == 'B' && bytesL[1] == 'M' && countL == 7 && bytesL[6] == 0)
    return esm_IO_BMP;
  if (countL >= 4 &&
      ((bytesL[0] == 'I' && bytesL[1] == 'I' && bytesL[2] == '*' &&
        bytesL[3] == 0) ||
       (bytesL[0] == 'M' && bytesL[1] == 'M' && bytesL[2] == 0 &&
        bytesL[3] == '*'))) {
    return esm_IO_TIFF;
  }
  return esm_IO_ASCII;
}

namespace {

[[noreturn]] __attribute__((noinline)) void inStreamThrowShort(
    const char* messageA) {
  throw ert_Error("%s", messageA);
}

}  // namespace

// Bytes land in valueA in the machine's own order, with no swapping. On a short read the bytes are
// already consumed and valueA may be partly overwritten when the exception leaves.
inline void esm_InStream::readBinary(void* valueA, int64 sizeA,
                                     const char* messageA) {
  if (__builtin_expect(_read(valueA, sizeA) != sizeA, 0))
    inStreamThrowShort(messageA);
}

void esm_InStream::read(uint8& uint8A) {
  uint8A = ascii() ? static_cast<uint8>(readUnsignedAscii()) : _get();
}

void esm_InStream::read(int8& int8A) {
  int8A = ascii() ? static_cast<int8>(readIntAscii()) : static_cast<int8>(_get());
}

// Floating types must be tested before signed ones, because std::is_signed_v is true for them as
// well. Text integers are parsed at 64 bits and cut to the target: 70000 read into an int16 gives
// 70000 - 65536 = 4464.
template <class Type>
void esm_InStream::readTyped(Type& valueA, const char* messageA) {
  if (!ascii()) {
    readBinary(&valueA, sizeof(valueA), messageA);
  } else if constexpr (std::is_floating_point_v<Type>) {
    valueA = inStreamRounded<Type>(readFloatAscii(),
                                   std::numeric_limits<Type>::max());
  } else if constexpr (std::is_signed_v<Type>) {
    valueA = static_cast<Type>(readIntAscii());
  } else {
    valueA = static_cast<Type>(readUnsignedAscii());
  }
}

void esm_InStream::read(uint16& uint16A) {
  readTyped(uint16A,
            "void esm_InStream::read( uint16& uint16A ): could not read binary "
            "value");
}

void esm_InStream::read(int16& int16A) {
  readTyped(int16A,
            "void esm_InStream::read( int16& int16A ): could not read binary "
            "value");
}

void esm_InStream::read(uint32& uint32A) {
  readTyped(uint32A,
            "void esm_InStream::read( uint32& uint32A ): could not read binary "
            "value");
}

void esm_InStream::read(int32& int32A) {
  readTyped(int32A,
            "void esm_InStream::read( int32& int32A ): could not read binary "
            "value");
}

void esm_InStream::read(int64& int64A) {
  readTyped(int64A,
            "void esm_InStream::read( int64& int64A ): could not read binary "
            "value");
}

void esm_InStream::read(float& floatA) {
  readTyped(floatA,
            "void esm_InStream::read( float& floatA ): could not read binary "
            "value");
}

void esm_InStream::read(double& doubleA) {
  readTyped(doubleA,
            "void esm_InStream::read( double& doubleA ): could not read binary "
            "value");
}

void esm_InStream::read(bool& boolA) {
  if (ascii()) {
    readBoolAscii(boolA);
  } else {
    // Any byte but 0 is true, where the byte could be copied into the flag:
    // a value other than 0 or 1 is no valid flag.
    boolA = _get() != 0;
  }
}

// The division keeps the product within int64. Bytes of an incomplete last element are consumed
// but not counted: 7 bytes read as 2-byte elements give 3.
int64 esm_InStream::read(void* bufA, int64 typeSizeA, int64 countA) {
  if (typeSizeA <= 0 || countA <= 0 || countA > INT64_MAX / typeSizeA) return 0;
  return _read(bufA, typeSizeA * countA) / typeSizeA;
}

int64 esm_InStream::peek(void* bufA, int64 typeSizeA, int64 countA) {
  if (typeSizeA <= 0 || countA <= 0 || countA > INT64_MAX / typeSizeA) return 0;
  return _peek(bufA, typeSizeA * countA) / typeSizeA;
}

void esm_InStream::get(char& charA) { charA = static_cast<char>(_get()); }

void esm_InStream::skip(const char* whiteA, const char* commentA) {
  while (!eof()) {
    uint8 byteL = _get();
    if (inStreamInSet(byteL, whiteA)) continue;
    if (inStreamInSet(byteL, commentA)) {
      while (!eof()) {
        if (_get() == '\n') {
          // The line feed goes back so that whiteA decides: if it is white, it is consumed and the
          // scan goes on, otherwise it stays as the next byte.
          _putBack('\n');
          if (!inStreamInSet('\n', whiteA)) return;
          _get();
          break;
        }
      }
      continue;
    }
    _putBack(byteL);
    return;
  }
}

// White space and comments before the text stay consumed even on failure. Inside the text each
// byte must be equal, so "size =" does not match size=3.
bool esm_InStream::match(const char* textA) {
  if (textA == nullptr) return true;
  skip(esm_whiteSpace, esm_commentStart);
  int32 matchedL = 0;
  for (; textA[matchedL] != 0; ++matchedL) {
    if (eof()) break;
    uint8 byteL = _get();
    if (byteL != static_cast<uint8>(textA[matchedL])) {
      _putBack(byteL);
      break;
    }
  }
  if (textA[matchedL] == 0) return true;
  for (int32 i = matchedL - 1; i >= 0; --i)
    _putBack(static_cast<uint8>(textA[i]));
  return false;
}

bool esm_InStream::lookAhead(const char* textA) {
  if (!match(textA)) return false;
  if (textA != nullptr) {
    for (int32 i = static_cast<int32>(std::strlen(textA)) - 1; i >= 0; --i)
      _putBack(static_cast<uint8>(textA[i]));
  }
  return true;
}

void esm_InStream::check(const char* stringA) {
  if (match(stringA)) return;
  char nextL[256] = {};
  int64 wantL = static_cast<int64>(std::strlen(stringA));
  // One byte less than the expected text is peeked, 255 at most, so the final 0 fits. For "size ="
  // with 6 bytes, up to 5 are shown.
  if (wantL > 256) wantL = 256;
  int64 gotL = wantL > 1 ? _peek(nextL, wantL - 1) : 0;
  nextL[gotL > 0 ? gotL : 0] = 0;
  throw ert_Error(
      "void esm_InStream::check( const char* stringA ): string '%s' does not "
      "match with stream content '%s'",
      stringA, nextL);
}

// A size of 0 or less leaves bufA untouched, without even a final 0.
void esm_InStream::readUntil(char* bufA, int32 sizeA, const char* stopA) {
  if (sizeA <= 0) return;
  int32 countL = 0;
  while (countL < sizeA - 1 && !eof()) {
    uint8 byteL = _get();
    if (inStreamInSet(byteL, stopA)) {
      _putBack(byteL);
      break;
    }
    bufA[countL++] = static_cast<char>(byteL);
  }
  bufA[countL] = 0;
}

void esm_InStream::peekUntil(char* bufA, int32 sizeA, const char* stopA) {
  readUntil(bufA, sizeA, stopA);
  if (sizeA <= 0) return;
  for (int32 i = static_cast<int32>(std::strlen(bufA)) - 1; i >= 0; --i)
    _putBack(static_cast<uint8>(bufA[i]));
}

// digitsA is added to, not reset, so a caller may have counted a leading 0 already. Reading 123
// goes 1, 12, 123, and overflow wraps.
uint64 esm_InStream::readDigits(uint64 baseA, uint64 valueA, int32* digitsA) {
  while (!eof()) {
    uint8 byteL = _get();
    int digitL = inStreamDigitValue(byteL, baseA);
    if (digitL < 0) {
      // A byte that is 0, 1 or (as a signed byte) negative stays consumed.
      if (static_cast<int8>(byteL) > 1) _putBack(byteL);
      break;
    }
    valueA = valueA * baseA + static_cast<uint64>(digitL);
    ++*digitsA;
  }
  return valueA;
}

uint64 esm_InStream::readDecimalDigits(int32* digitsA) {
  *digitsA = 0;
  return readDigits(10, 0, digitsA);
}

// A leading 0 is consumed to look for the x behind it. Without an x it still counts as one digit,
// so a plain 0 differs from no digits.
uint64 esm_InStream::readNumberAscii(bool* hexA, int32* digitsA) {
  bool hexL = false;
  int32 digitsL = 0;
  uint64 valueL = 0;
  if (!eof() && _peek() == '0') {
    _get();
    if (!eof() && (_peek() == 'x' || _peek() == 'X')) {
      _get();
      hexL = true;
    } else {
      digitsL = 1;
    }
  }
  valueL = readDigits(hexL ? 16 : 10, 0, &digitsL);
  if (hexA != nullptr) *hexA = hexL;
  if (digitsA != nullptr) *digitsA = digitsL;
  return valueL;
}

// The e is consumed even when no digits follow, and the exponent is then 0.
int64 esm_InStream::readExponentAscii() {
  if (eof() || (_peek() != 'e' && _peek() != 'E')) return 0;
  _get();
  skip(esm_whiteSpace, esm_commentStart);
  bool negativeL = false;
  if (!eof() && (_peek() == '+' || _peek() == '-')) negativeL = _get() == '-';
  int32 digitsL = 0;
  uint64 magnitudeL = readDecimalDigits(&digitsL);
  return static_cast<int64>(negativeL ? 0 - magnitudeL : magnitudeL);
}

namespace {

// The magnitude times 10 per unit of a positive exponent, with wrap-around;
// once the 64-bit value is 0 (after at most 64 steps) it stays 0.
uint64 inStreamScaled(uint64 valueA, int64 exponentA) {
  // Integers take no negative powers: 5e-1 reads as 0.
  if (exponentA < 0) return 0;
  // Each factor 10 holds a factor 2 and adds a low zero bit, so 64 steps clear any value and
  // 1e9999999999 ends early.
  for (int64 i = 0; i < exponentA && valueA != 0; ++i) valueA *= 10;
  return valueA;
}

}  // namespace

uint64 esm_InStream::readUnsignedAscii() {
  skip(esm_whiteSpace, esm_commentStart);
  bool negativeL = false;
  if (!eof() && (_peek() == '+' || _peek() == '-')) negativeL = _get() == '-';
  uint64 magnitudeL = readNumberAscii();
  uint64 valueL = inStreamScaled(magnitudeL, readExponentAscii());
  return negativeL ? 0 : valueL;
}

int64 esm_InStream::readIntAscii() {
  skip(esm_whiteSpace, esm_commentStart);
  bool negativeL = false;
  if (!eof() && (_peek() == '+' || _peek() == '-')) negativeL = _get() == '-';
  uint64 magnitudeL = readNumberAscii();
  uint64 valueL = inStreamScaled(magnitudeL, readExponentAscii());
  // Negating the unsigned value also covers the lowest int64, whose magnitude does not fit the
  // signed type.
  return static_cast<int64>(negativeL ? 0 - valueL : valueL);
}

// For -1.5e2 this takes 1, adds 5 tenths, negates to -1.5 and multiplies by 100 to give -150.
// Without digits before the point the whole part is 0, so .5 works.
long double esm_InStream::readFloatAscii() {
  skip(esm_whiteSpace, esm_commentStart);
  bool negativeL = false;
  if (!eof() && (_peek() == '+' || _peek() == '-')) negativeL = _get() == '-';
  bool hexL = false;
  long double valueL = static_cast<long double>(readNumberAscii(&hexL));
  if (!hexL) {
    if (!eof() && _peek() == '.') {
      _get();
      int32 countL = 0;
      // countL includes leading zeros: 2.05 gives fraction 5 with two digits, thus 5 / 100.
      uint64 fractionL = readDecimalDigits(&countL);
      if (countL > 0)
        valueL += static_cast<long double>(fractionL) * inStreamPowerOf10(-countL);
    }
  }
  if (negativeL) valueL = -valueL;
  if (hexL) return valueL;
  int64 exponentL = readExponentAscii();
  // Zero is left out because 0 times an infinite power, as in 0e99999, would be no number.
  if (exponentL != 0 && valueL != 0) valueL *= inStreamPowerOf10(exponentL);
  return valueL;
}

// The first byte picks the only spelling that is tried, so mixed case such as True fails. A digit
// takes just one byte.
bool esm_InStream::readBoolAscii(bool& boolA) {
  skip(esm_whiteSpace, esm_commentStart);
  uint8 byteL = eof() ? 0 : _peek();
  const char* wordL = nullptr;
  switch (byteL) {
    case '0':
    case '1':
      _get();
      boolA = byteL == '1';
      return boolA;
    case 'F':
      wordL = "FALSE";
      break;
    case 'T':
      wordL = "TRUE";
      break;
    case 'f':
      wordL = "false";
      break;
    case 't':
      wordL = "true";
      break;
    default:
      break;
  }
  // match() puts the compared bytes back, so after the exception the stream stands at the rejected
  // word and boolA is unchanged.
  if (wordL == nullptr || !match(wordL)) {
    throw esm_Error(
        "bool esm_InStream::readBoolAscii( bool& boolA ): could not read "
        "boolean from stream");
  }
  boolA = byteL == 'T' || byteL == 't';
  return boolA;
}

esm_InStream& operator>>(esm_InStream& streamA, bool& boolA) {
  streamA.read(boolA);
  return streamA;
}

esm_InStream& operator>>(esm_InStream& streamA,
                         esm_InStream& (*manipulatorA)(esm_InStream&)) {
  return manipulatorA(streamA);
}

// With no comment set a '#' ends the skipping.
esm_InStream& esm_skipWhite(esm_InStream& streamA) {
  streamA.skip(esm_whiteSpace, nullptr);
  return streamA;
}

esm_InStream& esm_skipBlanks(esm_InStream& streamA) {
  streamA.skip(" \t", nullptr);
  return streamA;
}

esm_InStream& esm_skipWhiteAndComments(esm_InStream& streamA) {
  streamA.skip(esm_whiteSpace, esm_commentStart);
  return streamA;
}
