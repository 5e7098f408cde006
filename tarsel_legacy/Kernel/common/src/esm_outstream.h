// The output side of the object streams: the typed values in the text or
// the binary encoding. Concrete streams supply the byte operations.
#ifndef TARSEL_COMMON_ESM_OUTSTREAM_H_
#define TARSEL_COMMON_ESM_OUTSTREAM_H_

#include "tarsel_legacy/Kernel/common/src/ert_printfformat.h"
#include "tarsel_legacy/Kernel/common/src/ert_refcounted.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_types.h"
#include "tarsel_legacy/Kernel/common/src/esm_iotype.h"

class esm_OutStream : public ert_RefCounted {
 public:
  esm_OutStream();
  esm_OutStream(const esm_OutStream&) = delete;
  ~esm_OutStream() override = default;

  // Byte operations.
  virtual bool open() const = 0;
  // Pushes buffered bytes to the device.
  virtual void sync() {}
  // Writes one byte; false when it cannot.
  virtual bool _put(uint8 byteA) = 0;
  // |typeSizeA| × |sizeA| bytes through the size form.
  virtual int64 _write(const void* bufA, int64 typeSizeA, int64 sizeA);
  // Writes bytes; how many.
  virtual int64 _write(const void* bufA, int64 sizeA);
  // Copies the flag word.
  virtual void assign(const esm_OutStream& streamA);
  virtual const char* fileName() const { return nullptr; }
  virtual const char* filePath() const { return nullptr; }
  virtual int32 fileHandle() const { return 0; }
  virtual int64 seek(int64 indexA, int32 seekTypeA) = 0;
  virtual int64 tell() = 0;

  esm_IOType ioType() const { return ioTypeE; }
  void ioType(esm_IOType ioTypeA) { ioTypeE = ioTypeA; }
  bool ascii() const { return ioTypeE == esm_IO_ASCII; }

  // Typed values; every failure throws ert_Error.
  void write(const char* stringA);
  void write(uint8 uint8A);
  void write(int8 int8A);
  void write(uint16 uint16A);
  void write(int16 int16A);
  void write(uint32 uint32A);
  void write(int32 int32A);
  void write(int64 int64A);
  void write(float floatA);
  void write(double doubleA);
  void write(bool boolA);
  // "0X%X" in text.
  void writeHex(uint32 uint32A);
  // Raw elements; the count written, unchecked.
  int64 write(const void* bufA, int32 typeSizeA, int64 countA);

  int32 flagsE = 1;
  esm_IOType ioTypeE = esm_IO_ASCII;
  // The text forms of numbers are formatted here.
  ert_TmplArr<char> numberBufferE;

 private:
  // Text: |formatA| of the value; binary: its bytes.
  template <class Type>
  void writeTyped(Type valueA, const char* formatA, const char* messageA);
  void writeNumberText(const char* formatA, ...) ERT_PRINTF_FORMAT(2, 3);
  void writeBinary(const void* valueA, int64 sizeA, const char* messageA);
};

esm_OutStream& operator<<(esm_OutStream& streamA,
                          esm_OutStream& (*manipulatorA)(esm_OutStream&));

// A line feed, then sync().
esm_OutStream& esm_endl(esm_OutStream& streamA);
esm_OutStream& esm_sync(esm_OutStream& streamA);

#endif  // TARSEL_COMMON_ESM_OUTSTREAM_H_
