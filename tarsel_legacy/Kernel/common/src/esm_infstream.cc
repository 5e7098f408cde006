/*
 * Reads a descriptor through one movable window, where the position is the sum of bufOffsetE and
 * bufIndexE. seek() changes only the index; the reading methods call setBuffer() once the position
 * has left the window. open() fixes the length for the life of the stream, while attach() leaves
 * it to be asked anew.
 */
#include "tarsel_legacy/Kernel/common/src/esm_infstream.h"

#include <unistd.h>

#include <cinttypes>
#include <cstring>

#include "platform/tarselfiles.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_fileopenerror.h"
#include "tarsel_legacy/Kernel/common/src/esm_seek.h"

esm_InFStream::esm_InFStream() = default;

esm_InFStream::esm_InFStream(int32 fdA, esm_IOType ioTypeA) {
  attach(fdA, ioTypeA);
}

esm_InFStream::esm_InFStream(const ert_String& fileA, esm_IOType ioTypeA) {
  open(fileA, ioTypeA);
}

esm_InFStream::~esm_InFStream() { close(); }

void esm_InFStream::open(const ert_String& fileA, esm_IOType ioTypeA) {
  // Comes before the names are stored, since closing an open stream clears them.
  close();
  fileNameE = fileA;
  fileNameE.toBackslashes();
  filePathE = fileNameE.dirPart();
  int fdL = -1;
  platform::TarselOpenResult resultL =
      platform::TarselOpenRead(fileNameE.cStr(), &fdL);
  if (resultL != platform::TarselOpenResult::kOpened) {
    esm_throwFileOpenError(
        resultL,
        "void esm_InFStream::open( const ert_String& fileA, esm_IOType "
        "ioTypeA )",
        fileA.cStr(), "File not found",
        "Read permission denied or given path is directory");
  }
  // Set only after a successful open, so a failure leaves -1 and close() has nothing to release.
  fdE = fdL;
  bufE.size(0);
  bufOffsetE = 0;
  bufIndexE = 0;
  int64 endL = platform::TarselSeek(fdE, 0, SEEK_END);
  lengthE = endL > 0 ? endL : 0;
  platform::TarselSeek(fdE, 0, SEEK_SET);
  // Comes last so that type detection finds the name, length and start position in place.
  ioType(ioTypeA);
}

void esm_InFStream::attach(int32 fdA, esm_IOType ioTypeA) {
  close();
  fdE = fdA;
  bufE.size(0);
  fileNameE.clear();
  filePathE.clear();
  bufOffsetE = 0;
  bufIndexE = 0;
  // A negative value makes length() measure the descriptor at each call.
  lengthE = -1;
  if (fdE != -1) ioType(ioTypeA);
}

void esm_InFStream::close() {
  if (fdE == -1) return;
  platform::TarselClose(fdE);
  fdE = -1;
  bufE.free();
  fileNameE.clear();
  filePathE.clear();
  bufOffsetE = 0;
  bufIndexE = 0;
  lengthE = 0;
}

int64 esm_InFStream::length() {
  if (lengthE >= 0) return lengthE;
  int64 currentL = platform::TarselSeek(fdE, 0, SEEK_CUR);
  int64 endL = platform::TarselSeek(fdE, 0, SEEK_END);
  // Measuring moves the descriptor to its end, so the old offset is restored. A descriptor that
  // cannot seek yields length 0.
  if (currentL >= 0) platform::TarselSeek(fdE, currentL, SEEK_SET);
  return endL > 0 ? endL : 0;
}

bool esm_InFStream::setBuffer(int64 bufOffsetA, int64 bufIndexA,
                              int64 bufSizeA) {
  int64 lengthL = length();
  int64 sizeL = bufSizeA < lengthL ? bufSizeA : lengthL;
  if (sizeL > bufferSizeE) sizeL = bufferSizeE;
  if (sizeL < 0) sizeL = 0;
  // In a file of 20000 bytes, a full window asked at 16384 starts at 20000 - 16384 = 3616, and the
  // index becomes 12768, so the position is still 16384.
  int64 offsetL = bufOffsetA < lengthL - sizeL ? bufOffsetA : lengthL - sizeL;
  if (offsetL < 0) offsetL = 0;
  int64 indexL = bufOffsetA + bufIndexA - offsetL;
  // An unchanged window is not read again; only the index moves.
  if (offsetL != bufOffsetE || sizeL != bufE.sizeE) {
    bufE.size(static_cast<int32>(sizeL));
    bufOffsetE = offsetL;
    bufIndexE = indexL;
    if (sizeL > 0 &&
        (platform::TarselSeek(fdE, offsetL, SEEK_SET) != offsetL ||
         platform::TarselRead(fdE, bufE.dataE, sizeL) != sizeL)) {
      // Drops the partly filled window so that later reads cannot take bytes from it.
      bufE.size(0);
      throw ert_Error(
          "bool esm_InFStream::setBuffer( int64 bufOffsetA, int64 bufIndexA, "
          "int64 bufSizeA ): file is inconsistent");
    }
  }
  bufOffsetE = offsetL;
  bufIndexE = indexL;
  return offsetL == bufOffsetA && indexL == bufIndexA && sizeL == bufSizeA;
}

