/*
 * Collects written bytes in a buffer and hands them to a file descriptor in blocks. open() or
 * attach() sets up the descriptor, io type and buffer; _put() and _write() fill the buffer, and
 * flush() empties it when more bytes arrive than fit, before a move and on closing. seek() turns
 * its relative forms into an offset from the start and leaves the move to setBuffer(). A closed
 * stream has fdE at -1 and no buffer, which is how later writes find out.
 */
#include "tarsel_legacy/Kernel/common/src/esm_outfstream.h"

#include <unistd.h>

#include <cinttypes>
#include <cstring>

#include "platform/tarselfiles.h"
#include "tarsel_legacy/Kernel/common/src/ert_error.h"
#include "tarsel_legacy/Kernel/common/src/ert_errorreporting.h"
#include "tarsel_legacy/Kernel/common/src/esm_error.h"
#include "tarsel_legacy/Kernel/common/src/esm_fileopenerror.h"

esm_OutFStream::esm_OutFStream() = default;

esm_OutFStream::esm_OutFStream(int32 fdA, esm_IOType ioTypeA) {
  attach(fdA, ioTypeA);
}

esm_OutFStream::~esm_OutFStream() {
  // An exception leaving a destructor would end the program, so a failed last flush is printed
  // instead.
  try {
    close();
  } catch (const ert_Error& errorA) {
    ebs_printf("%s\n", errorA.text());
  }
}

void esm_OutFStream::open(const char* fileA, esm_IOType ioTypeA,
                          bool truncateA) {
  close();
  if (fileA == nullptr) fileA = "";
  fileNameE = fileA;
  // The converted name is the one kept: /dev/full is stored as \dev\full, and flush() quotes it
  // that way.
  fileNameE.toBackslashes();
  filePathE = fileNameE.dirPart();
  int fdL = -1;
  platform::TarselOpenResult resultL =
      platform::TarselOpenWrite(fileNameE.cStr(), truncateA, &fdL);
  if (resultL != platform::TarselOpenResult::kOpened) {
    esm_throwFileOpenError(
        resultL,
        "void esm_OutFStream::open( const char* fileA, esm_IOType ioTypeA )",
        fileA, "Path not found",
        "Write permission denied or given path is directory");
  }
  // Set only after the open succeeded, so a failure leaves the previous io type and fdE at -1.
  fdE = fdL;
  ioType(ioTypeA);
  bufE.size(bufferSizeE);
  // Measures the existing file, then goes back to its start; a negative seek result counts as
  // length 0.
  int64 endL = platform::TarselSeek(fdE, 0, SEEK_END);
  lengthE = endL > 0 ? endL : 0;
  platform::TarselSeek(fdE, 0, SEEK_SET);
  bufStartE = 0;
  bufCountE = 0;
}

void esm_OutFStream::attach(int32 fdA, esm_IOType ioTypeA) {
  close();
  fdE = fdA;
  ioType(ioTypeA);
  fileNameE.clear();
  filePathE.clear();
  bufE.size(bufferSizeE);
  // From here on lengthE counts only what this stream flushes.
  lengthE = 0;
  bufStartE = 0;
  bufCountE = 0;
}

int64 esm_OutFStream::flush() {
  if (fdE == -1 || bufCountE == 0) return 0;
  int errorL = 0;
  int64 writtenL =
      platform::TarselWrite(fdE, bufE.dataE, bufCountE, &errorL);
  // Advances by what was written even on failure: with 60 of 100 bytes out from offset 0,
  // bufStartE becomes 60, bufCountE 40 and the position stays 100.
  bufStartE += writtenL;
  if (bufStartE > lengthE) lengthE = bufStartE;
  // A short write is reported, where it could be taken as done: the bytes
  // not written would be dropped with the buffer and the file would end short
  // with no word. They stay buffered for the next flush.
  if (writtenL < bufCountE) {
    // Source and target can overlap, which memcpy does not allow.
    std::memmove(bufE.dataE, bufE.dataE + writtenL,
                 static_cast<size_t>(bufCountE - writtenL));
    bufCountE -= writtenL;
    throw esm_Error(
        "int64 esm_OutFStream::flush(): could not write to file '%s'",
        fileNameE.cStr());
  }
  bufCountE = 0;
  return writtenL;
}

