// The input side of the object streams. Every class of the library reads
// itself through an esm_InStream; the io type selects the text or the binary
// encoding of the typed values. Concrete streams supply the byte operations.
#ifndef TARSEL_COMMON_ESM_INSTREAM_H_
#define TARSEL_COMMON_ESM_INSTREAM_H_

#include "tarsel_legacy/Kernel/common/src/ert_refcounted.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/Kernel/common/src/esm_iotype.h"

// White space and comment sets of the text form.
inline constexpr const char* esm_whiteSpace = " \t\n\r";
inline constexpr const char* esm_commentStart = "#";

class esm_InStream : public ert_RefCounted {
 public:
  esm_InStream() = default;
  esm_InStream(const esm_InStream&) = delete;
  ~esm_InStream() override = default;

  // Byte operations.
  virtual bool open() const = 0;
  // Whether the read position is at or past the end.
  virtual bool eof() = 0;
  // The next byte, consumed; 0 at the end.
  virtual uint8 _get() = 0;
  // Copies up to |sizeA| bytes without consuming them; how many.
  virtual int64 _peek(void* bufA, int64 sizeA);
  // The next byte, not consumed; 0 at the end.
  virtual uint8 _peek() = 0;
  // Steps back by one byte; the stream's own byte is read next.
  virtual void _putBack(uint8 byteA) = 0;
  // Reads up to |sizeA| bytes; how many.
  virtual int64 _read(void* bufA, int64 sizeA);
  // Copies the flag word.
  virtual void assign(const esm_InStream& streamA);
  virtual const char* fileName() const { return nullptr; }
  virtual const char* filePath() const { return nullptr; }
  virtual int32 fileHandle() const { return 0; }
  // Seek types: 0 from the start, 1 from the current position, 2 from the
  // end. Returns the read position.
  virtual int64 seek(int64 indexA, int32 seekTypeA) = 0;
  virtual int64 tell() = 0;

  esm_IOType ioType() const { return ioTypeE; }
  // Sets the io type; esm_IO_AUTO detects it from the name or the content.
  void ioType(esm_IOType ioTypeA);
  // The io type by the file name's image extension, else by the first
  // bytes (all put back).
  esm_IOType detectIoType();
  bool ascii() const { return ioTypeE == esm_IO_ASCII; }

  // Typed values in the stream's encoding.
  void read(uint8& uint8A);
  void read(int8& int8A);
  void read(uint16& uint16A);
  void read(int16& int16A);
  void read(uint32& uint32A);
  void read(int32& int32A);
  void read(int64& int64A);
  void read(float& floatA);
  void read(double& doubleA);
  void read(bool& boolA);
  // Raw bytes: |typeSizeA| × |countA| of them; the number of whole elements
  // read. Never fails on a short count.
  int64 read(void* bufA, int64 typeSizeA, int64 countA);
  int64 peek(void* bufA, int64 typeSizeA, int64 countA);
  void get(char& charA);

  // Text scanning.
  // Consumes bytes of |whiteA|, and from a byte of |commentA| on to the next
  // line feed.
  void skip(const char* whiteA, const char* commentA);
  // After white space and comments: consumes |textA| and returns true, or
  // puts the compared bytes back and returns false.
  bool match(const char* textA);
  // match() without consuming the text.
  bool lookAhead(const char* textA);
  // match(), throwing with the stream's next bytes when it fails.
  void check(const char* stringA);
  // At most |sizeA| - 1 bytes up to a byte of |stopA| (put back), then a 0.
  void readUntil(char* bufA, int32 sizeA, const char* stopA);
  // readUntil() with every byte put back.
  void peekUntil(char* bufA, int32 sizeA, const char* stopA);

  // Text numbers.
  // An unsigned magnitude, decimal or after "0x" hexadecimal, wrapping at 64
  // bits; 0 without digits.
  uint64 readNumberAscii(bool* hexA = nullptr, int32* digitsA = nullptr);
  // The signed exponent after 'e' or 'E'; 0 without one.
  int64 readExponentAscii();
  uint64 readUnsignedAscii();
  int64 readIntAscii();
  long double readFloatAscii();
  // "0", "1", "FALSE", "TRUE", "false", "true"; anything else throws
  // esm_Error.
  bool readBoolAscii(bool& boolA);

  int32 flagsE = 1;
  esm_IOType ioTypeE = esm_IO_AUTO;
  bool oldBinaryE = false;

 private:
  uint64 readDecimalDigits(int32* digitsA);
  uint64 readDigits(uint64 baseA, uint64 valueA, int32* digitsA);
  // A value of the stream's encoding; a short binary read throws
  // |messageA|.
  template <class Type>
  void readTyped(Type& valueA, const char* messageA);
  // A binary value of |sizeA| bytes; throws |messageA| when short.
  void readBinary(void* valueA, int64 sizeA, const char* messageA);
};

esm_InStream& operator>>(esm_InStream& streamA, bool& boolA);
esm_InStream& operator>>(esm_InStream& streamA,
                         esm_InStream& (*manipulatorA)(esm_InStream&));

// Blank, tab, line feed and carriage return.
esm_InStream& esm_skipWhite(esm_InStream& streamA);
// Blank and tab.
esm_InStream& esm_skipBlanks(esm_InStream& streamA);
// The four white bytes and "#" comments.
esm_InStream& esm_skipWhiteAndComments(esm_InStream& streamA);

#endif  // TARSEL_COMMON_ESM_INSTREAM_H_