uint8 esm_InFStream::_get() {
  if (!inBuffer(1)) {
    // The end also gives 0, so a caller tells it from a zero byte with eof().
    if (tell() >= length()) return 0;
    setBuffer(tell(), 0, bufferSizeE);
    if (!inBuffer(1)) return 0;
  }
  return bufE.dataE[bufIndexE++];
}

uint8 esm_InFStream::_peek() {
  if (!inBuffer(1)) {
    if (tell() >= length()) return 0;
    setBuffer(tell(), 0, bufferSizeE);
    if (!inBuffer(1)) return 0;
  }
  return bufE.dataE[bufIndexE];
}

int64 esm_InFStream::_read(void* bufA, int64 sizeA) {
  uint8* toL = static_cast<uint8*>(bufA);
  if (sizeA <= 0) return 0;
  if (inBuffer(sizeA)) {
    const uint8* fromL = bufE.dataE + bufIndexE;
    if (sizeA <= 8) {
      // Typed binary values: no call for a few bytes.
      for (int64 i = 0; i < sizeA; ++i) toL[i] = fromL[i];
    } else {
      std::memcpy(toL, fromL, static_cast<size_t>(sizeA));
    }
    bufIndexE += sizeA;
    return sizeA;
  }
  int64 leftL = length() - tell();
  int64 countL = sizeA < leftL ? sizeA : leftL;
  if (countL <= 0) return 0;
  // A position before a full window leaves room for another full one: with the window at 3616 and
  // the position at 3000, the window moves to exactly 3000.
  if (bufIndexE < 0 && !setBuffer(tell(), 0, bufferSizeE)) {
    throw ert_Error(
        "int64 esm_InFStream::_read( void* bufA, int64 sizeA ): could not "
        "reload buffer");
  }
  int64 doneL = 0;
  // Each turn copies what the window still holds, then moves it. From 7000 in a 20000-byte file,
  // the window at 0 gives 9384 bytes and the next one 3616.
  while (doneL < countL) {
    if (!inBuffer(1)) setBuffer(tell(), 0, bufferSizeE);
    int64 availableL = inBuffer(1) ? bufE.sizeE - bufIndexE : 0;
    int64 pieceL = countL - doneL < availableL ? countL - doneL : availableL;
    if (pieceL <= 0) break;
    std::memcpy(toL + doneL, bufE.dataE + bufIndexE,
                static_cast<size_t>(pieceL));
    bufIndexE += pieceL;
    doneL += pieceL;
  }
  return doneL;
}

int64 esm_InFStream::_peek(void* bufA, int64 sizeA) {
  // The bytes must fit in one window because peeking may not advance the position.
  if (sizeA > bufferSizeE) {
    throw ert_Error(
        "int64 esm_InFStream::_peek( void* bufA, int64 sizeA ): sizeA '%" PRId64
        "' is larger than buffer size '%" PRId64 "'",
        sizeA, bufferSizeE);
  }
  int64 leftL = length() - tell();
  int64 countL = sizeA < leftL ? sizeA : leftL;
  if (countL <= 0) return 0;
  if (!inBuffer(countL)) {
    bool beforeL = bufIndexE < 0;
    // Near the end the window moves back and the call returns false, which is fine as long as the
    // wanted bytes are inside.
    bool exactL = setBuffer(tell(), 0, bufferSizeE);
    if ((beforeL && !exactL) || !inBuffer(countL)) {
      throw ert_Error(
          "int64 esm_InFStream::_peek( void* bufA, int64 sizeA ): could not "
          "reload buffer");
    }
  }
  std::memcpy(bufA, bufE.dataE + bufIndexE, static_cast<size_t>(countL));
  return countL;
}

// The byte is ignored: the method only steps back, and the next read delivers the file's own byte.
void esm_InFStream::_putBack(uint8) {
  if (tell() > 0) {
    seek(tell() - 1, 0);
    return;
  }
  if (fdE == -1) {
    throw ert_Error(
        "void esm_InFStream::_putBack( uint8 /*byteA*/ ): file is closed");
  }
  if (length() == 0) {
    throw ert_Error(
        "void esm_InFStream::_putBack( uint8 /*byteA*/ ): file length is "
        "zero");
  }
}

const char* esm_InFStream::fileName() const {
  return fileNameE.lengthE > 0 ? fileNameE.cStr() : nullptr;
}

const char* esm_InFStream::filePath() const {
  return filePathE.lengthE > 0 ? filePathE.cStr() : nullptr;
}

int64 esm_InFStream::seek(int64 indexA, int32 seekTypeA) {
  int64 targetL = 0;
  // Only a seek from the end needs the length, which costs system calls on an attached descriptor.
  int64 lengthL = seekTypeA == 2 ? length() : 0;
  if (esm_seekTarget(indexA, seekTypeA, tell(), lengthL, &targetL))
    bufIndexE = targetL - bufOffsetE;
  return tell();
}