void esm_OutFStream::close() {
  if (fdE == -1) return;
  try {
    flush();
  } catch (...) {
    // Descriptor and buffer are released before the rethrow, so a second close() finds nothing to
    // do.
    platform::TarselClose(fdE);
    fdE = -1;
    bufE.free();
    lengthE = bufStartE = bufCountE = 0;
    throw;
  }
  platform::TarselClose(fdE);
  fdE = -1;
  bufE.free();
  lengthE = bufStartE = bufCountE = 0;
}

void esm_OutFStream::refuseInAscii(const char* signatureA) const {
  if (ascii()) {
    throw ert_NotImplementedError(
        "%s: function is not available in ascii mode", signatureA);
  }
}

int64 esm_OutFStream::length() {
  refuseInAscii("int64 esm_OutFStream::length()");
  // Buffered bytes may reach past lengthE, or a seek back may leave the position before the end;
  // the larger value is the length.
  int64 positionL = bufStartE + bufCountE;
  return lengthE > positionL ? lengthE : positionL;
}

int64 esm_OutFStream::tell() {
  refuseInAscii("int64 esm_OutFStream::tell()");
  return bufStartE + bufCountE;
}

int64 esm_OutFStream::seek(int64 indexA, int32 seekTypeA) {
  refuseInAscii("int64 esm_OutFStream::seek( int64 indexA, int32 seekTypeA )");
  int64 baseL = 0;
  switch (seekTypeA) {
    case 0:
      // Raises lengthE to cover the buffered bytes before setBuffer() checks the offset against
      // it.
      flush();
      setBuffer(indexA);
      return tell();
    case 1:
      baseL = tell();
      break;
    case 2:
      baseL = length();
      break;
    default:
      // An unknown seek type moves nothing.
      return tell();
  }
  int64 targetL = 0;
  // An overflowing sum becomes -1, which setBuffer() refuses with esm_BoundsError.
  if (__builtin_add_overflow(baseL, indexA, &targetL)) targetL = -1;
  return seek(targetL, 0);
}

void esm_OutFStream::setBuffer(int64 indexA) {
  if (indexA < 0 || indexA > lengthE) {
    throw esm_BoundsError(
        "void esm_OutFStream::setBuffer( int64 indexA ): attempt to set write "
        "index '%" PRId64 "' beyond file boundaries [0,%" PRId64 "]",
        indexA, lengthE);
  }
  if (indexA == bufStartE && bufCountE == 0) return;
  flush();
  if (platform::TarselSeek(fdE, indexA, SEEK_SET) != indexA) {
    throw esm_Error(
        "void esm_OutFStream::setBuffer( int64 indexA ): could not set write "
        "pointer");
  }
  bufStartE = indexA;
  bufCountE = 0;
}

bool esm_OutFStream::_put(uint8 byteA) {
  // A closed stream has no room either, so the test for it is needed only in here.
  if (bufCountE >= bufE.sizeE) {
    if (fdE == -1 || bufE.sizeE == 0) {
      throw ert_Error("bool esm_OutFStream::_put( uint8 byteA ): file is closed");
    }
    flush();
  }
  bufE.dataE[bufCountE++] = byteA;
  return true;
}

int64 esm_OutFStream::_write(const void* bufA, int64 sizeA) {
  if (sizeA <= 0) return 0;
  const uint8* fromL = static_cast<const uint8*>(bufA);
  int64 roomL = bufE.sizeE - bufCountE;
  if (sizeA <= roomL) {
    std::memcpy(bufE.dataE + bufCountE, fromL, static_cast<size_t>(sizeA));
    bufCountE += sizeA;
    return sizeA;
  }
  if (fdE == -1 || bufE.sizeE == 0) {
    throw ert_Error(
        "int64 esm_OutFStream::_write( const void* bufA, int64 sizeA ): file "
        "is closed");
  }
  int64 doneL = 0;
  while (doneL < sizeA) {
    roomL = bufE.sizeE - bufCountE;
    if (roomL == 0) {
      // Either empties the buffer or throws, so the loop always gets on; the last piece stays
      // buffered.
      flush();
      continue;
    }
    int64 pieceL = sizeA - doneL < roomL ? sizeA - doneL : roomL;
    std::memcpy(bufE.dataE + bufCountE, fromL + doneL,
                static_cast<size_t>(pieceL));
    bufCountE += pieceL;
    doneL += pieceL;
  }
  return doneL;
}

const char* esm_OutFStream::fileName() const {
  return fileNameE.lengthE > 0 ? fileNameE.cStr() : nullptr;
}

const char* esm_OutFStream::filePath() const {
  return filePathE.lengthE > 0 ? filePathE.cStr() : nullptr;
}
