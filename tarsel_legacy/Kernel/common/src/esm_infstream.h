// A buffered reader over a file or a descriptor. The read buffer is a window
// of at most 16384 bytes; the read position is bufOffsetE + bufIndexE and may
// lie outside the window, which is then reloaded at the next read.
#ifndef TARSEL_COMMON_ESM_INFSTREAM_H_
#define TARSEL_COMMON_ESM_INFSTREAM_H_

#include "tarsel_legacy/Kernel/common/src/ert_tmplarr.h"
#include "tarsel_legacy/Kernel/common/src/ert_tmplstring.h"
#include "tarsel_legacy/Kernel/common/src/esm_instream.h"

class esm_InFStream : public esm_InStream {
 public:
  static constexpr int64 bufferSizeE = 16384;

  esm_InFStream();
  esm_InFStream(int32 fdA, esm_IOType ioTypeA);
  esm_InFStream(const ert_String& fileA, esm_IOType ioTypeA);
  ~esm_InFStream() override;
  esm_InFStream& operator=(const esm_InFStream& streamA) {
    if (&streamA != this) assign(streamA);
    return *this;
  }

  using esm_InStream::open;
  // Opens |fileA| read-only and sets the io type (esm_IO_AUTO detects it).
  // Failures throw the stream error of their class and leave the stream
  // closed with the new name stored.
  void open(const ert_String& fileA, esm_IOType ioTypeA);
  // Reads from |fdA| (not opened here; closed by close()); its length is
  // asked anew each time.
  void attach(int32 fdA, esm_IOType ioTypeA);
  void close();
  int64 length();
  // Places the window at |bufOffsetA| with |bufSizeA| bytes (smaller at the
  // end of the file, moved back to end there) keeping the absolute position
  // bufOffsetA + bufIndexA; true when the window is exactly the one asked.
  bool setBuffer(int64 bufOffsetA, int64 bufIndexA, int64 bufSizeA);

  bool open() const override { return fdE != -1; }
  bool eof() override { return tell() >= length(); }
  uint8 _get() override;
  int64 _peek(void* bufA, int64 sizeA) override;
  uint8 _peek() override;
  void _putBack(uint8 byteA) override;
  int64 _read(void* bufA, int64 sizeA) override;
  const char* fileName() const override;
  const char* filePath() const override;
  int32 fileHandle() const override { return fdE; }
  int64 seek(int64 indexA, int32 seekTypeA) override;
  int64 tell() override { return bufOffsetE + bufIndexE; }

  ert_String fileNameE;
  ert_String filePathE;
  ert_TmplArr<uint8> bufE;
  int64 bufOffsetE = 0;
  int64 bufIndexE = 0;
  int64 lengthE = 0;
  int32 fdE = -1;

 private:
  bool inBuffer(int64 countA) const {
    return bufIndexE >= 0 && countA <= bufE.sizeE - bufIndexE;
  }
};

#endif  // TARSEL_COMMON_ESM_INFSTREAM_H_
