/*
 * Stores written bytes in a growing list of chunks. dataE, capacityE and positionE describe the
 * last chunk, and previousBytesE adds up the ones before it. The writers call addChunk() only when
 * the current chunk is full, so the size follows from two counters without a loop. buffer() joins
 * the chunks and makes the result the current chunk, so writing can go on.
 */
#include "tarsel_legacy/Kernel/common/src/esm_outmemstream.h"

#include <cstring>

#include "tarsel_legacy/Kernel/common/src/ert_error.h"

esm_OutMemStream::esm_OutMemStream(esm_IOType ioTypeA) {
  ioType(ioTypeA);
  addChunk(chunkSizeE);
}

void esm_OutMemStream::addChunk(int32 sizeA) {
  ert_TmplArr<uint8>& chunkL =
      chunksE.insert(chunksE.size(), ert_TmplArr<uint8>()).valueE;
  // A failed allocation takes the empty entry out again, leaving the stream as it was.
  try {
    chunkL.size(sizeA);
  } catch (...) {
    chunksE.remove(chunksE.size() - 1);
    throw;
  }
  // Adds the chunk being left; for the first chunk this is 0.
  previousBytesE += capacityE;
  dataE = chunkL.dataE;
  capacityE = sizeA;
  positionE = 0;
}

bool esm_OutMemStream::_put(uint8 byteA) {
  if (positionE >= capacityE) addChunk(chunkSizeE);
  dataE[positionE++] = byteA;
  return true;
}

int64 esm_OutMemStream::_write(const void* bufA, int64 sizeA) {
  const uint8* fromL = static_cast<const uint8*>(bufA);
  int64 doneL = 0;
  while (doneL < sizeA) {
    if (positionE >= capacityE) addChunk(chunkSizeE);
    int64 roomL = capacityE - positionE;
    int64 pieceL = sizeA - doneL < roomL ? sizeA - doneL : roomL;
    std::memcpy(dataE + positionE, fromL + doneL, static_cast<size_t>(pieceL));
    positionE += pieceL;
    doneL += pieceL;
  }
  return doneL;
}

int64 esm_OutMemStream::seek(int64, int32) {
  throw ert_NotImplementedError(
      "int64 esm_OutMemStream::seekp( int64, int32 ): the function is not "
      "available for output memory stream");
}

const uint8* esm_OutMemStream::buffer() {
  if (chunksE.size() < 2) return dataE;
  int64 totalL = allocatedSize();
  int64 writtenL = size();
  // Checked in 64 bits, before the cast to int32 below.
  if (totalL > ert_maxArrayBytes) {
    ert_throwAllocationError("void ert_TmplArr<Type>::size( int32 sizeA )",
                             totalL, 1);
  }
  ert_TmplList<ert_TmplArr<uint8>> joinedL;
  ert_TmplArr<uint8>& blockL =
      joinedL.insert(0, ert_TmplArr<uint8>()).valueE;
  blockL.size(static_cast<int32>(totalL));
  int64 offsetL = 0;
  while (chunksE.size() > 0) {
    // Whole chunks are copied, the unused tail of the last included, so offsetL ends at totalL;
    // each is dropped once copied.
    ert_TmplArr<uint8>& chunkL = chunksE.seek(0).valueE;
    std::memcpy(blockL.dataE + offsetL, chunkL.dataE,
                static_cast<size_t>(chunkL.sizeE));
    offsetL += chunkL.sizeE;
    chunksE.remove(0);
  }
  // The joined block becomes the only chunk without being copied again.
  ert_TmplArr<uint8>& currentL =
      chunksE.insert(0, ert_TmplArr<uint8>()).valueE;
  currentL.dataE = blockL.dataE;
  currentL.sizeE = blockL.sizeE;
  currentL.allocatedSizeE = blockL.allocatedSizeE;
  currentL.ownDataE = true;
  // Ownership has passed to currentL; otherwise joinedL would free the block on return.
  blockL.ownDataE = false;
  blockL.dataE = nullptr;
  previousBytesE = 0;
  dataE = currentL.dataE;
  capacityE = totalL;
  // With 10000 bytes written in 12288, the next 2288 still go into this block.
  positionE = writtenL;
  return dataE;
}
