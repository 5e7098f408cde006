// An input stream over a block of memory the caller keeps alive.
#ifndef TARSEL_COMMON_ESM_INMEMSTREAM_H_
#define TARSEL_COMMON_ESM_INMEMSTREAM_H_

#include "tarsel_legacy/Kernel/common/src/esm_instream.h"

class esm_InMemStream : public esm_InStream {
 public:
  // open() with the three values.
  esm_InMemStream(const void* blockA, int64 sizeA, esm_IOType ioTypeA);
  ~esm_InMemStream() override;
  esm_InMemStream& operator=(const esm_InMemStream& streamA) {
    if (&streamA != this) assign(streamA);
    return *this;
  }

  using esm_InStream::open;
  // Forgets any block, then attaches |blockA| (not copied) at position 0 and
  // sets the io type; a null block throws and leaves the stream closed.
  bool open(const void* blockA, int64 sizeA, esm_IOType ioTypeA);

  bool open() const override { return blockE != nullptr; }
  bool eof() override { return positionE >= sizeE; }
  uint8 _get() override;
  int64 _peek(void* bufA, int64 sizeA) override;
  uint8 _peek() override;
  void _putBack(uint8 byteA) override;
  int64 _read(void* bufA, int64 sizeA) override;
  // Type 0 sets the position (negative: 0; past the end reads as the end),
  // 1 adds to the position, 2 to the size; other types change nothing.
  int64 seek(int64 indexA, int32 seekTypeA) override;
  int64 tell() override { return positionE; }

  const uint8* blockE = nullptr;
  int64 sizeE = 0;
  int64 positionE = 0;
};

#endif  // TARSEL_COMMON_ESM_INMEMSTREAM_H_
