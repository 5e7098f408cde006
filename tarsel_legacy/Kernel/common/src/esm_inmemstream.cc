/*
 * Reads from a block of memory that belongs to the caller. The block is neither copied nor freed,
 * so it must outlive its use by the stream. The reading methods stop at sizeE and share positionE.
 */
#include "tarsel_legacy/Kernel/common/src/esm_inmemstream.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_seek.h"

esm_InMemStream::esm_InMemStream(const void* blockA, int64 sizeA,
                                 esm_IOType ioTypeA) {
  open(blockA, sizeA, ioTypeA);
}

esm_InMemStream::~esm_InMemStream() { blockE = nullptr; }

bool esm_InMemStream::open(const void* blockA, int64 sizeA,
                           esm_IOType ioTypeA) {
  // Cleared first, so a null block throws and leaves an empty stream, not the previous block.
  blockE = nullptr;
  sizeE = 0;
  positionE = 0;
  if (blockA == nullptr) {
    throw ert_Error(
        "bool esm_InMemStream::open( const void* blockA, int64 sizeA, "
        "esm_IOType ioTypeA  ): blockA is NULL");
  }
  blockE = static_cast<const uint8*>(blockA);
  sizeE = sizeA > 0 ? sizeA : 0;
  ioType(ioTypeA);
  return true;
}

uint8 esm_InMemStream::_get() {
  // A seek may leave the position beyond the end, hence the comparison with >= and not ==.
  if (positionE >= sizeE) return 0;
  return blockE[positionE++];
}

int64 esm_InMemStream::_peek(void* bufA, int64 sizeA) {
  if (positionE >= sizeE || sizeA <= 0) return 0;
  int64 countL = sizeE - positionE < sizeA ? sizeE - positionE : sizeA;
  std::memcpy(bufA, blockE + positionE, static_cast<size_t>(countL));
  return countL;
}

uint8 esm_InMemStream::_peek() {
  return positionE < sizeE ? blockE[positionE] : 0;
}

void esm_InMemStream::_putBack(uint8) {
  if (positionE > 0) --positionE;
}

int64 esm_InMemStream::_read(void* bufA, int64 sizeA) {
  // Peeking does the clipping, so the position advances by just the bytes copied.
  int64 countL = _peek(bufA, sizeA);
  positionE += countL;
  return countL;
}

int64 esm_InMemStream::seek(int64 indexA, int32 seekTypeA) {
  int64 targetL = 0;
  // A refused target leaves the position unchanged.
  if (esm_seekTarget(indexA, seekTypeA, positionE, sizeE, &targetL))
    positionE = targetL;
  return positionE;
}
